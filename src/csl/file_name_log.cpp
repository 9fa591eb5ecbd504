#include "csl/file_name_log.h"

#include <string>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"

namespace csl {

void logFileNameError(int messageNumber, int limit, std::string_view name) noexcept {
  try {
    I18NMessage::LogMessage(messageNumber, "FNAM", 3, I18NMessage::Parameter(limit),
                            I18NMessage::Parameter(std::string(name)));
  } catch (...) {
  }
}

void logFileNameSystemError(int error) noexcept {
  try {
    I18NMessage::LogSystemError("FNAM", static_cast<unsigned int>(error));
  } catch (...) {
  }
}

void logWildcardFailure(const char* candidate, const char* pattern) noexcept {
  try {
    I18NMessage::LogMessage(msg::kPatternMatchFailed, "NONE", 1);
    I18NMessage::LogMessage(msg::kText, "NONE", 1,
                            I18NMessage::Parameter(candidate ? candidate : ""));
    I18NMessage::LogMessage(msg::kText, "NONE", 1, I18NMessage::Parameter(pattern ? pattern : ""));
    I18NMessage::LogMessage(msg::kPatternMatchReportEnd, "NONE", 1);
  } catch (...) {
  }
}

}  // namespace csl
