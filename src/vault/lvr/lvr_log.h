#pragma once
// Logging shared by the redirection files: messages of facility RSYN, and
// the copy of a text into a fixed field of the connection parameters, which
// refuses (RSYN 12621) rather than cuts a text that does not fit.
#include <cstddef>
#include <cstring>
#include <string>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"

namespace lvr_log {

using LvrParameter = I18NMessage::Parameter;

inline const char* lvrRsyn() { return GetFacilityName(facility::kRsyn); }

inline void lvrLog(int number, int severity) {
  I18NMessage::LogMessage(number, lvrRsyn(), severity);
}
inline void lvrLog(int number, int severity, const std::string& text) {
  I18NMessage::LogMessage(number, lvrRsyn(), severity, LvrParameter(text));
}

inline bool lvrStoreField(char* field, size_t size, const std::string& text) {
  if (text.size() >= size) {
    I18NMessage::LogMessage(msg::kLvrTextTooLong, lvrRsyn(), csl::kSeverityError,
                            LvrParameter(text), LvrParameter(static_cast<long>(size - 1)));
    return false;
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace lvr_log
