// Request/reply through the broker over TLS against a raw libzmq
// DEALER-ROUTER echo over TCP without TLS (the baseline), one request at a
// time (latency) and with many in flight (throughput).

#include <benchmark/benchmark.h>
#include <zmq.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "messaging/openssl_context.h"
#include "messaging/tests/test_support.h"
#include "messaging/tls_identity.h"
#include "messaging/tls_protocol.h"
#include "messaging/zmq_broker_client.h"
#include "messaging/zmq_broker_service.h"
#include "messaging/zmq_message_pump.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/win/sockets.h"
#include "patterns/win/threadpool.h"

namespace {

constexpr int kWindow = 64;
const std::string kPayload(256, 'p');

// ROUTER echo on its own thread; the DEALER side is driven by the benchmark.
class RawEcho {
 public:
  RawEcho() : context_(zmq_ctx_new()), router_(zmq_socket(context_, ZMQ_ROUTER)) {
    zmq_bind(router_, "tcp://127.0.0.1:*");
    char endpoint[256];
    size_t length = sizeof endpoint;
    zmq_getsockopt(router_, ZMQ_LAST_ENDPOINT, endpoint, &length);
    dealer_ = zmq_socket(context_, ZMQ_DEALER);
    zmq_connect(dealer_, endpoint);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawEcho() {
    zmq_close(dealer_);
    zmq_ctx_shutdown(context_);
    thread_.join();
    zmq_ctx_term(context_);
  }
  void Send() { zmq_send(dealer_, kPayload.data(), kPayload.size(), 0); }
  void Receive() {
    char buffer[512];
    zmq_recv(dealer_, buffer, sizeof buffer, 0);
  }

 private:
  void Serve() {
    for (;;) {
      zmq_msg_t identity, body;
      zmq_msg_init(&identity);
      zmq_msg_init(&body);
      if (zmq_msg_recv(&identity, router_, 0) < 0 || zmq_msg_recv(&body, router_, 0) < 0) break;
      zmq_msg_send(&identity, router_, ZMQ_SNDMORE);
      zmq_msg_send(&body, router_, 0);
    }
    zmq_close(router_);
  }
  void* context_;
  void* router_;
  void* dealer_ = nullptr;
  std::thread thread_;
};

class Echo : public tavro::MessageHandlerInterface {
 public:
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string&, const void* data, size_t size) override {
    return std::make_shared<tavro::VectorMessage>(data, size);
  }
  void OnNotify(const std::string&, const void*, size_t) override {}
};

// Counts completions; Wait blocks until a given number have arrived.
class Completions : public tavro::RequestCallbackInterface {
 public:
  void OnReply(const void*, size_t) override { Done(); }
  void OnRequestError(const VI18NError&) override { Done(); }
  void WaitFor(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return done_ >= count; });
  }

 private:
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  long done_ = 0;
};

// The broker with two TLS clients over TCP: one serves "Echo".
class BrokerEcho {
 public:
  BrokerEcho() {
    pump_ = tavro::test::MakeOwned<tavro::ZMQMessagePump>([&](tavro::test::TestLifetime& lifetime) {
      return std::make_unique<tavro::ZMQMessagePump>(context_, pool_, lifetime, strategy_,
                                                     &patterns::win::NewGuidString);
    });
    pump_->Start();
    tavro::BrokerServiceConfiguration configuration;
    configuration.address = "127.0.0.1";
    configuration.port = 0;
    broker_ = tavro::test::MakeOwned<tavro::ZMQBrokerService>([&](tavro::test::TestLifetime& lifetime) {
      return std::make_unique<tavro::ZMQBrokerService>(
          context_, *pump_, lifetime, pool_, serializer_, xlog_, trace_, sockets_, nullptr,
          [this] { return std::make_shared<tavro::TLSProtocol>(serverTls_, xlog_, trace_); },
          &patterns::win::NewGuidString, configuration);
    });
    broker_->Start();
    worker_ = Client("worker");
    requester_ = Client("requester");
    worker_->PublishService("Echo", echo_, 64);
    // Until the publication has arrived, requests come back as errors.
    for (;;) {
      auto probe = std::make_shared<ReplyProbe>();
      requester_->RequestAsync("worker", "Echo", "x", 1, probe);
      if (probe->Wait()) break;
    }
  }
  ~BrokerEcho() {
    requester_.reset();
    worker_.reset();
    broker_->Stop();
    pump_->Stop();
    pool_.Shutdown();
  }
  void Send(const std::shared_ptr<Completions>& completions) {
    requester_->RequestAsync("worker", "Echo", kPayload.data(), kPayload.size(), completions);
  }

 private:
  struct ReplyProbe : tavro::RequestCallbackInterface {
    std::promise<bool> replied;
    void OnReply(const void*, size_t) override { replied.set_value(true); }
    void OnRequestError(const VI18NError&) override { replied.set_value(false); }
    bool Wait() { return replied.get_future().get(); }
  };

  std::shared_ptr<tavro::ZMQBrokerClient> Client(const std::string& identity) {
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(broker_->BoundPort());
    return tavro::test::MakeOwned<tavro::ZMQBrokerClient>([&](tavro::test::TestLifetime& lifetime) {
      return std::make_unique<tavro::ZMQBrokerClient>(
          context_, *pump_, lifetime, pool_, serializer_, xlog_, trace_,
          [this] { return std::make_shared<tavro::TLSProtocol>(clientTls_, xlog_, trace_); },
          &patterns::win::NewGuidString, identity, "", endpoint, 0x0806, 0x0806);
    });
  }

  tavro::ZMQContext context_;
  tavro::test::RecordingStrategy strategy_;
  patterns::win::Threadpool pool_{strategy_};
  patterns::JSONI18NMessageSerializer serializer_;
  patterns::NullXLogWriter xlog_;
  patterns::NullTraceWriter trace_;
  patterns::win::Sockets sockets_;
  tavro::TlsIdentity identity_ = tavro::GenerateTlsIdentity("bench broker");
  tavro::OpenSSLContext clientTls_;
  tavro::OpenSSLContext serverTls_{identity_.certificatePem.data(), identity_.certificatePem.size(),
                                   identity_.privateKeyPem.data(), identity_.privateKeyPem.size()};
  std::shared_ptr<tavro::ZMQMessagePump> pump_;
  std::shared_ptr<tavro::ZMQBrokerService> broker_;
  std::shared_ptr<Echo> echo_ = std::make_shared<Echo>();
  std::shared_ptr<tavro::ZMQBrokerClient> worker_;
  std::shared_ptr<tavro::ZMQBrokerClient> requester_;
};

void BM_RawEchoLatency(benchmark::State& state) {
  RawEcho echo;
  for (auto _ : state) {
    echo.Send();
    echo.Receive();
  }
}
BENCHMARK(BM_RawEchoLatency)->UseRealTime();

void BM_BrokerTlsLatency(benchmark::State& state) {
  BrokerEcho echo;
  long sent = 0;
  auto completions = std::make_shared<Completions>();
  for (auto _ : state) {
    echo.Send(completions);
    completions->WaitFor(++sent);
  }
}
BENCHMARK(BM_BrokerTlsLatency)->UseRealTime();

void BM_RawEchoThroughput(benchmark::State& state) {
  RawEcho echo;
  for (auto _ : state) {
    for (int i = 0; i < kWindow; ++i) echo.Send();
    for (int i = 0; i < kWindow; ++i) echo.Receive();
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
}
BENCHMARK(BM_RawEchoThroughput)->UseRealTime();

void BM_BrokerTlsThroughput(benchmark::State& state) {
  BrokerEcho echo;
  long sent = 0;
  auto completions = std::make_shared<Completions>();
  for (auto _ : state) {
    for (int i = 0; i < kWindow; ++i) echo.Send(completions);
    sent += kWindow;
    completions->WaitFor(sent);
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
}
BENCHMARK(BM_BrokerTlsThroughput)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
