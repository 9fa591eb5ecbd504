#pragma once
// A copy of the executable in a folder of its own, started as a service
// manager starts it and watched through its notify socket; for the
// benchmarks that run the real executable.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/notify_socket.h"

extern char** environ;

namespace bench_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kReadyStatus = "STATUS=Ready; the message broker listens on port ";

// A free TCP port on the loopback address, for the broker of the runs.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// A copy of the executable in a folder of its own, with a notify socket.
class RunFolder {
 public:
  RunFolder() {
    char pattern[] = "/tmp/ostravel-startup-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path();
    for (const char* name : {"Ostravel", "libTavro.so"}) {
      fs::copy_file(built / name, folder_ / name);
    }
    fs::create_directories(folder_ / "Data" / "Configuration");
    port_ = FreePort();
    std::ofstream(folder_ / "Data" / "Configuration" / "Ostravel.cfg")
        << "{\"Network\": {\"Port\": " << port_ << "}}";
  }
  ~RunFolder() { fs::remove_all(folder_); }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Every listener on: the direct console as consoles use it (TLS, on
  // loopback), and the console tunnel with an agent id and a console server
  // whose port refuses connections, so that the tunnel keeps retrying.
  void ConfigureEveryListener() { ConfigureDirectConsole(true); }

  // The direct console over TLS on loopback; with `tunnel`, also the console
  // tunnel towards an absent console server.
  void ConfigureDirectConsole(bool tunnel) {
    consolePort_ = FreePort();
    std::ofstream(folder_ / "Data" / "Configuration" / "pelmar.cfg")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<PelmarConfiguration xmlns:agentdata=\"urn:agent-management-data-structures\">"
        << (tunnel ? "<agentdata:useZADConsole>true</agentdata:useZADConsole>"
                     "<agentdata:servers><agentdata:name>console</agentdata:name>"
                     "<agentdata:address>127.0.0.1</agentdata:address>"
                     "<agentdata:port>" +
                         std::to_string(FreePort()) +
                         "</agentdata:port><agentdata:connectionMode></agentdata:connectionMode>"
                         "<agentdata:certificate></agentdata:certificate>"
                         "<agentdata:certificateChanged>false</agentdata:certificateChanged>"
                         "</agentdata:servers>"
                   : std::string("<agentdata:useZADConsole>false</agentdata:useZADConsole>"))
        << "<agentdata:useDirectConsole>true</agentdata:useDirectConsole>"
           "<agentdata:directConsole><agentdata:port>"
        << consolePort_
        << "</agentdata:port><agentdata:listenerMode>SSL_LOCAL</agentdata:listenerMode>"
           "</agentdata:directConsole>"
        << (tunnel ? "<agentdata:agentId>bench-agent</agentdata:agentId>" : "")
        << "</PelmarConfiguration>\n";
  }

  // Starts the executable as a service manager would, with these arguments.
  pid_t Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{(folder_ / "Ostravel").string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"NOTIFY_SOCKET=" + notify_.Path()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("NOTIFY_SOCKET=", 0) != 0) environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("posix_spawn");
    }
    return pid;
  }

  // Reads status messages until the readiness status (true) or the deadline.
  bool WaitUntilReady(std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + timeout;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
      const auto message =
          notify_.Receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                          std::chrono::milliseconds(1));
      if (message && message->find(kReadyStatus) != std::string::npos) return true;
    }
    return false;
  }

  // Stops the service and drops what it reported meanwhile.
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    while (notify_.Receive(std::chrono::milliseconds(0))) {
    }
  }

  // The broker's TCP port.
  int Port() const { return port_; }
  // The direct console's port, once configured.
  int ConsolePort() const { return consolePort_; }
  // The direct console's certificate and key, written at its first start.
  fs::path ServerPem() const { return folder_ / "server.pem"; }
  // The service's main log, which holds the management call log.
  fs::path MainLog() const { return folder_ / "Data" / "Logs" / "Service-Ostravel.XLOG"; }

 private:
  fs::path folder_;
  int port_ = 0;
  int consolePort_ = 0;
  platform_test::NotifySocket notify_;
};

}  // namespace bench_support
