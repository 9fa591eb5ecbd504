#pragma once

#include <string>

namespace csl {

// Character data for an XML 1.0 element: '&', '<', '>' and line breaks as
// references, so a text form stays on one line of a log file. Characters XML cannot carry (control
// characters other than tab, line feed and carriage return, and bytes that are not UTF-8) become
// U+FFFD, so every text written is well-formed.
std::string xmlEscapeText(const std::string& text);
// As xmlEscapeText, plus '"' and tab as references, so an
// attribute value reads back unchanged.
std::string xmlEscapeAttribute(const std::string& text);

}  // namespace csl
