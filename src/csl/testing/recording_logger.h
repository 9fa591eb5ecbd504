#pragma once
// A logger that keeps what it is given, and the installer of the process's
// global logger.

#include <mutex>
#include <string>
#include <vector>

#include "csl/i18n_message.h"

namespace csl::testing {

class RecordingLogger : public I18NMessage::Logger {
 public:
  int Log(const std::string& text, int severity, int flags) override;

  std::vector<std::string> texts;
  std::vector<int> severities;

 private:
  std::mutex mutex_;
};

// The numbers of the messages a recording logger kept, each followed by a
// blank: "4320 4101 ".
std::string LoggedNumbers(const RecordingLogger& logger);

// Installs a logger as the process-wide one for a test's duration.
class ScopedGlobalLogger {
 public:
  explicit ScopedGlobalLogger(I18NMessage::Logger* logger);
  ~ScopedGlobalLogger();
  ScopedGlobalLogger(const ScopedGlobalLogger&) = delete;
  ScopedGlobalLogger& operator=(const ScopedGlobalLogger&) = delete;

 private:
  I18NMessage::Logger* previous_;
};

}  // namespace csl::testing
