#include "patterns/plib_error.h"

#include "csl/message_ids.h"
#include "patterns/bad_data_exception.h"

namespace patterns {

VI18NError MakeError(int facility, int number, std::initializer_list<ErrorArg> args) {
  VI18NError error(facility, number);
  for (const ErrorArg& arg : args) error.GetMessage()->AddParameter(arg.parameter);
  return error;
}

void ThrowError(int facility, int number, std::initializer_list<ErrorArg> args) {
  throw MakeError(facility, number, args);
}

void ThrowPlibError(int number, std::initializer_list<ErrorArg> args) {
  ThrowError(kPlibFacility, number, args);
}

void ThrowPlibText(const std::string& text) { ThrowPlibError(msg::kFreeText, {text}); }

void ThrowBadData(const std::string& text) {
  throw BadDataException(MakeError(kPlibFacility, msg::kFreeText, {text}));
}

}  // namespace patterns
