#pragma once
// One trace line of the console tunnel, written only when network tracing
// is on.

#include <string>

namespace ZAD {

void zadTrace(const char* sourceFile, const char* function, int line, const std::string& text);

}  // namespace ZAD
