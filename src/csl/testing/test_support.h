#pragma once

#include <string>

#include "csl/i18n_message.h"
#include "csl/testing/date_time.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"

namespace csl_test {

using csl::testing::LoggedNumbers;
using csl::testing::MakeTime;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;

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
