#include "host/service_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "csl/client_directory.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "host/registrations.h"
#include "platform/event_log.h"
#include "platform/testing/scoped_hooks.h"

namespace {

using namespace std::chrono_literals;

std::vector<char*> Arguments(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  return argv;
}

TEST(ServiceHost, HostEventTypeComesFromTheFirstLetter) {
  platform::RecordingEventLog recording;
  std::optional<platform::testing::ScopedEventLog> eventLog(std::in_place, recording);
  const std::pair<std::string, platform::EventType> cases[] = {
      {"I(AgentService) x", platform::EventType::Information},
      {"S(AgentService) x", platform::EventType::Information},
      {"W(AgentService) SetServiceStatus failed 2: No such file or directory",
       platform::EventType::Warning},
      {"F(AgentService) StartServiceCtrlDispatcher failed.", platform::EventType::Error},
      {"E(AgentService) x", platform::EventType::Error},
      {"i lower case is not information", platform::EventType::Error},
      {"", platform::EventType::Error},
  };
  for (const auto& [text, type] : cases) ReportHostEvent(text);
  eventLog.reset();
  const auto records = recording.Records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].type, cases[i].second) << cases[i].first;
    EXPECT_EQ(records[i].source, "Ostravel");
    EXPECT_EQ(records[i].eventId, 4096u);
    EXPECT_EQ(records[i].category, 0u);
    EXPECT_EQ(records[i].strings, (std::vector<std::string>{"Ostravel", cases[i].first}));
  }
}

TEST(ServiceHost, PlaceholderStrategyReportsTheErrorInFlight) {
  // Run where no catalogue is found, whatever folder the test started in
  // (the host moves to the program's folder, which has one): the reports
  // then carry the messages' text form.
  std::string empty = (std::filesystem::temp_directory_path() / "no-catalogue-XXXXXX").string();
  ASSERT_NE(mkdtemp(empty.data()), nullptr);
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(empty);
  struct Back {
    std::filesystem::path folder;
    std::string temporary;
    ~Back() {
      std::filesystem::current_path(folder);
      std::filesystem::remove_all(temporary);
    }
  } back{started, empty};
  platform::RecordingEventLog recording;
  std::optional<platform::testing::ScopedEventLog> eventLog(std::in_place, recording);
  agent::HostEventExceptionStrategy strategy;
  auto handle = [&](auto thrown, int severityOverride) {
    try {
      throw thrown;
    } catch (...) {
      strategy.HandleException(std::current_exception(), severityOverride);
    }
  };
  handle(VI18NError(facility::kOstv, msg::kServiceStatusReportFailed, I18NMessage::Parameter(5u)),
         0);
  handle(
      VI18NError(facility::kOstv, msg::kServiceStatusReportFailed, 2, I18NMessage::Parameter(5u)),
      0);
  handle(VI18NError(facility::kOstv, msg::kServiceStatusReportFailed, I18NMessage::Parameter(5u)),
         1);
  handle(std::runtime_error("plain failure"), 0);
  handle(42, 0);
  eventLog.reset();
  const auto records = recording.Records();
  ASSERT_EQ(records.size(), 5u);
  const std::pair<std::string, platform::EventType> expected[] = {
      {"E(AgentService) ", platform::EventType::Error},
      {"W(AgentService) ", platform::EventType::Warning},
      {"I(AgentService) ", platform::EventType::Information},
      {"E(AgentService) plain failure", platform::EventType::Error},
      {"E(AgentService) unknown exception", platform::EventType::Error},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].strings.at(1).rfind(expected[i].first, 0), 0u) << records[i].strings.at(1);
    EXPECT_EQ(records[i].type, expected[i].second) << i;
  }
  EXPECT_NE(records[0].strings.at(1).find("9584"), std::string::npos) << records[0].strings.at(1);
}

TEST(ServiceHost, UnknownSwitchesExitOneSilently) {
  for (std::string a : {"-x", "/x", "-", "/", "-cmdlinex", "/cmd", "--cmdline"}) {
    std::vector<std::string> texts{"Ostravel", a};
    auto argv = Arguments(texts);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunOstravel(2, argv.data()), 1) << a;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << a;
  }
}

TEST(ServiceHost, WithoutAServiceManagerTheDispatcherFailureIsLogged) {
  unsetenv("NOTIFY_SOCKET");
  platform::RecordingEventLog recording;
  std::optional<platform::testing::ScopedEventLog> eventLog(std::in_place, recording);
  for (std::string first : {"", "cmdline", "x"}) {
    std::vector<std::string> texts{"Ostravel"};
    if (!first.empty()) texts.push_back(first);
    auto argv = Arguments(texts);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunOstravel(static_cast<int>(texts.size()), argv.data()), 0) << first;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << first;
    // Without a system log this line is all a user sees.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("NOTIFY_SOCKET is not set"), std::string::npos) << first << err;
    EXPECT_NE(err.find("Ostravel -cmdline"), std::string::npos) << first << err;
  }
  eventLog.reset();
  const auto records = recording.Records();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) {
    EXPECT_EQ(record.type, platform::EventType::Error);
    EXPECT_EQ(record.strings,
              (std::vector<std::string>{"Ostravel",
                                        "F(AgentService) StartServiceCtrlDispatcher failed."}));
  }
}

TEST(ServiceHost, RefusedStatusReportsAreLoggedAndTheServiceFails) {
  setenv("NOTIFY_SOCKET", "/nonexistent-ostravel/notify", 1);
  platform::RecordingEventLog recording;
  std::optional<platform::testing::ScopedEventLog> eventLog(std::in_place, recording);
  std::vector<std::string> texts{"Ostravel"};
  auto argv = Arguments(texts);
  EXPECT_EQ(RunOstravel(1, argv.data()), 1) << "a service that never ran must not exit 0";
  eventLog.reset();
  unsetenv("NOTIFY_SOCKET");
  const auto records = recording.Records();
  // The first start-pending report and the final stopped report are refused.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.type, platform::EventType::Warning);
    EXPECT_EQ(record.strings.at(1),
              "W(AgentService) SetServiceStatus failed 2: No such file or directory");
  }
}

TEST(ServiceHost, ClientDirectoryWhileTheContainerExists) {
  std::string value;
  EXPECT_TRUE(ResolveClientDirectory("ClientDataDir", value, "fallback"));
  EXPECT_EQ(value, "fallback") << "no container yet";

  const std::string cwd = std::filesystem::current_path();
  std::vector<std::string> texts{"Ostravel", "-cmdline"};
  auto argv = Arguments(texts);
  auto run = std::async(std::launch::async, [&] { return RunOstravel(2, argv.data()); });
  // The container appears once HostMain has started.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (value == "fallback" && std::chrono::steady_clock::now() < deadline) {
    ResolveClientDirectory("clientDATAdir", value, "fallback");
    std::this_thread::sleep_for(1ms);
  }
  const std::string folder = agent::ExecutableFolder();
  EXPECT_EQ(value, folder);
  EXPECT_EQ(folder.back(), '/');
  ResolveClientDirectory("CLIENTPROGRAMSDIR", value, "fallback");
  EXPECT_EQ(value, folder);
  ResolveClientDirectory("FromAddressOverride", value, "given");
  EXPECT_EQ(value, "given");
  ResolveClientDirectory("FromAddressOverride", value);
  EXPECT_EQ(value, "");
  // The shared client library reaches the same answer through its hook.
  EXPECT_TRUE(csl::ResolveClientDirectoryIfSet("ClientDataDir", value, "library default"));
  EXPECT_EQ(value, folder);

  StopService();
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(run.get(), -1);
  ResolveClientDirectory("ClientDataDir", value, "after");
  EXPECT_EQ(value, "after");
  EXPECT_FALSE(csl::ResolveClientDirectoryIfSet("ClientDataDir", value, "library default"));
  StopService();  // after the container is gone: nothing happens
  std::filesystem::current_path(cwd);
}

TEST(ServiceHost, StopBeforeTheRunIsKept) {
  StopService();
  std::vector<std::string> texts{"Ostravel", "/CMDLINE"};
  auto argv = Arguments(texts);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunOstravel(2, argv.data()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Running Ostravel from the commandline.\n");
}

}  // namespace
