#pragma once

// Test kit: namespace-aware comparison of two XML documents.

#include <string>

namespace vorm::testkit {

// Compares element names and attributes by namespace URI and local name (the
// prefixes and the place of xmlns declarations do not matter), and text by
// its characters; white-space-only text between elements is ignored, so
// indentation and <x/> against <x></x> compare equal. Returns "" when the
// documents are equivalent, otherwise a description of the first difference
// (also when either text is not well-formed).
std::string XmlDifference(const std::string& expected, const std::string& actual);

}  // namespace vorm::testkit
