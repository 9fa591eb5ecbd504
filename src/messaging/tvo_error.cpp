#include "messaging/tvo_error.h"

#include "csl/message_ids.h"

namespace tavro {

VI18NError MakeTvoError(int number, int severity, std::initializer_list<patterns::ErrorArg> args) {
  VI18NError error = patterns::MakeError(kTvoFacility, number, args);
  error.GetMessage()->SetSeverity(severity);
  return error;
}

VI18NError MakeTvoText(const std::string& text, int severity) {
  return MakeTvoError(msg::kFreeText, severity, {text});
}

void ThrowTvoText(const std::string& text) { throw MakeTvoText(text); }

}  // namespace tavro
