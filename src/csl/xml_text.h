#pragma once

#include <string>

namespace csl {

// Character data for an XML 1.0 element: '&', '<', '>' and carriage return
// as references. Characters XML cannot carry (control characters other than
// tab, line feed and carriage return, and bytes that are not UTF-8) become
// U+FFFD, so every text written is well-formed.
std::string xmlEscapeText(const std::string& text);
// As xmlEscapeText, plus '"', tab and line feed as references, so an
// attribute value reads back unchanged.
std::string xmlEscapeAttribute(const std::string& text);

}  // namespace csl
