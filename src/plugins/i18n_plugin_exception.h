#pragma once

// The plug-in layer's failure that carries a message for the log. Thrown by
// value, caught by reference; no standard base.

#include "csl/i18n_message.h"

namespace Plugins {

class I18NPluginException {
 public:
  explicit I18NPluginException(const I18NMessage::Message& message) : message_(message) {}

  const I18NMessage::Message& GetMessage() const { return message_; }
  I18NMessage::Message& GetMessage() { return message_; }

 private:
  I18NMessage::Message message_;
};

}  // namespace Plugins
