#pragma once
// Raising the framework's numbered errors (VI18NError, thrown by value).

#include <cstdint>
#include <initializer_list>
#include <string>

#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace patterns {

inline constexpr int kPlibFacility = 117;

// One message parameter: a text, a number, or a 64-bit number.
struct ErrorArg {
  I18NMessage::Parameter parameter;
  ErrorArg(const std::string& text) : parameter(text) {}
  ErrorArg(const char* text) : parameter(text) {}
  ErrorArg(int number) : parameter(number) {}
  ErrorArg(std::uint64_t number) : parameter(static_cast<unsigned long long>(number)) {}
};

VI18NError MakeError(int facility, int number, std::initializer_list<ErrorArg> args = {});
[[noreturn]] void ThrowError(int facility, int number, std::initializer_list<ErrorArg> args = {});
[[noreturn]] void ThrowPlibError(int number, std::initializer_list<ErrorArg> args = {});
// Message 8383 of facility 117 with the text as its parameter.
[[noreturn]] void ThrowPlibText(const std::string& text);

}  // namespace patterns
