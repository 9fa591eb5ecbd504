#pragma once

#include <string>

namespace csl {

// Compiles the readable source of a language catalogue into the ".lng"
// layout (version 2; see message_access.h). Source lines:
//   # comment                       (blank lines are skipped too)
//   language <code>                 once, e.g. "en-US"
//   header <text>                   once, the second header text
//   format <KEY> <value>            a named format (value to the end of line)
//   <number> [@<Name>] <text>       a message text, number 0..65535; the
//                                   optional PascalCase name gives the code
//                                   its constant msg::k<Name>
// Texts may use \n, \r, \t, \s (a blank that must not be trimmed) and \\;
// records are written in number order.
class CatalogueCompiler {
 public:
  // Throws std::runtime_error naming the line for anything malformed:
  // duplicate numbers, keys or names, numbers out of range, texts too long.
  static std::string Compile(const std::string& source);

  // The C++ header of the named ids: one "inline constexpr int k<Name> =
  // <number>;" in namespace msg per named line, in number order. Validates
  // the whole source as Compile does.
  static std::string NamedIds(const std::string& source);
};

}  // namespace csl
