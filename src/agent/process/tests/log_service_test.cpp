#include "agent/process/log_service.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csl/facility.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"

namespace {

using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;

TEST(LogServiceImpl, TextLevelsMapToLoggerSeverities) {
  RecordingLogger logger;
  ScopedGlobalLogger installed(&logger);
  LogServiceImpl service(19);
  EXPECT_EQ(service.GetLogger(), &logger);

  const struct {
    int level;
    int severity;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {-1, 1}};
  for (const auto& c : cases) service.Log("<M ID=\"1\"></M>\n", c.level, 0);
  service.logText(nullptr, 1, 0);  // nothing
  ASSERT_EQ(logger.severities.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(logger.severities[i], cases[i].severity) << "level " << cases[i].level;
}

TEST(LogServiceImpl, ErrorsGoUnderThePluginsFacilityOrTheOverride) {
  RecordingLogger logger;
  ScopedGlobalLogger installed(&logger);
  LogServiceImpl service(19);
  VI18NError error(86, 5735, 3, I18NMessage::Parameter("resolve"));
  service.logError(&error);
  service.logError(nullptr);
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("C=\"" + std::string(GetFacilityName(219)) + "\""),
            std::string::npos)
      << logger.texts[0];
  EXPECT_NE(logger.texts[0].find("ID=\"5735\""), std::string::npos);
  // The plug-in's own error object is left as it was.
  EXPECT_EQ(error.GetMessage()->GetFacility(), std::string(GetFacilityName(86)));

  service.OverrideFacility(216);
  service.Log(error);
  ASSERT_EQ(logger.texts.size(), 2u);
  EXPECT_NE(logger.texts[1].find("C=\"VSPH\""), std::string::npos) << logger.texts[1];
}

TEST(LogServiceImpl, AnErrorWithoutMessageIsLoggedAsItsText) {
  RecordingLogger logger;
  ScopedGlobalLogger installed(&logger);
  LogServiceImpl service(3);
  VI18NError plain;  // no message: error value 1, level 0
  plain.SetStringArg(VSharedString(std::string("<M ID=\"42\"></M>\n")));
  service.Log(plain);
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_EQ(logger.texts[0], "<M ID=\"42\"></M>\n");
  EXPECT_EQ(logger.severities[0], 1);
}

// Each logging call holds the service's lock, so a plug-in that holds the
// lock keeps the other threads' records out of its group.
class LockCheckingLogger : public I18NMessage::Logger {
 public:
  explicit LockCheckingLogger(LogServiceImpl& service) : service_(service) {}
  int Log(const std::string& text, int, int) override {
    // Another thread cannot take the lock while this record is written.
    const bool free = std::async(std::launch::async, [this] {
                        const bool taken = service_.TryLock(0);
                        if (taken) service_.Unlock();
                        return taken;
                      }).get();
    std::lock_guard<std::mutex> lock(mutex_);
    if (free) ++unlocked_;
    texts_.push_back(text);
    return 1;
  }
  int unlocked_ = 0;
  std::vector<std::string> texts_;

 private:
  LogServiceImpl& service_;
  std::mutex mutex_;
};

TEST(LogServiceImpl, TwoThreadsLogUnderTheServicesLock) {
  LogServiceImpl service(19);
  LockCheckingLogger logger(service);
  ScopedGlobalLogger installed(&logger);
  auto body = [&service](const char* text) {
    for (int i = 0; i < 50; ++i) {
      service.Log(text, 1, 0);
      VI18NError error(86, 5735, 3, I18NMessage::Parameter(text));
      service.Log(error);
    }
  };
  std::thread first(body, "first");
  std::thread second(body, "second");
  first.join();
  second.join();
  EXPECT_EQ(logger.texts_.size(), 200u);
  EXPECT_EQ(logger.unlocked_, 0);
}

}  // namespace
