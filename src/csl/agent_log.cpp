#include "csl/agent_log.h"

#include <string>

#include "csl/i18n_message.h"

namespace csl {

void logAgentMessage(int number, const char* facilityTag, int severity,
                     std::string_view text) noexcept {
  try {
    I18NMessage::LogMessage(number, facilityTag, severity,
                            I18NMessage::Parameter(std::string(text)));
  } catch (...) {
  }
}

}  // namespace csl
