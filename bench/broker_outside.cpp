// The broker seen from outside: two peer processes, each over its own TLS
// session, against the running executable, beside a plain two-hop TLS relay
// (a ROUTER in a process of its own that deciphers what arrives and enciphers
// it again for the other side) in the same run. The peers are the same
// for both: the service peer, a process this program starts with "--serve",
// publishes "Echo" and answers every request; this process is the
// requester. Ping-pong (median round trip) and pipelined (100 requests in
// flight) for 64 B and 1 KiB, three rounds interleaved; the table gives
// the medians, the ratios against the relay and the load average.
//
//   bench_broker_outside                     runs the benchmark
//   bench_broker_outside --serve <endpoint>  the service peer
//   bench_broker_outside --relay             the relay; prints its port

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "relay_support.h"
#include "run_folder.h"

namespace {

using namespace bench_support;

constexpr int kWindow = 100;
constexpr long kPingPongCount = 2000;
constexpr long kPipelinedCount = 20000;
constexpr int kRounds = 3;
constexpr const char* kService = "bench-service";
constexpr const char* kRequester = "bench-requester";
constexpr std::uint8_t kRequest = 0, kReply = 2, kPublish = 4;
constexpr std::uint16_t kFrameVersion = 0x0806;

// The broker's envelope: type with the version bit, request id (big-endian),
// destination, service and sender each NUL-ended, version, payload.
std::string Envelope(std::uint8_t type, std::uint32_t id, const std::string& destination,
                     const std::string& service, const std::string& payload) {
  std::string bytes(1, static_cast<char>(type | 0x80));
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((id >> shift) & 0xFF);
  bytes += destination + '\0' + service + '\0' + '\0';
  bytes += static_cast<char>(kFrameVersion >> 8);
  bytes += static_cast<char>(kFrameVersion & 0xFF);
  return bytes + payload;
}

struct Received {
  std::uint8_t type = 0xFF;
  std::uint32_t id = 0;
  std::string sender;
  std::string payload;
};
Received ReadEnvelope(const std::string& bytes) {
  Received read;
  if (bytes.size() < 8) return read;
  read.type = static_cast<std::uint8_t>(bytes[0]) & 0x7F;
  for (int i = 1; i <= 4; ++i) read.id = (read.id << 8) | static_cast<std::uint8_t>(bytes[i]);
  std::size_t at = 5;
  std::string fields[3];
  for (auto& field : fields) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return Received{};
    field = bytes.substr(at, end - at);
    at = end + 1;
  }
  read.sender = fields[2];
  if (static_cast<std::uint8_t>(bytes[0]) & 0x80) at += 2;
  read.payload = at < bytes.size() ? bytes.substr(at) : std::string();
  return read;
}

// One peer: a DEALER with an identity and a TLS session as the client; one
// envelope's records per message.
class Peer {
 public:
  Peer(const std::string& identity, const std::string& endpoint)
      : context_(zmq_ctx_new()),
        dealer_(zmq_socket(context_, ZMQ_DEALER)),
        tls_(Tls().client, true) {
    const int linger = 0;
    zmq_setsockopt(dealer_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(dealer_, ZMQ_IDENTITY, identity.data(), identity.size());
    zmq_connect(dealer_, endpoint.c_str());
    std::vector<std::string> parts;
    std::string wire = tls_.Pending();
    while (!tls_.Ready()) {
      if (!wire.empty()) zmq_send(dealer_, wire.data(), wire.size(), 0);
      if (!ReceiveAll(dealer_, parts)) throw std::runtime_error("no handshake");
      tls_.Receive(parts[0]);
      wire = tls_.Pending();
    }
    if (!wire.empty()) zmq_send(dealer_, wire.data(), wire.size(), 0);
  }
  ~Peer() {
    zmq_close(dealer_);
    zmq_ctx_term(context_);
  }
  void Send(const std::string& envelope) {
    tls_.Write(envelope);
    const std::string wire = tls_.Pending();
    zmq_send(dealer_, wire.data(), wire.size(), 0);
  }
  // The next envelope; false when none came within the limit.
  bool Receive(Received& envelope, int timeoutMs = -1) {
    std::vector<std::string> parts;
    for (;;) {
      zmq_pollitem_t item{dealer_, 0, ZMQ_POLLIN, 0};
      if (timeoutMs >= 0 && zmq_poll(&item, 1, timeoutMs) <= 0) return false;
      if (!ReceiveAll(dealer_, parts)) return false;
      const std::string plain = tls_.Receive(parts[0]);
      if (plain.empty()) continue;  // a session ticket
      envelope = ReadEnvelope(plain);
      return true;
    }
  }

 private:
  void* context_;
  void* dealer_;
  MemoryTls tls_;
};

int Serve(const std::string& endpoint) {
  Peer peer(kService, endpoint);
  peer.Send(Envelope(kPublish, 0, "", "Echo", ""));
  std::printf("ready\n");
  std::fflush(stdout);
  Received request;
  while (peer.Receive(request)) {
    if (request.type == kRequest)
      peer.Send(Envelope(kReply, request.id, request.sender, "", request.payload));
  }
  return 0;
}

// The plain relay: routes between the two peers by identity, deciphering
// and enciphering on each link.
int Relay() {
  void* context = zmq_ctx_new();
  void* router = zmq_socket(context, ZMQ_ROUTER);
  zmq_bind(router, "tcp://127.0.0.1:*");
  const std::string endpoint = LastEndpoint(router);
  std::printf("%s\n", endpoint.substr(endpoint.rfind(':') + 1).c_str());
  std::fflush(stdout);
  std::unordered_map<std::string, std::unique_ptr<MemoryTls>> sessions;
  std::vector<std::string> parts;
  while (ReceiveAll(router, parts)) {
    if (parts.size() != 2) continue;
    const std::string& from = parts[0];
    const std::string to = from == kService ? kRequester : kService;
    auto& session = sessions[from];
    if (!session) session = std::make_unique<MemoryTls>(Tls().server, false);
    const std::string plain = session->Receive(parts[1]);
    const std::string answer = session->Pending();
    if (!answer.empty()) {
      zmq_send(router, from.data(), from.size(), ZMQ_SNDMORE);
      zmq_send(router, answer.data(), answer.size(), 0);
    }
    auto next = sessions.find(to);
    if (plain.empty() || next == sessions.end() || !next->second->Ready()) continue;
    next->second->Write(plain);
    const std::string wire = next->second->Pending();
    zmq_send(router, to.data(), to.size(), ZMQ_SNDMORE);
    zmq_send(router, wire.data(), wire.size(), 0);
  }
  return 0;
}

// A process of this program in another role; reads the first line it prints.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> texts{"/proc/self/exe"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) {
      close(fds[0]);
      throw std::runtime_error("posix_spawn");
    }
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line_ += c;
    close(fds[0]);
  }
  ~Child() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  const std::string& Line() const { return line_; }

 private:
  pid_t pid_ = 0;
  std::string line_;
};

struct Result {
  double medianUs = 0;
  double perSecond = 0;
};
std::map<std::string, std::vector<Result>>& Runs() {
  static std::map<std::string, std::vector<Result>> runs;
  return runs;
}

// The requester, measuring against whatever stands between it and the
// service peer.
class Requester {
 public:
  Requester(const std::string& endpoint, std::size_t size)
      : peer_(kRequester, endpoint), payload_(size, 'p') {
    // Until the publication has arrived the broker answers with errors, and
    // until both sessions are up the relay drops what it cannot route: ask
    // until a reply comes.
    for (Received answer;;) {
      peer_.Send(Envelope(kRequest, ++sent_, kService, "Echo", "x"));
      if (peer_.Receive(answer, 1000) && answer.type == kReply) break;
    }
    // Replies to earlier probes may still come; they are not counted.
    first_ = sent_ + 1;
  }
  void Send() { peer_.Send(Envelope(kRequest, ++sent_, kService, "Echo", payload_)); }
  void Wait(long count) {
    Received answer;
    while (received_ < count && peer_.Receive(answer)) {
      if (answer.type == kReply && answer.id >= first_) ++received_;
    }
  }

 private:
  Peer peer_;
  std::string payload_;
  std::uint32_t sent_ = 0;
  std::uint32_t first_ = 0;
  long received_ = 0;
};

void PingPong(Requester& requester, const std::string& name) {
  std::vector<double> samples;
  for (long done = 1; done <= kPingPongCount; ++done) {
    const auto start = Clock::now();
    requester.Send();
    requester.Wait(done);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  Runs()[name].push_back(Result{samples[samples.size() / 2], 0});
}

void Pipelined(Requester& requester, const std::string& name) {
  const auto start = Clock::now();
  for (long sent = 0; sent < kPipelinedCount; ++sent) {
    if (sent >= kWindow) requester.Wait(sent - kWindow + 1);
    requester.Send();
  }
  requester.Wait(kPipelinedCount);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Runs()[name].push_back(Result{0, static_cast<double>(kPipelinedCount) / seconds});
}

// The running executable, started once for the whole run and stopped (its
// folder removed) at exit.
struct AgentRun {
  AgentRun() : pid(folder.Start({})) {
    if (!folder.WaitUntilReady()) throw std::runtime_error("the executable never became ready");
  }
  ~AgentRun() { folder.Stop(pid); }
  RunFolder folder;
  pid_t pid;
};
RunFolder& Agent() {
  static AgentRun run;
  return run.folder;
}

void Measure(benchmark::State& state, bool broker, std::size_t size, bool pipelined) {
  const std::string name = std::string(broker ? "broker_tls" : "relay_tls") + "/" +
                           std::to_string(size) + (pipelined ? "/pipelined" : "/pingpong");
  std::unique_ptr<Child> relay;
  std::string endpoint;
  if (broker) {
    endpoint = "tcp://127.0.0.1:" + std::to_string(Agent().Port());
  } else {
    relay = std::make_unique<Child>(std::vector<std::string>{"--relay"});
    endpoint = "tcp://127.0.0.1:" + relay->Line();
  }
  Child service({"--serve", endpoint});
  if (service.Line() != "ready") {
    state.SkipWithError("the service peer did not start");
    return;
  }
  Requester requester(endpoint, size);
  for (auto _ : state) {
    if (pipelined) {
      Pipelined(requester, name);
    } else {
      PingPong(requester, name);
    }
  }
}

void Register() {
  for (int round = 0; round < kRounds; ++round) {
    for (bool broker : {false, true}) {
      for (std::size_t size : {std::size_t{64}, std::size_t{1024}}) {
        for (bool pipelined : {false, true}) {
          const std::string name = std::string(broker ? "broker_tls" : "relay_tls") + "/" +
                                   std::to_string(size) + (pipelined ? "/pipelined" : "/pingpong");
          benchmark::RegisterBenchmark(
              name.c_str(),
              [=](benchmark::State& state) { Measure(state, broker, size, pipelined); })
              ->Iterations(1)
              ->UseRealTime()
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

double Median(const std::string& name, double Result::*figure) {
  std::vector<double> values;
  for (const Result& run : Runs()[name]) values.push_back(run.*figure);
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintRatios() {
  std::printf("\n%-30s %10s %12s\n", "case (median of runs)", "median_us", "msgs/s");
  for (const auto& [name, runs] : Runs()) {
    std::printf("%-30s %10.1f %12.0f\n", name.c_str(), Median(name, &Result::medianUs),
                Median(name, &Result::perSecond));
  }
  std::printf("\n%-10s %6s %12s %12s\n", "ratio", "size", "throughput", "median");
  for (std::size_t size : {std::size_t{64}, std::size_t{1024}}) {
    const std::string b = "broker_tls/" + std::to_string(size);
    const std::string r = "relay_tls/" + std::to_string(size);
    const double relayRate = Median(r + "/pipelined", &Result::perSecond);
    const double relayMedian = Median(r + "/pingpong", &Result::medianUs);
    if (relayRate <= 0 || relayMedian <= 0) continue;
    std::printf("%-10s %6zu %11.2fx %11.2fx\n", "broker_tls", size,
                Median(b + "/pipelined", &Result::perSecond) / relayRate,
                Median(b + "/pingpong", &Result::medianUs) / relayMedian);
  }
  std::printf("goals against the relay: throughput >= 0.80x, median <= 1.20x\n");
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) return Serve(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--relay") == 0) return Relay();
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
