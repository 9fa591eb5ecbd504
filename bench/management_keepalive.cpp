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

#include "bare_scheduler.h"
#include "keepalive_client.h"
#include "management/schema/management_service.h"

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

using bench_support::BareScheduler;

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

using Client = bench_support::KeepAliveClient;

// Both services in each iteration, batches interleaved, so that load on the
// shared machine falls on both alike; the ratio is the goal's measure.
void BM_QuerySchedulerStateAgainstBareService(benchmark::State& state) {
  Server<ManagementScheduler> management([](ManagementScheduler& s) { vorm::ServeGuarded(s); });
  Server<BareScheduler> bare([](BareScheduler& s) { s.serve(); });
  Client toManagement(management.Port());
  Client toBare(bare.Port());
  const bench_support::PairedSeconds seconds =
      bench_support::InterleavedCalls(state, toManagement, toBare, kBatch, kBatchesPerIteration);
  const double managementSeconds = seconds.first;
  const double bareSeconds = seconds.second;
  const double calls = seconds.calls;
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
