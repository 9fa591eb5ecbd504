// A cheap management operation (QuerySchedulerState: empty request, small
// response) through the generated management service over HTTP keep-alive,
// against a bare service that soapcpp2 generates from a one-operation header
// (bench/bare_scheduler.gsoap) on the same runtime, in the same run. Goal: the
// management service serves at least 0.8x the bare service's requests.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "barebare_schedulerService.h"
#include "management/schema/management_service.h"

// The generated handler is virtual but not pure here, as for the management
// service: its base answers that nothing is implemented.
namespace bare {
int bare_schedulerService::QuerySchedulerState(bare__QuerySchedulerStateResponse&) {
  return SOAP_NO_METHOD;
}
}  // namespace bare

namespace keepalive_bench {

constexpr double kGoalRatio = 0.8;
constexpr int kBatch = 50;
constexpr int kBatchesPerIteration = 20;

class ManagementScheduler : public pelmar_managementService {
 public:
  ManagementScheduler() { vorm::SetupManagementContext(this); }
  int QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) override {
    response.state = "active";
    return SOAP_OK;
  }
};

class BareScheduler : public bare::bare_schedulerService {
 public:
  BareScheduler() {
    // The management context's modes and connection limit, nothing else.
    soap_imode(this, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
    soap_omode(this, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
    max_keep_alive = vorm::kManagementRequestsPerConnection - 1;
  }
  int QuerySchedulerState(bare::bare__QuerySchedulerStateResponse& response) override {
    response.state = "active";
    return SOAP_OK;
  }
};

// Serves one service object on 127.0.0.1, port 0, on its own thread.
template <class Service>
class Server {
 public:
  template <class Serve>
  explicit Server(Serve serve) {
    service_.bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(service_.bind("127.0.0.1", 0, 16))) std::abort();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(service_.master, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, serve] {
      while (!stopping_) {
        if (!soap_valid_socket(service_.accept())) continue;
        serve(service_);
        service_.destroy();
      }
    });
  }
  ~Server() {
    stopping_ = true;
    ::shutdown(service_.master, SHUT_RDWR);
    thread_.join();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  int Port() const { return port_; }

 private:
  Service service_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// An HTTP/1.1 client that keeps its connection until the server closes it.
class Client {
 public:
  explicit Client(int port) : port_(port) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:vorm=\"urn:pelmar-management\"><SOAP-ENV:Body><vorm:QuerySchedulerState/>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    request_ =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
        "SOAPAction: \"urn:pelmar-management/QuerySchedulerState\"\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One round trip; false when the answer is not the operation's response.
  bool Call() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !Connect()) return false;
      if (::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request_.size())) {
        bool closeAfter = false;
        if (ReadResponse(&closeAfter)) {
          if (closeAfter) Close();
          return answer_.find("QuerySchedulerStateResponse") != std::string::npos &&
                 answer_.find(">active<") != std::string::npos;
        }
      }
      Close();  // the server closed an idle connection: once more on a new one
    }
    return false;
  }
  int Connections() const { return connections_; }

 private:
  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Close();
      return false;
    }
    ++connections_;
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }
  bool ReadResponse(bool* closeAfter) {
    size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Receive()) return false;
    std::string header = buffer_.substr(0, headerEnd);
    std::transform(header.begin(), header.end(), header.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const size_t at = header.find("content-length:");
    if (at == std::string::npos) return false;
    const size_t length = std::strtoul(header.c_str() + at + 15, nullptr, 10);
    *closeAfter = header.find("connection: close") != std::string::npos;
    while (buffer_.size() < headerEnd + 4 + length)
      if (!Receive()) return false;
    answer_.assign(buffer_, headerEnd + 4, length);
    buffer_.erase(0, headerEnd + 4 + length);
    return true;
  }
  bool Receive() {
    char chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int port_;
  int fd_ = -1;
  int connections_ = 0;
  std::string request_;
  std::string buffer_;
  std::string answer_;
};

double Batch(Client& client, benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBatch; ++i)
    if (!client.Call()) state.SkipWithError("a call failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both services in each iteration, batches interleaved, so that load on the
// shared machine falls on both alike; the ratio is the goal's measure.
void BM_QuerySchedulerStateAgainstBareService(benchmark::State& state) {
  Server<ManagementScheduler> management([](ManagementScheduler& s) { vorm::ServeGuarded(s); });
  Server<BareScheduler> bare([](BareScheduler& s) { s.serve(); });
  Client toManagement(management.Port());
  Client toBare(bare.Port());
  double managementSeconds = 0;
  double bareSeconds = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBatchesPerIteration; ++b) {
      managementSeconds += Batch(toManagement, state);
      bareSeconds += Batch(toBare, state);
    }
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch * kBatchesPerIteration;
  state.counters["management_us"] = managementSeconds / calls * 1e6;
  state.counters["bare_us"] = bareSeconds / calls * 1e6;
  state.counters["throughput_ratio"] = bareSeconds / managementSeconds;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["goal_met"] = bareSeconds >= kGoalRatio * managementSeconds ? 1 : 0;
  state.counters["connections"] = toManagement.Connections() + toBare.Connections();
}
BENCHMARK(BM_QuerySchedulerStateAgainstBareService)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace keepalive_bench

BENCHMARK_MAIN();
