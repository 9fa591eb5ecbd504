#include "patterns/plib_error.h"

namespace patterns {
namespace {

std::string Describe(int facility, int number, const std::vector<ErrorArg>& args) {
  std::string text = std::to_string(facility) + "-" + std::to_string(number);
  for (const auto& arg : args) {
    text += " | ";
    std::visit(
        [&text](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
            text += v;
          else
            text += std::to_string(v);
        },
        arg.value);
  }
  return text;
}

}  // namespace

PendingI18NError::PendingI18NError(int facility, int number, std::vector<ErrorArg> args)
    : std::runtime_error(Describe(facility, number, args)),
      facility_(facility),
      number_(number),
      args_(std::move(args)) {}

void ThrowError(int facility, int number, std::initializer_list<ErrorArg> args) {
  throw PendingI18NError(facility, number, std::vector<ErrorArg>(args));
}

void ThrowPlibError(int number, std::initializer_list<ErrorArg> args) {
  ThrowError(kPlibFacility, number, args);
}

void ThrowPlibText(const std::string& text) { ThrowPlibError(kFreeTextMessage, {text}); }

}  // namespace patterns

#include "patterns/bad_data_exception.h"

namespace patterns {

void ThrowBadData(const std::string& text) {
  throw BadDataException(PendingI18NError(kPlibFacility, kFreeTextMessage, {text}));
}

}  // namespace patterns
