#include "csl/testing/recording_logger.h"

namespace csl::testing {

int RecordingLogger::Log(const std::string& text, int severity, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts.push_back(text);
  severities.push_back(severity);
  return 1;
}

std::string LoggedNumbers(const RecordingLogger& logger) {
  std::string numbers;
  for (const auto& text : logger.texts) {
    const std::size_t id = text.find("ID=\"");
    if (id == std::string::npos) continue;
    numbers += text.substr(id + 4, text.find('"', id + 4) - id - 4) + " ";
  }
  return numbers;
}

ScopedGlobalLogger::ScopedGlobalLogger(I18NMessage::Logger* logger)
    : previous_(I18NMessage::SetGlobalLogger(logger)) {}

ScopedGlobalLogger::~ScopedGlobalLogger() { I18NMessage::SetGlobalLogger(previous_); }

}  // namespace csl::testing
