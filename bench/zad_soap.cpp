// One management request (QuerySchedulerState) through the console tunnel:
// a proxy on loopback sends it as a compressed SOAP_REQUEST and reads and
// unpacks the compressed SOAP_RESPONSE; the agent's side pumps the tunnel
// directly (handleIncoming in a loop). The process's memory is prepared as
// the executable prepares it.
//
// Ceiling, measured in the same run: the same request served over TLS on
// loopback through vorm::ServeGuarded (HTTP keep-alive, one connection),
// plus deflating and inflating the request's and the response's inner
// frames. Goal: the tunnel within 1.25 x that ceiling.
//
// The agent's tunnel loop sleeps 20 ms before each pump, a pacing of its
// design; BM_OneRequestThroughTheAgentsLoop gives one request's latency
// through that loop as the agent runs it (no goal: the figure is the loop's).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/zad_client.h"
#include "console/zad_message.h"
#include "console/zad_vorm_wrapper.h"
#include "platform/process_memory.h"

namespace zad_soap_bench {

const bool kSigpipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
constexpr double kGoalRatio = 1.25;
constexpr int kBatch = 50;
constexpr int kBatchesPerIteration = 10;
// The agent's tunnel loop: a sleep of this long before each pump.
constexpr std::chrono::milliseconds kAgentLoopPause{20};
constexpr int kLoopRequests = 100;
constexpr const char* kEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:vorm=\"urn:pelmar-management\"><SOAP-ENV:Body><vorm:QuerySchedulerState/>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
constexpr const char* kAction = "urn:pelmar-management/QuerySchedulerState";

// A key and certificate made once with the openssl command, and the PEM file
// holding both for the runtime's TLS server.
struct Credentials {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  std::string pem;
};
const Credentials& credentials() {
  static const Credentials made = [] {
    Credentials c;
    char pattern[] = "/tmp/bench_zad_soap_XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=bench "
        "-keyout " +
        folder + "/key.pem -out " + folder + "/cert.pem 2>/dev/null && cat " + folder +
        "/key.pem " + folder + "/cert.pem > " + folder + "/both.pem";
    if (std::system(command.c_str()) != 0) std::abort();
    FILE* file = std::fopen((folder + "/key.pem").c_str(), "r");
    c.key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    file = std::fopen((folder + "/cert.pem").c_str(), "r");
    c.certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    c.pem = folder + "/both.pem";
    return c;
  }();
  return made;
}

class Scheduler : public ZAD::ManagementServiceWrapper {
 public:
  Scheduler() { prepareForZad(); }
  int QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) override {
    response.state = "active";
    return SOAP_OK;
  }
};

class DirectScheduler : public pelmar_managementService {
 public:
  DirectScheduler() {
    vorm::SetupManagementContext(this);
    // One connection for the whole run: the ceiling holds no reconnections.
    max_keep_alive = 1 << 30;
  }
  int QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) override {
    response.state = "active";
    return SOAP_OK;
  }
};

int listenOnLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 4);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

bool readAll(SSL* ssl, void* into, int n) {
  for (int have = 0; have < n;) {
    const int got = SSL_read(ssl, static_cast<char*>(into) + have, n - have);
    if (got <= 0) return false;
    have += got;
  }
  return true;
}

std::vector<std::uint8_t> deflateFrame(const std::vector<std::uint8_t>& inner) {
  std::vector<std::uint8_t> packed(4 + compressBound(static_cast<uLong>(inner.size())));
  uLongf size = static_cast<uLongf>(packed.size() - 4);
  compress2(packed.data() + 4, &size, inner.data(), static_cast<uLong>(inner.size()), 6);
  packed.resize(4 + size);
  const std::uint32_t n = htonl(static_cast<std::uint32_t>(inner.size()));
  std::memcpy(packed.data(), &n, 4);
  return packed;
}

std::vector<std::uint8_t> inflateFrame(const std::vector<std::uint8_t>& packed) {
  std::uint32_t n = 0;
  std::memcpy(&n, packed.data(), 4);
  std::vector<std::uint8_t> inner(ntohl(n));
  uLongf size = static_cast<uLongf>(inner.size());
  uncompress(inner.data(), &size, packed.data() + 4, static_cast<uLong>(packed.size() - 4));
  return inner;
}

std::vector<std::uint8_t> requestInner() {
  std::vector<std::uint8_t> payload;
  for (const std::string& text :
       {std::string("bench-token"), std::string("operator(bench)"), std::string(kAction),
        std::string("text/xml; charset=utf-8"), std::string(kEnvelope)}) {
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
  }
  return ZAD::frameBytes(ZAD::SOAP_REQUEST, payload);
}

// The proxy's end of a tunnel whose agent side pumps on its own thread,
// sleeping `loopPause` before each pump.
class Tunnel {
 public:
  explicit Tunnel(std::chrono::milliseconds loopPause = std::chrono::milliseconds(0)) {
    int port = 0;
    const int listener = listenOnLoopback(&port);
    ZAD::ZadTlsTrust trust;
    trust.allowUnverified = true;
    ZAD::ZadTimings timings;
    timings.selectWait = std::chrono::milliseconds(100);
    client_ = std::make_unique<ZAD::ZadClient>(trust, timings);
    client_->addClient(ZAD::ZADConfiguration("127.0.0.1", port, "bench"), scheduler_, {{1, 0}});
    agent_ = std::thread([this, loopPause] {
      if (client_->connecttoampserver(credentials().key, credentials().certificate) != ZAD::Ok)
        return;
      while (!stopping_) {
        if (loopPause.count() > 0) std::this_thread::sleep_for(loopPause);
        if (client_->handleIncoming(scheduler_) != 0) break;
      }
    });
    fd_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, credentials().certificate);
    SSL_CTX_use_PrivateKey(context_, credentials().key);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    std::uint8_t greeting[4];
    ok_ = SSL_accept(ssl_) == 1 && SSL_write(ssl_, "ZAD\x02", 4) == 4 &&
          readAll(ssl_, greeting, 4) && !ReadFrame().empty();
    const auto okay = ZAD::frameBytes(ZAD::OKAY, {'x', 0});
    ok_ = ok_ && SSL_write(ssl_, okay.data(), static_cast<int>(okay.size())) > 0;
  }
  ~Tunnel() {
    stopping_ = true;
    client_->stop();
    agent_.join();
    client_->shutdown();
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
  }
  bool ok() const { return ok_; }

  // One request: the inner response frame, empty on failure.
  std::vector<std::uint8_t> Call(const std::vector<std::uint8_t>& inner) {
    const std::vector<std::uint8_t> frame = ZAD::frameBytes(ZAD::GZIP_MESSAGE, deflateFrame(inner));
    if (SSL_write(ssl_, frame.data(), static_cast<int>(frame.size())) <= 0) return {};
    std::vector<std::uint8_t> answer = ReadFrame();
    if (answer.size() < 5 || answer[0] != ZAD::GZIP_MESSAGE) return {};
    return inflateFrame(std::vector<std::uint8_t>(answer.begin() + 1, answer.end()));
  }

 private:
  // Type and payload of the next frame.
  std::vector<std::uint8_t> ReadFrame() {
    std::uint32_t length = 0;
    if (!readAll(ssl_, &length, 4)) return {};
    std::vector<std::uint8_t> frame(ntohl(length));
    if (!readAll(ssl_, frame.data(), static_cast<int>(frame.size()))) return {};
    return frame;
  }

  Scheduler scheduler_;
  std::unique_ptr<ZAD::ZadClient> client_;
  std::atomic<bool> stopping_{false};
  std::thread agent_;
  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool ok_ = false;
};

// The management service over TLS through the guarded serve entry, and an
// HTTP keep-alive client on one connection.
class Direct {
 public:
  Direct() {
    soap_ssl_init();
    if (soap_ssl_server_context(&service_, SOAP_SSL_NO_AUTHENTICATION, credentials().pem.c_str(),
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != SOAP_OK)
      return;
    service_.bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(service_.bind("127.0.0.1", 0, 4))) return;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(service_.master, reinterpret_cast<sockaddr*>(&address), &length);
    server_ = std::thread([this] {
      if (!soap_valid_socket(service_.accept()) || service_.ssl_accept() != SOAP_OK) return;
      vorm::ServeGuarded(service_);
      service_.destroy();
    });
    fd_ = connectLoopback(ntohs(address.sin_port));
    context_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    ok_ = SSL_connect(ssl_) == 1;
    const std::string body = kEnvelope;
    request_ =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
        "SOAPAction: \"" +
        std::string(kAction) + "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
  }
  ~Direct() {
    if (ssl_ != nullptr) SSL_shutdown(ssl_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

  bool Call() {
    if (SSL_write(ssl_, request_.data(), static_cast<int>(request_.size())) <= 0) return false;
    std::size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Receive()) return false;
    const std::size_t at = buffer_.find("Content-Length: ");
    if (at == std::string::npos || at > headerEnd) return false;
    const std::size_t length = std::strtoul(buffer_.c_str() + at + 16, nullptr, 10);
    while (buffer_.size() < headerEnd + 4 + length)
      if (!Receive()) return false;
    const bool answered = buffer_.find(">active<", headerEnd) != std::string::npos;
    buffer_.erase(0, headerEnd + 4 + length);
    return answered;
  }

 private:
  bool Receive() {
    char chunk[8192];
    const int n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  DirectScheduler service_;
  std::thread server_;
  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool ok_ = false;
  std::string request_;
  std::string buffer_;
};

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Tunnel, direct TLS and the compression work in interleaved batches, so
// that load on the shared machine falls on all alike.
void BM_ManagementRequestThroughTheTunnel(benchmark::State& state) {
  if (!kSigpipeIgnored) state.SkipWithError("SIGPIPE");
  Tunnel tunnel;
  Direct direct;
  if (!tunnel.ok() || !direct.ok()) {
    state.SkipWithError("no connection");
    return;
  }
  const std::vector<std::uint8_t> request = requestInner();
  const std::vector<std::uint8_t> response = tunnel.Call(request);
  if (response.empty()) {
    state.SkipWithError("no answer through the tunnel");
    return;
  }
  double tunnelSeconds = 0;
  double directSeconds = 0;
  double gzipSeconds = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBatchesPerIteration; ++b) {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatch; ++i)
        if (tunnel.Call(request).empty()) state.SkipWithError("a tunnel call failed");
      tunnelSeconds += seconds(start);
      start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatch; ++i)
        if (!direct.Call()) state.SkipWithError("a direct call failed");
      directSeconds += seconds(start);
      start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatch; ++i) {
        benchmark::DoNotOptimize(inflateFrame(deflateFrame(request)).data());
        benchmark::DoNotOptimize(inflateFrame(deflateFrame(response)).data());
      }
      gzipSeconds += seconds(start);
    }
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch * kBatchesPerIteration;
  const double ceiling = directSeconds + gzipSeconds;
  state.counters["tunnel_us"] = tunnelSeconds / calls * 1e6;
  state.counters["tls_serve_us"] = directSeconds / calls * 1e6;
  state.counters["gzip_us"] = gzipSeconds / calls * 1e6;
  state.counters["ceiling_us"] = ceiling / calls * 1e6;
  state.counters["ratio"] = tunnelSeconds / ceiling;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["goal_met"] = tunnelSeconds <= kGoalRatio * ceiling ? 1 : 0;
  state.SetLabel("pump driven directly; the tunnel loop's 20 ms sleep left out");
}
BENCHMARK(BM_ManagementRequestThroughTheTunnel)->Iterations(5)->Unit(benchmark::kMillisecond);

// One request at a time through the loop as the agent runs it: each is sent
// when the previous answer has come, so it meets the loop at any point of
// its sleep. The direct pump's time per request is printed beside it.
void BM_OneRequestThroughTheAgentsLoop(benchmark::State& state) {
  if (!kSigpipeIgnored) state.SkipWithError("SIGPIPE");
  Tunnel paced(kAgentLoopPause);
  Tunnel direct;
  if (!paced.ok() || !direct.ok()) {
    state.SkipWithError("no connection");
    return;
  }
  const std::vector<std::uint8_t> request = requestInner();
  std::vector<double> pacedSeconds;
  std::vector<double> directSeconds;
  for (auto _ : state) {
    for (int i = 0; i < kLoopRequests; ++i) {
      auto start = std::chrono::steady_clock::now();
      if (paced.Call(request).empty()) state.SkipWithError("a call through the loop failed");
      pacedSeconds.push_back(seconds(start));
      start = std::chrono::steady_clock::now();
      if (direct.Call(request).empty()) state.SkipWithError("a directly pumped call failed");
      directSeconds.push_back(seconds(start));
    }
  }
  auto median = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["loop_median_ms"] = median(pacedSeconds) * 1e3;
  state.counters["loop_max_ms"] = pacedSeconds.back() * 1e3;
  state.counters["pumped_median_ms"] = median(directSeconds) * 1e3;
  state.counters["loop_pause_ms"] = static_cast<double>(kAgentLoopPause.count());
}
BENCHMARK(BM_OneRequestThroughTheAgentsLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace zad_soap_bench

int main(int argc, char** argv) {
  // As the service's executable does, so that the allocator is not what is
  // measured.
  platform::PrepareProcessMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
