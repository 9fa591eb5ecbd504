#include "messaging/testing/test_support.h"

namespace tavro::test {

std::string ErrorText(const VI18NError& error) {
  const I18NMessage::Message* m = error.GetMessage();
  if (m == nullptr) return "";
  if (m->GetNumber() == msg::kFreeText && !m->GetParameters().empty())
    return m->GetParameters()[0].GetText();
  return std::to_string(m->GetNumber());
}

}  // namespace tavro::test
