// A cheap management operation (QuerySchedulerState) over the older agent's
// own "SSL_LOCAL" direct-console listener (TLS, HTTP keep-alive), against the
// ceiling: the bare service that soapcpp2 generates from a one-operation
// header (bench/bare_scheduler.gsoap), served over the same TLS (the agent's
// "server.pem", TLS 1.2 or later) and keep-alive, in the same run. Goal: the
// agent's listener takes at most 1.25x the ceiling's time per call.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bare_scheduler.h"
#include "keepalive_client.h"
#include "legacy/agent.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "management/schema/management_service.h"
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

// The bare service over TLS on 127.0.0.1, port 0, one connection at a time.
class BareTlsServer {
 public:
  explicit BareTlsServer(const std::string& serverPem) {
    if (soap_ssl_server_context(&service_, SOAP_SSL_NO_AUTHENTICATION, serverPem.c_str(), nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr) != SOAP_OK ||
        SSL_CTX_set_min_proto_version(service_.ctx, TLS1_2_VERSION) != 1)
      std::abort();
    service_.bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(service_.bind("127.0.0.1", 0, 16))) std::abort();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(service_.master, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        if (!soap_valid_socket(service_.accept())) continue;
        if (soap_ssl_accept(&service_) == SOAP_OK) service_.serve();
        service_.destroy();
        soap_closesock(&service_);
      }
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

void BM_QuerySchedulerStateOverTheAgentsListener(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("legacy-listener-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    BenchAgent agent(folder.string());
    if (!agent.createAgentConfig()) std::abort();
    agent.configuration().useDirectConsole = true;
    agent.configuration().directConsoles.front().port = 0;
    agent.configuration().directConsoles.front().listenerModeCode = DirectConsoleMode::SSL_LOCAL;
    agent.connect();
    while (agent.ListeningPorts().empty()) std::this_thread::yield();
    const int agentPort = agent.ListeningPorts().begin()->second;
    BareTlsServer bare((folder / "server.pem").string());
    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls, SSL_VERIFY_NONE, nullptr);
    {
      bench_support::KeepAliveClient toAgent(agentPort, tls);
      bench_support::KeepAliveClient toBare(bare.Port(), tls);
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
    SSL_CTX_free(tls);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_QuerySchedulerStateOverTheAgentsListener)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace listener_bench

BENCHMARK_MAIN();
