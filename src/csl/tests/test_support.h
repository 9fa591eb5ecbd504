#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"

namespace csl_test {

inline isotime MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int offset = 0,
                        int hundredths = 0) {
  isotime t{};
  t.year = static_cast<int16_t>(year);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  t.hundredths = static_cast<uint8_t>(hundredths);
  t.zone = zoneWordFor(offset);
  return t;
}

// A logger that keeps what it is given.
class RecordingLogger : public I18NMessage::Logger {
 public:
  int Log(const std::string& text, int severity, int flags) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    texts.push_back(text);
    severities.push_back(severity);
    (void)flags;
    return 1;
  }
  std::vector<std::string> texts;
  std::vector<int> severities;

 private:
  std::mutex m_mutex;
};

// Installs a logger as the process-wide one for a test's duration.
class ScopedGlobalLogger {
 public:
  explicit ScopedGlobalLogger(I18NMessage::Logger* logger) : m_previous(I18NMessage::SetGlobalLogger(logger)) {}
  ~ScopedGlobalLogger() { I18NMessage::SetGlobalLogger(m_previous); }

 private:
  I18NMessage::Logger* m_previous;
};

// A plain error as the older code's non-internationalised errors are.
class PlainError : public VError {
 public:
  PlainError(int facility, int value, const char* text) {
    m_facility = facility;
    m_errorValue = value;
    if (text != nullptr) SetStringArg(text);
  }
  PlainError(int facility, int value, int number) {
    m_facility = facility;
    m_errorValue = value;
    SetIntArg(number);
  }
  void Log(I18NMessage::LogOutput*, std::string) override {}
  VError* Clone() const override { return new PlainError(*this); }
};

}  // namespace csl_test
