#include "jobsupport/job_notification_mail.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csl/client_directory.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/testing/scoped_hooks.h"
#include "jobsupport/testing/smtp_peer.h"
#include "platform/event_log.h"
#include "platform/testing/scoped_hooks.h"

namespace {

using testing_smtp::SmtpPeer;

int TestDirectories(const std::string& name, std::string& value, const std::string& defaultText) {
  value = name == "ClientProgramsDir" ? std::string(OSTRAVEL_BIN_DIR) : defaultText;
  return 1;
}

class JobMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directories.emplace(&TestDirectories);
    eventLog.emplace(events);
  }
  void TearDown() override {
    eventLog.reset();
    directories.reset();
  }
  std::optional<csl::testing::ScopedClientDirectoryResolver> directories;
  std::optional<platform::testing::ScopedEventLog> eventLog;

  NotificationMailSettings Settings(int port) {
    NotificationMailSettings s;
    s.smtpServer = "127.0.0.1";
    s.port = port;
    s.recipients = "ops@example.test,lead@example.test";
    s.fromAddress = "agent@example.test";
    return s;
  }

  static JobStatistics Counts(std::uint64_t errors, std::uint64_t warnings) {
    JobStatistics st;
    st.counters[0] = errors;
    st.messageNumbers[0] = errors ? msg::kErrorCount : 0;
    st.counters[1] = warnings;
    st.messageNumbers[1] = warnings ? msg::kWarningCount : 0;
    return st;
  }

  static isotime StartedSecondsAgo(std::uint32_t seconds) {
    isotime t{};
    VDateTime::SetToNow(&t);
    VDateTime::SubtractSeconds(&t, seconds);
    return t;
  }

  platform::RecordingEventLog events;
};

TEST_F(JobMailTest, FailedBackupMailAsReceived) {
  SmtpPeer peer({});
  NotificationMailSettings s = Settings(peer.Port());
  s.mailOnFailure = true;
  ASSERT_TRUE(notify_sendmail(s, jobmail::kFailed, "BACKUP", "Nightly", Counts(3, 1),
                              StartedSecondsAgo(3661), "", "", "hv-host-1"));
  const std::string mail = peer.NextEvent();
  EXPECT_NE(mail.find("\"rcpt_tos\": [\"ops@example.test\", \"lead@example.test\"]"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("To: ops@example.test,lead@example.test\\r\\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Subject: BACKUP job Nightly failed with 3 errors and 1 warnings\\r\\n"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("Agent: hv-host-1\\r\\nBACKUP job Nightly\\r\\nStarted: "), std::string::npos)
      << mail;
  EXPECT_NE(mail.find("Elapsed time: 01:01:0"), std::string::npos) << mail;
  // Counter lines, first letter upper-cased.
  EXPECT_NE(mail.find("Errors: 3\\r\\nWarnings: 1\\r\\n"), std::string::npos) << mail;
  // A failed job is also reported to the event log under "Wyv".
  bool wyv = false;
  for (const auto& r : events.Records()) wyv |= r.source == "Wyv";
  EXPECT_TRUE(wyv);
}

TEST_F(JobMailTest, SwitchesDecideWhetherAMailIsDue) {
  struct Case {
    bool onFailure, onError, onSuccess;
    int kind;
    std::uint64_t errors, warnings;
    bool mailed;
    const char* subjectTail;
  };
  const Case cases[] = {
      {false, false, true, 0, 2, 0, false, ""},  // errors need the error switch
      {false, true, false, 0, 0, 3, false, ""},  // warnings alone are no errors
      {false, false, true, 0, 0, 0, true, "completed successfully"},
      {false, false, true, 0, 0, 2, true, "completed with 0 errors and 2 warnings"},
      {false, true, false, 0, 4, 0, true, "completed with 4 errors and 0 warnings"},
      {true, false, false, 1, 0, 0, true, "was cancelled with 0 errors and 0 warnings"},
      {false, false, true, 1, 0, 0, false, ""},
  };
  SmtpPeer peer({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subjectTail);
    NotificationMailSettings s = Settings(peer.Port());
    s.mailOnFailure = c.onFailure;
    s.mailOnError = c.onError;
    s.mailOnSuccess = c.onSuccess;
    EXPECT_TRUE(notify_sendmail(s, c.kind, "RESTORE", "Job", Counts(c.errors, c.warnings),
                                StartedSecondsAgo(5), "", "", "agent"));
    const std::string mail = peer.NextEvent(c.mailed ? 5000 : 300);
    if (c.mailed) {
      EXPECT_NE(mail.find(std::string("Subject: RESTORE job Job ") + c.subjectTail + "\\r\\n"),
                std::string::npos)
          << mail;
    } else {
      EXPECT_EQ(mail, "");
    }
  }
}

TEST_F(JobMailTest, FailedJobWithoutServerIsLoggedAndFails) {
  NotificationMailSettings s;
  s.mailOnFailure = true;
  s.recipients = "ops@example.test";
  EXPECT_FALSE(notify_sendmail(s, jobmail::kFailed, "BACKUP", "Nightly", Counts(0, 0),
                               StartedSecondsAgo(1), "", "", ""));
  ASSERT_EQ(events.Records().size(), 1u);
  EXPECT_EQ(events.Records()[0].source, "Wyv");
  NotificationMailSettings none;
  EXPECT_TRUE(notify_sendmail(none, jobmail::kFailed, "BACKUP", "N", Counts(1, 1),
                              StartedSecondsAgo(1), "", "", ""));
}

class JobMailTrace : public csl::TraceFormatter, public csl::TraceWriter {
 public:
  JobMailTrace() {
    csl::traceFormatter = this;
    csl::traceWriter = this;
  }
  ~JobMailTrace() override {
    csl::traceFormatter = nullptr;
    csl::traceWriter = nullptr;
  }
  std::string Header(const char*, const char* function, int) override {
    return std::string(function) + ": ";
  }
  std::string Closing() override { return "\n"; }
  void Write(const char* text) override { written += text; }
  std::string written;
};

// A mail that cannot be sent (here: no server) fails with a trace line; a
// mail that is not due neither fails nor traces.
TEST_F(JobMailTest, FailedNotificationMailIsTraced) {
  JobMailTrace trace;
  auto settings = std::make_shared<NotificationMailSettings>();
  const std::vector<I18NMessage::Message> body{
      I18NMessage::Message(msg::kJobCompletedSuccessfully)};
  EXPECT_TRUE(
      sendNotificationMail(settings, I18NMessage::Message(msg::kJobCompletedSuccessfully), body));
  EXPECT_EQ(trace.written, "");
  settings->mailOnError = true;
  settings->recipients = "ops@example.test";
  EXPECT_FALSE(
      sendNotificationMail(settings, I18NMessage::Message(msg::kJobCompletedSuccessfully), body));
  EXPECT_EQ(trace.written, "sendNotificationMail: Sending Email Notification failed\n");
}

TEST(JobMailText, ElapsedTimeAndCounterMessages) {
  EXPECT_EQ(formatElapsedTime(86400 + 3600 + 61), "1 01:01:01");
  EXPECT_EQ(formatElapsedTime(3661), "01:01:01");
  EXPECT_EQ(formatElapsedTime(0), "00:00:00");
  JobStatistics st;
  st.counters[0] = 9;  // not meaningful: its message number is 0
  st.counters[4] = 7;
  st.messageNumbers[4] = msg::kDeferredObjectCount;
  EXPECT_EQ(st.Count(0), 0u);
  std::vector<I18NMessage::Message> lines;
  EXPECT_EQ(statisticsToMessages(st, "BKUP", &lines), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].GetNumber(), msg::kDeferredObjectCount);
  EXPECT_EQ(statisticsToMessages(st, "BKUP", nullptr), 0);
}

}  // namespace
