#include "csl/thread_safe_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "csl/severity.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"

namespace thread_safe_log_test {

using csl::kSeverityError;
using csl::kSeverityWarning;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using Parameter = I18NMessage::Parameter;

std::unique_ptr<I18NMessage::Message> parsed(const std::string& text) {
  I18NMessage::MessageParser parser;
  return std::unique_ptr<I18NMessage::Message>(parser.FromString(text.c_str()));
}

VI18NError failedWith(const std::string& operation, unsigned code) {
  VI18NError error(facility::kUtil, msg::kOperationFailedWith, kSeverityWarning,
                   Parameter(operation), Parameter(code));
  error.SetInnerError(new VI18NSystemError(facility::kSyst, code));
  return error;
}

TEST(ThreadSafeLog, AnErrorAndItsNestedSystemErrorGoUnderTheGivenFacilityAndSeverity) {
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  const auto log = csl::ThreadSafeLog::instance();
  EXPECT_EQ(log, csl::ThreadSafeLog::instance());

  const VI18NError error = failedWith("csl::GlobalAtomTable::CheckAtomExists", 2);
  log->logError(csl::ThreadSafeLog::kFacility, error, kSeverityError);
  ASSERT_EQ(logger.texts.size(), 2u);
  const auto first = parsed(logger.texts[0]);
  EXPECT_EQ(first->GetNumber(), msg::kOperationFailedWith);
  EXPECT_EQ(first->GetFacility(), GetFacilityName(csl::ThreadSafeLog::kFacility));
  EXPECT_EQ(logger.severities[0], kSeverityError);
  ASSERT_EQ(first->GetParameters().size(), 2u);
  EXPECT_EQ(first->GetParameters()[0].GetText(), "csl::GlobalAtomTable::CheckAtomExists");
  const auto second = parsed(logger.texts[1]);
  EXPECT_EQ(second->GetNumber(), msg::kSystemErrorNumbered);
  EXPECT_EQ(second->GetFacility(), GetFacilityName(csl::ThreadSafeLog::kFacility));
  EXPECT_EQ(logger.severities[1], kSeverityError);
  // The caller's error is left as it was.
  EXPECT_EQ(error.GetMessage()->GetFacility(), GetFacilityName(facility::kUtil));
  EXPECT_EQ(error.GetMessage()->GetSeverity(), kSeverityWarning);

  // Alone, one line; without a message, none.
  log->logError(
      facility::kUtil,
      VI18NError(facility::kUtil, msg::kOperationFailedWith, Parameter("x"), Parameter("y")),
      kSeverityError);
  EXPECT_EQ(logger.texts.size(), 3u);
  log->logError(facility::kUtil, VI18NError(), kSeverityError);
  EXPECT_EQ(logger.texts.size(), 3u);
}

TEST(ThreadSafeLog, ThreadsLoggingAtOnceKeepEachErrorBesideItsNestedOne) {
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  constexpr int kThreads = 8;
  constexpr int kErrors = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each its own adapter: the lock is the process's, not the object's.
      csl::ThreadSafeLog log;
      const VI18NError error = failedWith("thread" + std::to_string(t), 100 + t);
      for (int i = 0; i < kErrors; ++i)
        log.logError(csl::ThreadSafeLog::kFacility, error, kSeverityError);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(logger.texts.size(), size_t{2 * kThreads * kErrors});
  for (size_t i = 0; i < logger.texts.size(); i += 2) {
    const auto error = parsed(logger.texts[i]);
    const auto nested = parsed(logger.texts[i + 1]);
    ASSERT_EQ(error->GetNumber(), msg::kOperationFailedWith) << i;
    ASSERT_EQ(nested->GetNumber(), msg::kSystemErrorNumbered) << i;
    // The system error's code is the one its own error names.
    ASSERT_EQ(nested->GetParameters().at(0).GetText(), error->GetParameters().at(1).GetText()) << i;
  }
}

}  // namespace thread_safe_log_test
