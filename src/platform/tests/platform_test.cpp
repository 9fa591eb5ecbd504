#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "platform/console_control.h"
#include "platform/event_log.h"
#include "platform/process_signals.h"
#include "platform/service_control.h"
#include "platform/testing/notify_socket.h"
#include "platform/testing/scoped_hooks.h"

namespace {

using namespace platform;

TEST(EventLog, InstalledSinkReplacesTheSystemLog) {
  RecordingEventLog recording;
  {
    platform::testing::ScopedEventLog installed(recording);
    EventLog().Write({"Ostravel", EventType::Warning, 0, 4096, {"Ostravel", "W(x) y"}});
  }
  EventLog().Write({"Ostravel-test", EventType::Information, 0, 4096, {"syslog accepts it"}});
  auto records = recording.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, EventType::Warning);
  EXPECT_EQ(records[0].strings, (std::vector<std::string>{"Ostravel", "W(x) y"}));
}

TEST(ServiceControl, NotifyMessages) {
  struct Case {
    std::uint32_t state, checkpoint, hint;
    const char* text;
  } cases[] = {
      {SERVICE_START_PENDING, 1, 3000,
       "STATUS=Start pending, checkpoint 1, wait hint 3000 ms\nEXTEND_TIMEOUT_USEC=3000000"},
      {SERVICE_RUNNING, 0, 0, "READY=1\nSTATUS=Running"},
      {SERVICE_STOP_PENDING, 3, 0, "STOPPING=1\nSTATUS=Stop pending, checkpoint 3, wait hint 0 ms"},
      {SERVICE_STOP_PENDING, 4, 30000,
       "STOPPING=1\nSTATUS=Stop pending, checkpoint 4, wait hint 30000 "
       "ms\nEXTEND_TIMEOUT_USEC=30000000"},
      {SERVICE_STOPPED, 0, 0, "STATUS=Stopped"},
  };
  for (const Case& c : cases) {
    ServiceStatus status;
    status.currentState = c.state;
    status.checkPoint = c.checkpoint;
    status.waitHint = c.hint;
    EXPECT_EQ(NotifyMessage(status), c.text);
  }
}

TEST(ServiceControl, DispatcherNeedsAServiceManager) {
  unsetenv("NOTIFY_SOCKET");
  static bool ran = false;
  const ServiceTableEntry table[] = {{"Ostravel", [](int, char**) { ran = true; }},
                                     {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcher(table));
  EXPECT_EQ(GetLastError(), ENOTCONN);
  EXPECT_FALSE(ran);
  EXPECT_EQ(RegisterServiceCtrlHandler("Ostravel", [](std::uint32_t) {}), nullptr);
}

// The service's side of one run, seen by the dispatcher test.
struct ServiceRun {
  std::promise<void> readyForStop;
  std::promise<void> stopSignalSent;
  std::promise<std::uint32_t> control;
  std::vector<std::string> arguments;
  bool statusAccepted = false;
};
ServiceRun* run = nullptr;

TEST(ServiceControl, DispatcherRunsTheServiceAndDeliversStop) {
  platform_test::NotifySocket notify;
  setenv("NOTIFY_SOCKET", notify.Path().c_str(), 1);
  ServiceRun current;
  run = &current;
  const ServiceTableEntry table[] = {
      {"Ostravel",
       [](int argc, char** argv) {
         run->arguments.assign(argv, argv + argc);
         run->readyForStop.set_value();
         // The stop may arrive before the handler exists; it must not be lost.
         run->stopSignalSent.get_future().wait();
         auto handle = RegisterServiceCtrlHandler(
             "Ostravel", [](std::uint32_t control) { run->control.set_value(control); });
         ServiceStatus status;
         status.currentState = SERVICE_RUNNING;
         run->statusAccepted = handle != nullptr && SetServiceStatus(handle, status);
         run->control.get_future().wait();
       }},
      {nullptr, nullptr}};
  std::promise<pthread_t> dispatcherThread;
  std::promise<bool> result;
  std::thread dispatcher([&] {
    dispatcherThread.set_value(pthread_self());
    result.set_value(StartServiceCtrlDispatcher(table));
  });
  const pthread_t id = dispatcherThread.get_future().get();
  run->readyForStop.get_future().wait();  // the dispatcher has blocked its signals
  pthread_kill(id, SIGTERM);
  run->stopSignalSent.set_value();
  auto finished = result.get_future();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(finished.get());
  dispatcher.join();
  EXPECT_EQ(current.arguments, (std::vector<std::string>{"Ostravel"}));
  EXPECT_TRUE(current.statusAccepted);
  EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
  run = nullptr;
}

TEST(ServiceControl, RefusedReportGivesTheSystemError) {
  setenv("NOTIFY_SOCKET", "/nonexistent-ostravel/notify", 1);
  static std::atomic<int> error{0};
  static std::atomic<bool> accepted{true};
  const ServiceTableEntry table[] = {{"Ostravel",
                                      [](int, char**) {
                                        auto handle = RegisterServiceCtrlHandler(
                                            "Ostravel", [](std::uint32_t) {});
                                        ServiceStatus status;
                                        status.currentState = SERVICE_START_PENDING;
                                        accepted = SetServiceStatus(handle, status);
                                        error = GetLastError();
                                      }},
                                     {nullptr, nullptr}};
  std::thread dispatcher([&] { EXPECT_TRUE(StartServiceCtrlDispatcher(table)); });
  dispatcher.join();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(error, ENOENT);
}

TEST(ServiceControl, StatusTextGoesToTheNamedSocketOnly) {
  platform_test::NotifySocket notify;
  setenv("NOTIFY_SOCKET", notify.Path().c_str(), 1);
  EXPECT_TRUE(NotifyServiceStatusText("Ready; port 5444"));
  EXPECT_EQ(notify.Receive(), "STATUS=Ready; port 5444");
  const std::pair<const char*, int> refused[] = {{nullptr, ENOTCONN},
                                                 {"/nonexistent-ostravel/notify", ENOENT}};
  for (const auto& [socket, error] : refused) {
    SCOPED_TRACE(socket == nullptr ? "unset" : socket);
    if (socket == nullptr) {
      unsetenv("NOTIFY_SOCKET");
    } else {
      setenv("NOTIFY_SOCKET", socket, 1);
    }
    SetLastError(0);
    EXPECT_FALSE(NotifyServiceStatusText("Ready"));
    EXPECT_EQ(GetLastError(), error);
  }
  unsetenv("NOTIFY_SOCKET");
}

// Events the console handler received, in order.
struct ConsoleEvents {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint32_t> events;
} console;

TEST(ConsoleControl, SignalsBecomeConsoleEvents) {
  PrepareProcessSignals();  // this thread must not take the signals itself
  auto handler = [](std::uint32_t event) {
    std::lock_guard<std::mutex> lock(console.mutex);
    console.events.push_back(event);
    console.arrived.notify_all();
    return true;
  };
  ASSERT_TRUE(SetConsoleCtrlHandler(handler, true));
  const std::pair<int, std::uint32_t> cases[] = {
      {SIGINT, CTRL_C_EVENT}, {SIGQUIT, CTRL_BREAK_EVENT}, {SIGTERM, CTRL_C_EVENT}};
  std::vector<std::uint32_t> expected;
  for (const auto& [sig, event] : cases) {
    kill(getpid(), sig);
    expected.push_back(event);
    std::unique_lock<std::mutex> lock(console.mutex);
    ASSERT_TRUE(console.arrived.wait_for(lock, std::chrono::seconds(5),
                                         [&] { return console.events.size() == expected.size(); }));
  }
  EXPECT_EQ(console.events, expected);
  EXPECT_TRUE(SetConsoleCtrlHandler(handler, false));
  EXPECT_FALSE(SetConsoleCtrlHandler(handler, false));
}

}  // namespace
