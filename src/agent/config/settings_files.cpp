#include "agent/config/settings_files.h"

#include <exception>
#include <fstream>
#include <iterator>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "platform/os_error.h"

namespace vorm {

bool ReadSettingsText(const std::string& path, std::string& text) {
  std::string raw;
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // A folder opens, and its first read throws.
    raw.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
  } catch (const std::exception&) {
    return false;
  }
  text.clear();
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text += raw[i];
      continue;
    }
    text += '\n';
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  return true;
}

std::string JoinedLinesOf(const std::string& text) {
  std::string joined;
  joined.reserve(text.size());
  for (const char c : text)
    if (c != '\n') joined += c;
  return joined;
}

void LogSettingsWriteFailure(const std::string& path, int code) {
  I18NMessage::LogMessage(msg::kFileWriteFailedReason, GetFacilityName(facility::kVadi),
                          csl::kSeverityError, I18NMessage::Parameter(path),
                          I18NMessage::Parameter(platform::formatOSError(code)));
}

}  // namespace vorm
