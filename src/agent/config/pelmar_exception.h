#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/config/status.h"

namespace vorm {

// The exception of the management layer: a status code (negative an error,
// positive a warning), the arguments its message expects, and further errors
// reported with it. Thrown by value, caught by reference; no standard base.
class PelmarException {
 public:
  PelmarException(int32_t code, const std::vector<std::string>& args);
  // An empty argument is kept as "(EMPTY)".
  PelmarException(int32_t code, const std::string& arg);
  explicit PelmarException(int32_t code);
  PelmarException(const PelmarException&) = default;
  PelmarException& operator=(const PelmarException&) = default;
  virtual ~PelmarException() = default;

  void swap(PelmarException& other) noexcept;
  // With the "ZAD" trace category on, traces a count of arguments that
  // differs from the status's. Never throws.
  void check_args() const noexcept;

  int32_t code;
  std::vector<std::string> args;
  std::vector<PelmarException> nested;
};

inline void swap(PelmarException& a, PelmarException& b) noexcept { a.swap(b); }

inline constexpr const char* kEmptyArgument = "(EMPTY)";

// Moves `source` into `target`, which the caller then throws, after tracing
// the throw at the given source position when the "THROW" category is on.
// A failure while tracing goes to the standard error stream. Never throws.
void tracePelmarException(PelmarException& target, const char* sourceFile, const char* functionName,
                          int line, PelmarException& source) noexcept;

}  // namespace vorm
