#pragma once
// Raising the framework's numbered errors. Every error of the framework goes
// through these helpers so the error type lives in one place.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace patterns {

inline constexpr int kPlibFacility = 117;
inline constexpr int kOstvFacility = 116;
// Free-text failures: one text parameter holding the whole message.
inline constexpr int kFreeTextMessage = 8383;

// One message parameter: a text, a 32-bit number or a 64-bit number.
struct ErrorArg {
  std::variant<std::string, int, std::uint64_t> value;
  ErrorArg(std::string text) : value(std::move(text)) {}
  ErrorArg(const char* text) : value(std::string(text)) {}
  ErrorArg(int number) : value(number) {}
  ErrorArg(std::uint64_t number) : value(number) {}
};

// Interim error type until the shared client library's VI18NError is merged.
class PendingI18NError : public std::runtime_error {
 public:
  PendingI18NError(int facility, int number, std::vector<ErrorArg> args);
  int Facility() const { return facility_; }
  int Number() const { return number_; }
  const std::vector<ErrorArg>& Args() const { return args_; }

 private:
  int facility_;
  int number_;
  std::vector<ErrorArg> args_;
};

[[noreturn]] void ThrowError(int facility, int number, std::initializer_list<ErrorArg> args = {});
[[noreturn]] void ThrowPlibError(int number, std::initializer_list<ErrorArg> args = {});
// Message 8383 of facility 117 with the text as its parameter.
[[noreturn]] void ThrowPlibText(const std::string& text);

}  // namespace patterns
