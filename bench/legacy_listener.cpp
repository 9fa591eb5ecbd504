// A cheap management operation (QuerySchedulerState) over the direct console
// of the running executable ("SSL_LOCAL": TLS, HTTP keep-alive), answered by
// the coordinator's management channel with its handler frame and call log,
// against the baseline: the bare service that soapcpp2 generates from a
// one-operation header (bench/bare_scheduler.gsoap), served over the same TLS
// (the agent's own "server.pem", TLS 1.2 or later) and keep-alive, in a
// process of its own as the agent is (so both sides of the ratio pay the same
// wake-ups between processes), doing the work the agent must do on every
// call: the direct console's I/O time-outs, and the call log's entry and exit
// records, of the sizes the agent wrote in the same run, each one write(2) to
// a log file held open, without a sync, as the agent writes them. Goal: the
// real call takes at most 1.25x the baseline's time. Printed beside it: the
// same bare service without that work, in a process of its own and on a
// thread of the benchmark's process. The same through the older agent's
// listener in this process with a handler that answers directly shows what
// the listener alone costs.
//
// Consoles side by side on the same listener, each run against its own
// baseline in the same run: a new console's first answer (connect, handshake,
// one call) with an idle keep-alive connection held open, against the same
// without it (goal: at most 1.25x); and 1, 5 and 20 consoles calling at once,
// against one (goal on two or more processors: 20 get at least 1.6x the
// calls per second of one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bare_scheduler.h"
#include "keepalive_client.h"
#include "legacy/agent.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "management/schema/management_service.h"
#include "run_folder.h"
#include "soapH.h"

namespace listener_bench {

constexpr double kGoalRatio = 1.25;
constexpr int kBatch = 50;
constexpr int kBatchesPerIteration = 10;

// The operation as the coordinator's channel answers it.
class SchedulerWrapper : public ZAD::VormSoapObjectWrapper {
 public:
  using VormSoapObjectWrapper::VormSoapObjectWrapper;
  int QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) override {
    response.state = "active";
    return SOAP_OK;
  }
};

class BenchAgent : public Agent {
 public:
  explicit BenchAgent(const std::string& folder)
      : Agent("VirorO-Radizuredez", {{"VirorO-Radizuredez", folder}}) {}
  ~BenchAgent() override { StopAndJoin(); }
  std::shared_ptr<ZAD::VormSoapObjectWrapper> CreateVormSoapObjectWrapper(
      ZAD::ConnectionType type, DirectConsoleMode::values mode) override {
    return std::make_shared<SchedulerWrapper>(this, type, mode);
  }
};

using bench_support::BareScheduler;

// The bare service over TLS on 127.0.0.1, port 0: its port.
int BindBare(BareScheduler& service, const std::string& serverPem) {
  if (soap_ssl_server_context(&service, SOAP_SSL_NO_AUTHENTICATION, serverPem.c_str(), nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr) != SOAP_OK ||
      SSL_CTX_set_min_proto_version(service.ctx, TLS1_2_VERSION) != 1)
    std::abort();
  service.bind_flags = SO_REUSEADDR;
  if (!soap_valid_socket(service.bind("127.0.0.1", 0, 16))) std::abort();
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(service.master, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Serves one connection's requests.
void ServeOne(BareScheduler& service) {
  if (!soap_valid_socket(service.accept())) return;
  if (soap_ssl_accept(&service) == SOAP_OK) service.serve();
  service.destroy();
  soap_closesock(&service);
}

// The bare service on a thread of this process, one connection at a time.
class BareTlsServer {
 public:
  explicit BareTlsServer(const std::string& serverPem) : port_(BindBare(service_, serverPem)) {
    thread_ = std::thread([this] {
      while (!stopping_) ServeOne(service_);
    });
  }
  ~BareTlsServer() {
    stopping_ = true;
    ::shutdown(service_.master, SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  BareScheduler service_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// What the agent must do on every call besides answering: its I/O time-outs
// and the call log's two records, the entry's and the exit's.
struct AgentWork {
  std::string entryRecord;
  std::string exitRecord;
  std::string logPath;
};

// The bare service doing that work.
class BareWithAgentWork : public BareScheduler {
 public:
  explicit BareWithAgentWork(const AgentWork& work) : work_(work) {
    recv_timeout = kDirectConsoleTimeoutInSeconds;
    send_timeout = kDirectConsoleTimeoutInSeconds;
    socket_flags = MSG_NOSIGNAL;
    // As the agent's log file: opened once, written at its end.
    log_ = ::open(work_.logPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (log_ < 0 || ::lseek(log_, 0, SEEK_END) < 0) std::abort();
  }
  ~BareWithAgentWork() override { ::close(log_); }
  BareWithAgentWork(const BareWithAgentWork&) = delete;
  BareWithAgentWork& operator=(const BareWithAgentWork&) = delete;
  int QuerySchedulerState(bare::bare__QuerySchedulerStateResponse& response) override {
    Record(work_.entryRecord);
    response.state = "active";
    Record(work_.exitRecord);
    return SOAP_OK;
  }

 private:
  void Record(const std::string& text) {
    if (::write(log_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  }
  AgentWork work_;
  int log_ = -1;
};

// The agent's call-log records of one call: what its main log grows by over a
// few calls, cut after each line feed. False when that is not two records a
// call.
bool TakeCallRecords(const std::filesystem::path& log, bench_support::KeepAliveClient& client,
                     AgentWork& work) {
  constexpr int kCalls = 10;
  std::error_code error;
  const auto before = std::filesystem::file_size(log, error);
  if (error) return false;
  for (int i = 0; i < kCalls; ++i)
    if (!client.Call()) return false;
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(before));
  const std::string grown{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> records;
  for (size_t begin = 0, end; (end = grown.find('\n', begin)) != std::string::npos; begin = end + 1)
    records.push_back(grown.substr(begin, end + 1 - begin));
  if (records.size() != 2 * kCalls) return false;
  work.entryRecord = records[records.size() - 2];
  work.exitRecord = records.back();
  return true;
}

// The bare service in a process of its own, one connection at a time, with
// the agent's work when given; it ends with this object or with the
// benchmark.
class BareTlsProcess {
 public:
  explicit BareTlsProcess(const std::string& serverPem, const AgentWork* work = nullptr) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(pipeEnds[0]);
      if (work != nullptr) {
        BareWithAgentWork service(*work);
        ServeForever(service, serverPem, pipeEnds[1]);
      }
      BareScheduler service;
      ServeForever(service, serverPem, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    if (::read(pipeEnds[0], &port_, sizeof port_) != sizeof port_) std::abort();
    ::close(pipeEnds[0]);
  }
  ~BareTlsProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  BareTlsProcess(const BareTlsProcess&) = delete;
  BareTlsProcess& operator=(const BareTlsProcess&) = delete;
  int Port() const { return port_; }

 private:
  // Reports the port on the pipe, then serves.
  [[noreturn]] static void ServeForever(BareScheduler& service, const std::string& serverPem,
                                        int pipe) {
    const int port = BindBare(service, serverPem);
    if (::write(pipe, &port, sizeof port) != sizeof port) ::_exit(1);
    ::close(pipe);
    for (;;) ServeOne(service);
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

// The agent in a folder of its own, listening in "SSL_LOCAL" mode on a port
// of the system's choice, and a client TLS context that trusts anything.
class ListeningAgent {
 public:
  ListeningAgent()
      : folder_(std::filesystem::temp_directory_path() /
                ("legacy-listener-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    agent_ = std::make_unique<BenchAgent>(folder_.string());
    if (!agent_->createAgentConfig()) std::abort();
    agent_->configuration().useDirectConsole = true;
    agent_->configuration().directConsoles.front().port = 0;
    agent_->configuration().directConsoles.front().listenerModeCode = DirectConsoleMode::SSL_LOCAL;
    agent_->connect();
    while (agent_->ListeningPorts().empty()) std::this_thread::yield();
    port_ = agent_->ListeningPorts().begin()->second;
    tls_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls_, SSL_VERIFY_NONE, nullptr);
  }
  ~ListeningAgent() {
    SSL_CTX_free(tls_);
    agent_.reset();
    std::filesystem::remove_all(folder_);
  }
  int Port() const { return port_; }
  SSL_CTX* Tls() const { return tls_; }
  std::string ServerPem() const { return (folder_ / "server.pem").string(); }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<BenchAgent> agent_;
  int port_ = 0;
  SSL_CTX* tls_ = nullptr;
};

void BM_QuerySchedulerStateOverTheAgentsListener(benchmark::State& state) {
  ListeningAgent agent;
  BareTlsServer bare(agent.ServerPem());
  bench_support::KeepAliveClient toAgent(agent.Port(), agent.Tls());
  bench_support::KeepAliveClient toBare(bare.Port(), agent.Tls());
  const bench_support::PairedSeconds seconds =
      bench_support::InterleavedCalls(state, toAgent, toBare, kBatch, kBatchesPerIteration);
  const double agentSeconds = seconds.first;
  const double bareSeconds = seconds.second;
  const double calls = seconds.calls;
  state.counters["agent_us"] = agentSeconds / calls * 1e6;
  state.counters["ceiling_us"] = bareSeconds / calls * 1e6;
  state.counters["time_ratio"] = agentSeconds / bareSeconds;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["goal_met"] = agentSeconds <= kGoalRatio * bareSeconds ? 1 : 0;
  state.counters["connections"] = toAgent.Connections() + toBare.Connections();
}
BENCHMARK(BM_QuerySchedulerStateOverTheAgentsListener)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The executable in a run folder of its own, its direct console on.
void BM_QuerySchedulerStateThroughTheRunningAgent(benchmark::State& state) {
  bench_support::RunFolder folder;
  folder.ConfigureDirectConsole(false);
  const pid_t pid = folder.Start({});
  if (!folder.WaitUntilReady()) {
    folder.Stop(pid);
    state.SkipWithError("no readiness status");
    return;
  }
  SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(tls, SSL_VERIFY_NONE, nullptr);
  {
    // The listener comes up after the readiness report.
    auto toAgent = std::make_unique<bench_support::KeepAliveClient>(folder.ConsolePort(), tls);
    for (int attempt = 0; attempt < 3000 && !toAgent->Call(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      toAgent = std::make_unique<bench_support::KeepAliveClient>(folder.ConsolePort(), tls);
    }
    AgentWork work;
    work.logPath = (folder.MainLog().parent_path() / "Bare.XLOG").string();
    if (!TakeCallRecords(folder.MainLog(), *toAgent, work)) {
      state.SkipWithError("the agent's call log did not grow by two records a call");
    } else {
      BareTlsProcess baseline(folder.ServerPem().string(), &work);
      BareTlsProcess bare(folder.ServerPem().string());
      BareTlsServer bareInProcess(folder.ServerPem().string());
      bench_support::KeepAliveClient toBaseline(baseline.Port(), tls);
      bench_support::KeepAliveClient toBare(bare.Port(), tls);
      bench_support::KeepAliveClient toBareInProcess(bareInProcess.Port(), tls);
      // Batches in turn, so that load on a shared machine falls on all alike.
      double agentSeconds = 0, baselineSeconds = 0, bareSeconds = 0, inProcessSeconds = 0;
      for (auto _ : state) {
        for (int b = 0; b < kBatchesPerIteration; ++b) {
          agentSeconds += bench_support::TimedBatch(*toAgent, kBatch, state);
          baselineSeconds += bench_support::TimedBatch(toBaseline, kBatch, state);
          bareSeconds += bench_support::TimedBatch(toBare, kBatch, state);
          inProcessSeconds += bench_support::TimedBatch(toBareInProcess, kBatch, state);
        }
      }
      const double calls = static_cast<double>(state.iterations()) * kBatch * kBatchesPerIteration;
      state.counters["agent_us"] = agentSeconds / calls * 1e6;
      state.counters["baseline_us"] = baselineSeconds / calls * 1e6;
      state.counters["time_ratio"] = agentSeconds / baselineSeconds;
      state.counters["throughput_ratio"] = baselineSeconds / agentSeconds;
      state.counters["goal_ratio"] = kGoalRatio;
      state.counters["goal_met"] = agentSeconds <= kGoalRatio * baselineSeconds ? 1 : 0;
      state.counters["record_bytes"] =
          static_cast<double>(work.entryRecord.size() + work.exitRecord.size());
      state.counters["bare_us"] = bareSeconds / calls * 1e6;
      state.counters["ratio_to_bare"] = agentSeconds / bareSeconds;
      state.counters["in_process_us"] = inProcessSeconds / calls * 1e6;
      state.counters["ratio_to_in_process"] = agentSeconds / inProcessSeconds;
      state.counters["connections"] = toAgent->Connections() + toBaseline.Connections() +
                                      toBare.Connections() + toBareInProcess.Connections();
    }
  }
  SSL_CTX_free(tls);
  folder.Stop(pid);
}
BENCHMARK(BM_QuerySchedulerStateThroughTheRunningAgent)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

constexpr int kFirstAnswers = 20;

// Seconds of kFirstAnswers new consoles' first answers, one after the other.
double FirstAnswers(const ListeningAgent& agent, benchmark::State& state) {
  double seconds = 0;
  for (int i = 0; i < kFirstAnswers; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bench_support::KeepAliveClient console(agent.Port(), agent.Tls());
    if (!console.Call()) state.SkipWithError("a first call failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

void BM_FirstAnswerBesideAnIdleConnection(benchmark::State& state) {
  ListeningAgent agent;
  double alone = 0;
  double besideIdle = 0;
  for (auto _ : state) {
    alone += FirstAnswers(agent, state);
    // A console that made one call and keeps its connection open, silent.
    bench_support::KeepAliveClient idle(agent.Port(), agent.Tls());
    if (!idle.Call()) state.SkipWithError("the idle console's call failed");
    besideIdle += FirstAnswers(agent, state);
  }
  const double answers = static_cast<double>(state.iterations()) * kFirstAnswers;
  state.counters["alone_us"] = alone / answers * 1e6;
  state.counters["beside_idle_us"] = besideIdle / answers * 1e6;
  state.counters["time_ratio"] = besideIdle / alone;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["goal_met"] = besideIdle <= kGoalRatio * alone ? 1 : 0;
}
BENCHMARK(BM_FirstAnswerBesideAnIdleConnection)->Iterations(5)->Unit(benchmark::kMillisecond);

constexpr double kSideBySideGoal = 1.6;
constexpr int kCallsPerConsole = 200;

// Calls per second of `consoles` consoles calling at once, each on its own
// keep-alive connection.
double CallsPerSecond(const ListeningAgent& agent, int consoles, benchmark::State& state) {
  std::vector<std::unique_ptr<bench_support::KeepAliveClient>> clients;
  for (int i = 0; i < consoles; ++i)
    clients.push_back(std::make_unique<bench_support::KeepAliveClient>(agent.Port(), agent.Tls()));
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (auto& client : clients) {
    threads.emplace_back([&client, &failed] {
      for (int call = 0; call < kCallsPerConsole; ++call)
        if (!client->Call()) failed = true;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) state.SkipWithError("a call failed");
  return consoles * kCallsPerConsole / seconds;
}

void BM_ConsolesSideBySide(benchmark::State& state) {
  ListeningAgent agent;
  double one = 0;
  double five = 0;
  double twenty = 0;
  for (auto _ : state) {
    one += CallsPerSecond(agent, 1, state);
    five += CallsPerSecond(agent, 5, state);
    twenty += CallsPerSecond(agent, 20, state);
  }
  const double runs = static_cast<double>(state.iterations());
  // The processors this process may run on (taskset narrows them).
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  state.counters["calls_per_s_1"] = one / runs;
  state.counters["calls_per_s_5"] = five / runs;
  state.counters["calls_per_s_20"] = twenty / runs;
  state.counters["ratio_5"] = five / one;
  state.counters["ratio_20"] = twenty / one;
  state.counters["goal_ratio_20"] = kSideBySideGoal;
  state.counters["processors"] = processors;
  state.counters["goal_met"] = processors < 2 || twenty >= kSideBySideGoal * one ? 1 : 0;
}
BENCHMARK(BM_ConsolesSideBySide)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace listener_bench

BENCHMARK_MAIN();
