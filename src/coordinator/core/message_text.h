#pragma once

#include <string>

namespace I18NMessage {
class Message;
}

namespace agent {

// The rendered text of a message as the catalogue gives it (its text form
// when it cannot be translated). Never throws.
std::string renderedMessageText(const I18NMessage::Message& message);
// The same for a message made from a number alone (facility "NONE").
std::string renderedMessageText(int number);

}  // namespace agent
