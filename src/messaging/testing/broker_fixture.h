#pragma once

#include <zmq.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messaging/openssl_context.h"
#include "messaging/passthrough_protocol.h"
#include "messaging/testing/test_support.h"
#include "messaging/tls_identity.h"
#include "messaging/tls_protocol.h"
#include "messaging/zmq_broker_client.h"
#include "messaging/zmq_broker_service.h"
#include "messaging/zmq_message_pump.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/memory_stream.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/win/sockets.h"
#include "patterns/win/threadpool.h"

namespace tavro::test {

inline const TlsIdentity& SharedIdentity() {
  static const TlsIdentity identity = GenerateTlsIdentity("test broker");
  return identity;
}

// A request callback that records its one completion.
class RecordingCallback : public RequestCallbackInterface {
 public:
  void OnReply(const void* data, std::size_t size) override {
    waiter.Change([&] {
      ++completions;
      reply.assign(static_cast<const char*>(data), data == nullptr ? 0 : size);
      replied = true;
    });
  }
  void OnRequestError(const VI18NError& e) override {
    waiter.Change([&] {
      ++completions;
      error = e.GetMessage() ? e.GetMessage()->GetNumber() : -1;
      if (e.GetMessage()) errorMessage = *e.GetMessage();
    });
  }
  bool Wait() {
    return waiter.WaitFor([&] { return completions > 0; });
  }
  Waiter waiter;
  int completions = 0;
  bool replied = false;
  std::string reply;
  int error = 0;
  I18NMessage::Message errorMessage;
};

// Echoes requests with a prefix; records notifications; throws on "throw".
class EchoService : public MessageHandlerInterface {
 public:
  std::shared_ptr<MessageInterface> OnRequest(const std::string& sender, const void* data,
                                              std::size_t size) override {
    const std::string text(static_cast<const char*>(data), data == nullptr ? 0 : size);
    if (text == "throw") throw std::runtime_error("handler failed");
    waiter.Change([&] {
      lastSender_ = sender;
      ++served;
    });
    const std::string reply = "echo:" + text;
    return std::make_shared<VectorMessage>(reply.data(), reply.size());
  }
  void OnNotify(const std::string& sender, const void* data, std::size_t size) override {
    waiter.Change([&] {
      notifications.push_back(sender + ":" + std::string(static_cast<const char*>(data), size));
    });
  }
  // Requests arrive on the broker's threads.
  std::string LastSender() {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    return lastSender_;
  }
  Waiter waiter;
  std::vector<std::string> notifications;
  int served = 0;  // requests answered

 private:
  std::string lastSender_;
};

// Records what the broker service reports.
class RecordingObserver : public BrokerServiceObserverInterface {
 public:
  void OnClientConnected(BrokerServiceInterface&, const std::string& id,
                         const std::string& address) override {
    waiter.Change([&] { events.push_back("connected " + id + " " + address); });
  }
  void OnClientDisconnected(BrokerServiceInterface&, const std::string& id,
                            const std::string& address) override {
    waiter.Change([&] { events.push_back("disconnected " + id + " " + address); });
  }
  void OnServicePublished(BrokerServiceInterface&, const std::string& id,
                          const std::string& service) override {
    waiter.Change([&] { events.push_back("published " + id + " " + service); });
  }
  bool WaitFor(const std::string& event) {
    return waiter.WaitFor([&] {
      for (auto& e : events) {
        if (e == event) return true;
      }
      return false;
    });
  }
  std::size_t Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    std::size_t n = 0;
    for (auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  Waiter waiter;
  std::vector<std::string> events;
};

// A broker service, its pump and clients in one process, as the executable
// builds them (TLS for TCP clients, passthrough in process).
class BrokerFixture {
 public:
  ZMQContext context;
  RecordingStrategy strategy;
  patterns::win::Threadpool pool{strategy};
  patterns::JSONI18NMessageSerializer serializer;
  RecordingXLog xlog;
  RecordingTrace trace;
  patterns::win::Sockets sockets;
  OpenSSLContext clientTls;
  OpenSSLContext serverTls{
      SharedIdentity().certificatePem.data(), SharedIdentity().certificatePem.size(),
      SharedIdentity().privateKeyPem.data(), SharedIdentity().privateKeyPem.size()};
  std::shared_ptr<ZMQMessagePump> pump;
  std::shared_ptr<ZMQBrokerService> broker;
  std::vector<std::shared_ptr<ZMQBrokerClient>> clients;
  std::string localIdentity = "__COORDINATOR";
  std::string localEndpoint;
  std::shared_ptr<RecordingObserver> observer;

  // Changes the broker's configuration before it starts (shorter limits).
  std::function<void(BrokerServiceConfiguration&)> configure;

  explicit BrokerFixture(int port = 0,
                         std::function<void(BrokerServiceConfiguration&)> configure_ = {})
      : configure(std::move(configure_)) {
    pump = MakeOwned<ZMQMessagePump>([&](TestLifetime& lifetime) {
      return std::make_unique<ZMQMessagePump>(context, pool, lifetime, strategy,
                                              &patterns::win::NewGuidString, &trace);
    });
    pump->Start();
    broker = MakeBroker(port);
    observer = std::make_shared<RecordingObserver>();
    broker->Attach(observer);
  }

  ~BrokerFixture() {
    clients.clear();
    if (broker) broker->Stop();
    pump->Stop();
    pool.Shutdown();
  }

  std::shared_ptr<ZMQBrokerService> MakeBroker(int port) {
    BrokerServiceConfiguration configuration;
    configuration.address = "127.0.0.1";
    configuration.port = port;
    if (configure) configure(configuration);
    auto service = MakeOwned<ZMQBrokerService>([&](TestLifetime& lifetime) {
      return std::make_unique<ZMQBrokerService>(
          context, *pump, lifetime, pool, serializer, xlog, trace, sockets,
          [this](const std::string& endpoint) -> std::shared_ptr<BrokerInterface> {
            localEndpoint = endpoint;
            return Client(localIdentity, endpoint, false);
          },
          [this]() -> std::shared_ptr<MessageProtocolInterface> {
            return std::make_shared<TLSProtocol>(serverTls, xlog, trace);
          },
          &patterns::win::NewGuidString, configuration);
    });
    service->Start();
    return service;
  }

  std::string TcpEndpoint() const {
    return "tcp://127.0.0.1:" + std::to_string(broker->BoundPort());
  }
  // An in-process client with the given identity.
  std::shared_ptr<ZMQBrokerClient> Local(const std::string& identity) {
    localIdentity = identity;
    return std::static_pointer_cast<ZMQBrokerClient>(broker->CreateLocalConnection());
  }

  // A client over TCP with TLS (tls) or over the given endpoint in clear.
  std::shared_ptr<ZMQBrokerClient> Client(const std::string& identity, const std::string& endpoint,
                                          bool tls, const std::string& systemUUID = "") {
    ProtocolFactory factory;
    if (tls) {
      factory = [this] { return std::make_shared<TLSProtocol>(clientTls, xlog, trace); };
    } else {
      factory = [] { return std::make_shared<PassthroughProtocol>(); };
    }
    auto client = MakeOwned<ZMQBrokerClient>([&](TestLifetime& lifetime) {
      return std::make_unique<ZMQBrokerClient>(context, *pump, lifetime, pool, serializer, xlog,
                                               trace, factory, &patterns::win::NewGuidString,
                                               identity, systemUUID, endpoint, 0x0806, 0x0806);
    });
    clients.push_back(client);
    return client;
  }

  std::shared_ptr<ZMQBrokerClient> TlsClient(const std::string& identity,
                                             const std::string& systemUUID = "") {
    return Client(identity, TcpEndpoint(), true, systemUUID);
  }
};

}  // namespace tavro::test
