#pragma once

#include <string>

// A copy of the text with every "\" replaced by "/" (names of objects shared
// between processes are built from paths written either way).
std::string toForwardSlashes(const std::string& text);
