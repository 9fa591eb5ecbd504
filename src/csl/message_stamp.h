#pragma once
// The text form of a message stamped with another time, for the log
// writers that stamp each message as they write it.

#include <string>

#include "csl/i18n_message.h"

namespace I18NMessage {

// What Message::ToString gives for a plain copy of `message` whose time is
// `time`; the message itself is neither copied nor changed.
std::string ToStringAt(const Message& message, const VDateTime& time);

}  // namespace I18NMessage
