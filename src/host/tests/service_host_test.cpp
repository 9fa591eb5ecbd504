#include "host/service_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csl/client_directory.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "host/registrations.h"
#include "host/tests/run_folder.h"
#include "host/worker_registrations.h"
#include "patterns/win/process.h"
#include "platform/event_log.h"
#include "platform/testing/scoped_hooks.h"
#include "vault/reconnect_hook.h"

namespace {

using namespace std::chrono_literals;

std::vector<char*> Arguments(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  return argv;
}

// A plain-HTTP post of one management call to the direct console on
// loopback; the whole answer (the listener closes after it), "" when the
// connection failed. The ceiling only ends a run that never answers.
std::string PostToConsole(int port, const std::string& operation, const std::string& body) {
  const std::string envelope =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
      R"( xmlns:vorm="urn:pelmar-management" xmlns:a="urn:agent-management-data-structures">)"
      "<SOAP-ENV:Body><vorm:" +
      operation + ">" + body + "</vorm:" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  const std::string request =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: text/xml; charset=utf-8\r\n"
      "SOAPAction: \"urn:pelmar-management/" +
      operation + "\"\r\nContent-Length: " + std::to_string(envelope.size()) +
      "\r\nConnection: close\r\n\r\n" + envelope;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  timeval ceiling{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ceiling, sizeof ceiling);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  return answer;
}

// The status of an answer's result, or "none".
std::string StatusOf(const std::string& answer) {
  std::smatch found;
  if (!std::regex_search(answer, found, std::regex(R"(status>(-?\d+)</)"))) return "none";
  return found[1];
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every vault connection of the run: a registration of "C-HELD" that
// answers at once, but for the second call's last question, which is
// answered only some 500 ms after the service was asked to stop, whatever
// the stop's cut-off (a call still busy at the stop).
struct HeldVaultCalls {
  std::atomic<int> alternateLists{0};
  std::promise<void> held;
};

class HeldVault : public agent::VaultInterface {
 public:
  explicit HeldVault(HeldVaultCalls& calls) : calls_(calls) {}
  std::vector<agent::AlternatrIvavu> getAlternatrIvavus() override {
    if (++calls_.alternateLists == 2) {
      calls_.held.set_value();
      // Ends early once the stop is asked for; the ceiling only ends a run
      // whose stop never comes.
      sleepUnlessVaultStop(std::chrono::minutes(5));
      std::this_thread::sleep_for(500ms);
    }
    return {};
  }
  std::vector<agent::VaultJob> listJobs(const std::string&) override { return {}; }
  std::string getVaultId() override { return "V-HELD"; }
  std::string registerJob(const std::string&, const std::string&) override { return {}; }
  std::vector<agent::ComputerRegistration> getComputers() override {
    return {{"held-host", "C-HELD", ""}};
  }
  std::string registerComputer(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&) override {
    return "C-HELD";
  }
  std::vector<VSynchEntry> getSafesets(const std::string&, const std::string&) override {
    return {};
  }
  bool validateJob(const std::string&, const std::string&) override { return false; }

 private:
  HeldVaultCalls& calls_;
};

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

// A console call still busy when the service is asked to stop: the stop
// waits for it before anything it uses goes. The call answers, its result
// is logged before the service's last line, the process ends as a stop
// always does, and the settings keep the vault profile.
TEST(ServiceHost, AStopWaitsForTheConsoleCallInProgress) {
  if (!agent::testing::InRunFolder()) {
    agent::testing::RunFolder run;
    EXPECT_EQ(run.RunCurrentTest(), 0) << "the run ended badly in its run folder";
    return;
  }
  namespace fs = std::filesystem;
  const fs::path folder = agent::ExecutableFolder();
  fs::create_directories(folder / "key");
  setenv("OSTRAVEL_MACHINE_KEY_DIR", (folder / "key").c_str(), 1);
  const int consolePort = agent::testing::FreeLoopbackPort();
  // The protected settings upload a few milliseconds after a change (the
  // start's own first); the trace says when one is done.
  patterns::win::Process process;
  const fs::path settings = folder / "Data/Configuration" / agent::ConfigurationFileName(process);
  WriteFile(settings, R"({"Network": {"Port": )" +
                          std::to_string(agent::testing::FreeLoopbackPort()) +
                          R"(}, "Advanced": {"ProtectedConfigurationUpdateDelayInMilliseconds": 5,)"
                          R"( "EnableTraceLog": true, "TraceLevel": "information"}})");
  WriteFile(folder / "Data/Configuration/pelmar.cfg",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            "\n<PelmarConfiguration xmlns:agentdata=\"urn:agent-management-data-structures\">"
            "<agentdata:useZADConsole>false</agentdata:useZADConsole>"
            "<agentdata:useDirectConsole>true</agentdata:useDirectConsole>"
            "<agentdata:directConsole><agentdata:port>" +
                std::to_string(consolePort) +
                "</agentdata:port><agentdata:listenerMode>PLAIN_LOCAL</agentdata:listenerMode>"
                "</agentdata:directConsole></PelmarConfiguration>\n");
  // The agent's own settings an installation ships.
  WriteFile(folder / "Data/Configuration/Global.wyvc",
            "BuildVersion = 8.60.8791\r\nWyvCVersion = 860\r\nType = 1\r\n");
  HeldVaultCalls calls;
  agent::ReplaceVaultConnections(
      [&calls](const agent::VaultProfile&) { return std::make_shared<HeldVault>(calls); });

  std::vector<std::string> texts{"Ostravel", "-cmdline"};
  auto argv = Arguments(texts);
  auto run = std::async(std::launch::async, [&] { return RunOstravel(2, argv.data()); });
  std::future<std::string> busy;
  // A failed assertion still ends the run before its result is waited for.
  struct StopOnLeaving {
    ~StopOnLeaving() { StopService(); }
  } stopOnLeaving;
  // The listener comes up after the coordinator's start.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  const auto listening = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(consolePort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  };
  while (!listening()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the direct console never listened";
    ASSERT_EQ(run.wait_for(10ms), std::future_status::timeout) << "the service ended";
  }

  const std::string registration =
      "<vorm:vault><a:vaultComputerId/><a:serverName>held</a:serverName>"
      "<a:networkAddresses>127.0.0.1</a:networkAddresses><a:ports>1</a:ports>"
      "<a:account>acct</a:account><a:username>operator</a:username>"
      "<a:password>pa55-word!</a:password><a:passwordChanged>true</a:passwordChanged>"
      "<a:tcpBufferSize>0</a:tcpBufferSize><a:computerName>held-host</a:computerName>"
      "<a:retryDelay>0</a:retryDelay><a:retryPeriod>0</a:retryPeriod>"
      "<a:encryptionEnabled>true</a:encryptionEnabled><a:vaultGuid/></vorm:vault>";
  const std::string first = PostToConsole(consolePort, "creatrIvavu", registration);
  ASSERT_EQ(StatusOf(first), "0") << first;
  // An upload has reached the protected storage: its channel is resolved.
  while (ReadFile(folder / "Data/Logs/Service-Ostravel.log").find("Protected storage updated.") ==
         std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "the protected settings never uploaded";
    ASSERT_EQ(run.wait_for(10ms), std::future_status::timeout) << "the service ended";
  }

  busy = std::async(std::launch::async,
                    [&] { return PostToConsole(consolePort, "creatrIvavu", registration); });
  ASSERT_EQ(calls.held.get_future().wait_until(deadline), std::future_status::ready)
      << "the second call never reached its vault";
  StopService();
  EXPECT_EQ(run.get(), -1);
  const std::string answer = busy.get();
  EXPECT_EQ(StatusOf(answer), "0") << answer;
  agent::ReplaceVaultConnections(nullptr);

  // Both calls' start and result lines come before the last line (9588).
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(folder / "Data/Logs/Service-Ostravel.XLOG"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  const auto last = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("<M ID=\"9588\"", 0) == 0;
  });
  ASSERT_NE(last, lines.end());
  EXPECT_EQ(last, lines.end() - 1);
  EXPECT_EQ(std::count_if(lines.begin(), last,
                          [](const std::string& line) {
                            return line.find("creatrIvavu") != std::string::npos;
                          }),
            4);
  EXPECT_NE(ReadFile(settings).find("C-HELD"), std::string::npos);
}

}  // namespace
