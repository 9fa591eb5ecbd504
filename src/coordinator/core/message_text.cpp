#include "coordinator/core/message_text.h"

#include "csl/i18n_message.h"
#include "csl/v_error.h"

namespace agent {

std::string renderedMessageText(const I18NMessage::Message& message) {
  try {
    // The error's translation is the one rendering path of the library.
    return VI18NError(&message).GetTranslatedText();
  } catch (...) {
    return std::string();
  }
}

std::string renderedMessageText(int number) {
  I18NMessage::Message message(number);
  // A status text carries no creation time, so one number gives one text.
  message.SetTime(VDateTime(isotime{}));
  return renderedMessageText(message);
}

}  // namespace agent
