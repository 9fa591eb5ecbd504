// Start-up of the real executable on a run folder that an earlier run has
// prepared (data folders, broker identity): the time from the process's
// start to its readiness status on the notify socket, as a service manager
// sees it, and its resident memory once it has idled for five seconds. The
// baseline is the start and exit of the same executable given a switch it
// refuses at once (loading and relocation only).

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/notify_socket.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kReadyStatus = "STATUS=Ready; the message broker listens on port ";

// A free TCP port on the loopback address, for the broker of the runs.
int FreePort() {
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
    std::ofstream(folder_ / "Data" / "Configuration" / "Ostravel.cfg")
        << "{\"Network\": {\"Port\": " << FreePort() << "}}";
  }
  ~RunFolder() { fs::remove_all(folder_); }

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

 private:
  fs::path folder_;
  platform_test::NotifySocket notify_;
};

// The folder after one complete run, as a service finds it on its next start.
RunFolder& PreparedFolder() {
  static RunFolder* folder = [] {
    auto* f = new RunFolder();
    const pid_t pid = f->Start({});
    if (!f->WaitUntilReady()) throw std::runtime_error("the first run never became ready");
    f->Stop(pid);
    return f;
  }();
  return *folder;
}

void BM_StartToReady(benchmark::State& state) {
  RunFolder& folder = PreparedFolder();
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = folder.Start({});
    if (!folder.WaitUntilReady()) {
      state.SkipWithError("no readiness status");
      folder.Stop(pid);
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    folder.Stop(pid);
  }
}
BENCHMARK(BM_StartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: the same executable refusing an unknown switch at once.
void BM_StartToExitBaseline(benchmark::State& state) {
  RunFolder& folder = PreparedFolder();
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = folder.Start({"-unknown"});
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_StartToExitBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The resident set in MB (VmRSS of /proc/<pid>/status).
double ResidentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

void BM_IdleResidentMemory(benchmark::State& state) {
  RunFolder& folder = PreparedFolder();
  double megabytes = 0;
  for (auto _ : state) {
    const pid_t pid = folder.Start({});
    if (!folder.WaitUntilReady()) {
      state.SkipWithError("no readiness status");
      folder.Stop(pid);
      break;
    }
    // The goal is stated for an idle service five seconds after start-up.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    megabytes = ResidentMegabytes(pid);
    folder.Stop(pid);
  }
  state.counters["rss_MB"] = megabytes;
}
BENCHMARK(BM_IdleResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
