#include "coordinator/channels/soap_protected_storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/channels/tests/console_doubles.h"
#include "coordinator/core/coordinator_status_provider.h"
#include "csl/i18n_message.h"
#include "patterns/memory_stream.h"
#include "patterns/synchronization_interface.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "soapH.h"

namespace agent::coordinator {
namespace {

using std::chrono::milliseconds;

// Answers each upload from a script (accepted once it runs out) and keeps
// the pair lists it was given.
class UploadConsole : public testing::AcceptingConsole {
 public:
  ConsoleAnswer uploadPrivateAgentData(agentdata__CustomObject& data) override {
    EXPECT_TRUE(lock.held()) << "the console call lock is held around the call";
    uploads.push_back(data.xmlObject);
    if (during) {
      auto action = std::move(during);
      during = nullptr;
      action();
    }
    if (answers.empty()) return {};
    const ConsoleAnswer answer = answers.front();
    answers.pop_front();
    if (answer.callResult == kThrow) throw std::runtime_error("proxy broke");
    return answer;
  }

  static constexpr int kThrow = 12345;
  testing::HeldLock lock;
  std::deque<ConsoleAnswer> answers;
  std::vector<std::string> uploads;
  std::function<void()> during;
};

class StatusRecorder : public CoordinatorStatusProviderInterface {
 public:
  bool getCleanShutdown() override { return true; }
  void setCleanShutdown(bool) override {}
  std::int32_t getOperationStatus() override { return statuses.empty() ? -1 : statuses.back(); }
  void setOperationStatus(std::int32_t value) override { statuses.push_back(value); }
  isotime getScheduleTime() override { return isotime(); }
  void setScheduleTime(const isotime&) override {}
  std::vector<std::int32_t> statuses;
};

class SoapProtectedStorageTest : public ::testing::Test {
 protected:
  SoapProtectedStorageTest() {
    storage_ = patterns::testing::MakeOwned<SoapProtectedStorage>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<SoapProtectedStorage>(
              console_, console_.lock, pool_, lifetime, status_, log_, strategy_,
              SoapProtectedStorage::Periods{30000, 900000});
        });
  }

  void store(const std::string& name, const std::string& data) {
    patterns::ArrayStream<char> in(data.data(), data.size());
    storage_->store(name, in);
  }

  std::vector<std::string> lines() {
    std::vector<std::string> texts;
    for (const auto& message : log_.Snapshot())
      texts.push_back(message.GetParameters().at(0).GetText());
    return texts;
  }

  UploadConsole console_;
  patterns::testing::VirtualTimeThreadpool pool_;
  StatusRecorder status_;
  patterns::testing::RecordingXLog log_;
  patterns::testing::RecordingStrategy strategy_;
  std::shared_ptr<SoapProtectedStorage> storage_;
};

TEST_F(SoapProtectedStorageTest, FailuresAreLoggedFiveTimesThenTheFirstSuccessRestoresNormal) {
  for (int i = 0; i < 7; ++i) console_.answers.push_back({i % 2 == 0 ? -1 : 0, -800});
  store("", "protected-blob");
  pool_.Advance(milliseconds(0));
  ASSERT_EQ(console_.uploads.size(), 1u);
  EXPECT_NE(console_.uploads[0].find("protected-blob"), std::string::npos);
  for (int i = 1; i < 8; ++i) {
    pool_.Advance(milliseconds(29999));
    EXPECT_EQ(console_.uploads.size(), static_cast<std::size_t>(i)) << "not before 30000 ms";
    pool_.Advance(milliseconds(1));
  }
  ASSERT_EQ(console_.uploads.size(), 8u);
  const std::vector<std::string> expected = {
      "Failed to upload private data (result -1; status CANNOT_CONNECT_TO_VAULT).",
      "Failed to upload private data (result 0; status CANNOT_CONNECT_TO_VAULT).",
      "Failed to upload private data (result -1; status CANNOT_CONNECT_TO_VAULT).",
      "Failed to upload private data (result 0; status CANNOT_CONNECT_TO_VAULT).",
      "Failed to upload private data (result -1; status CANNOT_CONNECT_TO_VAULT).",
      "The service will continue trying to upload private data but will log no further "
      "messages.",
      "Successfully uploaded private data after 5 attempt(s)"};
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(status_.statuses, (std::vector<std::int32_t>{2, 0}));
  EXPECT_EQ(log_.Snapshot().back().GetSeverity(), 1);
  EXPECT_EQ(log_.Snapshot().front().GetSeverity(), 3);
  pool_.Advance(milliseconds(120000));
  EXPECT_EQ(console_.uploads.size(), 8u) << "nothing left to send";
}

TEST_F(SoapProtectedStorageTest, OnlyTheLatestDataPerNameIsSentAndDataStoredDuringACallFollows) {
  store("", "first");
  store("", "second");
  console_.during = [&] {
    store("", "third");
    store("other", "fourth");
  };
  pool_.Advance(milliseconds(0));
  ASSERT_EQ(console_.uploads.size(), 2u) << "a second pass right after the first";
  EXPECT_EQ(console_.uploads[0].find("first"), std::string::npos);
  EXPECT_NE(console_.uploads[0].find("second"), std::string::npos);
  EXPECT_NE(console_.uploads[1].find("third"), std::string::npos);
  EXPECT_NE(console_.uploads[1].find("fourth"), std::string::npos);
  EXPECT_TRUE(lines().empty()) << "a first success logs nothing";
  EXPECT_EQ(status_.statuses, (std::vector<std::int32_t>{0, 0}));
  store("", "fifth");
  pool_.Advance(milliseconds(0));
  ASSERT_EQ(console_.uploads.size(), 3u);
  EXPECT_EQ(console_.uploads[2].find("fourth"), std::string::npos) << "sent data is dropped";
}

TEST_F(SoapProtectedStorageTest, ACallHeldPastTheWatchdogLogsOnce) {
  console_.during = [&] { pool_.Advance(milliseconds(900000)); };
  store("", "data");
  pool_.Advance(milliseconds(0));
  EXPECT_EQ(lines(), std::vector<std::string>{"Failed to upload private data for 15 minutes."});
  EXPECT_EQ(status_.statuses, (std::vector<std::int32_t>{2, 0}));
  store("", "again");
  pool_.Advance(milliseconds(2000000));
  EXPECT_EQ(lines().size(), 1u) << "a call that returns in time arms no report";
}

TEST_F(SoapProtectedStorageTest, AnInternalErrorIsHandledAndRetried) {
  console_.answers.push_back({UploadConsole::kThrow, 0});
  store("", "data");
  pool_.Advance(milliseconds(0));
  EXPECT_EQ(strategy_.Count(), 1u);
  EXPECT_EQ(lines(),
            std::vector<std::string>{"Fatal internal error while trying to upload private data."});
  EXPECT_EQ(status_.statuses, std::vector<std::int32_t>{2});
  EXPECT_FALSE(console_.lock.held());
  pool_.Advance(milliseconds(30000));
  ASSERT_EQ(console_.uploads.size(), 2u);
  EXPECT_NE(console_.uploads[1].find("data"), std::string::npos);
  EXPECT_EQ(status_.statuses, (std::vector<std::int32_t>{2, 0}));
}

// Without a console the data is kept and nothing is tried: no call, no
// error line, no operational status.
TEST_F(SoapProtectedStorageTest, WithoutAConsoleNothingIsTriedOrReported) {
  console_.isConfigured = false;
  store("", "data");
  pool_.Advance(milliseconds(30000 * 6));
  EXPECT_TRUE(console_.uploads.empty());
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(status_.statuses.empty());
}

}  // namespace
}  // namespace agent::coordinator
