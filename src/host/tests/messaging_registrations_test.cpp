#include "host/messaging_registrations.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/registrations.h"
#include "host/tests/run_folder.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"
#include "patterns/win/new_guid_string.h"

namespace agent::messaging_registrations_test {

// A worker's end of a TCP connection to the broker service: a broker client
// that speaks TLS, built from the container's messaging parts.
inline constexpr int kTlsPeer = 1000;

}  // namespace agent::messaging_registrations_test

namespace patterns {

template <>
struct Fixture<tavro::BrokerInterface, agent::messaging_registrations_test::kTlsPeer>
    : FactoryMethodInstance, agent::BrokerParts {
  tavro::OpenSSLContext tls;
  tavro::ZMQBrokerClient client;
  explicit Fixture(const std::string& endpoint)
      : client(
            *context, *pump, lifetime, *threadpool, serializer, *writer, *trace,
            [this] { return std::make_shared<tavro::TLSProtocol>(tls, *writer, *trace); },
            &win::NewGuidString, "tls-peer", "", endpoint, 0x0806, 0x0806) {}
  tavro::BrokerInterface& Instance() { return client; }
};

}  // namespace patterns

namespace agent::messaging_registrations_test {
namespace {

// A port no one listens on now, on every address as the broker binds: the
// settings take no port 0, and the agent's own 5444 may be taken by a
// running agent.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  const bool bound = probe >= 0 &&
                     ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (probe >= 0) ::close(probe);
  return bound ? ntohs(address.sin_port) : -1;
}

TEST(BrokerConfigurationTest, FollowsTheNetworkSection) {
  const NetworkSection defaults;
  const tavro::BrokerServiceConfiguration fromDefaults = BrokerConfiguration(defaults);
  EXPECT_EQ(fromDefaults.address, "");
  EXPECT_EQ(fromDefaults.port, 5444);
  EXPECT_EQ(fromDefaults.clientTimeout, 7500);
  EXPECT_EQ(fromDefaults.minimumVersion, 0x0806);
  EXPECT_EQ(fromDefaults.maximumVersion, 0x0806);
  EXPECT_EQ(fromDefaults.handshakeTimeout, 20000);
  EXPECT_EQ(fromDefaults.clientBacklogLimit, 16 << 20);

  NetworkSection network;
  network.port = 6000;
  network.heartbeatMonitorIntervalInSeconds = 1;
  network.minimumClientVersion = 0x0703;
  network.handshakeTimeoutInSeconds = 3;
  network.clientBacklogLimitInMB = 4096;
  const tavro::BrokerServiceConfiguration configured = BrokerConfiguration(network);
  EXPECT_EQ(configured.handshakeTimeout, 3000);
  EXPECT_EQ(configured.clientBacklogLimit, std::int64_t{4096} << 20);
  EXPECT_EQ(configured.port, 6000);
  EXPECT_EQ(configured.clientTimeout, 1500);
  EXPECT_EQ(configured.minimumVersion, 0x0703);
}

// Records "<client> <service>" for each publication the broker service sees.
class Publications : public tavro::BrokerServiceObserverInterface {
 public:
  void OnClientConnected(tavro::BrokerServiceInterface&, const std::string&,
                         const std::string&) override {}
  void OnClientDisconnected(tavro::BrokerServiceInterface&, const std::string&,
                            const std::string&) override {}
  void OnServicePublished(tavro::BrokerServiceInterface&, const std::string& clientId,
                          const std::string& service) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(clientId + " " + service);
    changed_.notify_all();
  }
  bool WaitFor(const std::string& publication) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const std::string& s : seen_) {
        if (s == publication) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

class UnusedService : public tavro::MessageHandlerInterface {
 public:
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string&, const void*,
                                                     std::size_t) override {
    throw std::logic_error("no request is sent");
  }
  void OnNotify(const std::string&, const void*, std::size_t) override {}
};

// The service is started while the container builds it, and each TCP hello
// makes a TLS protocol under the service's client lock: that must not need
// the container (ThreadSanitizer reports the two locks' orders otherwise).
TEST(MessagingRegistrations, ATlsPeerOverTcpGetsThroughToTheService) {
  if (!testing::InRunFolder()) {
    testing::RunFolder run;
    EXPECT_EQ(run.RunCurrentTest(), 0) << "the test failed in its run folder";
    return;
  }
  patterns::InjectionContainer container;
  const int free = FreePort();
  ASSERT_GT(free, 0);
  patterns::InMemoryPropertySet network;
  patterns::WriteInteger(network, "Port", free);
  container.Resolve<patterns::ConfigurationInterface, key::kWatchedConfiguration>()->WriteSection(
      "Network", network);
  auto service = container.Resolve<tavro::BrokerServiceInterface>();
  container.Resolve<tavro::ZMQMessagePumpInterface>()->Start();
  auto publications = std::make_shared<Publications>();
  service->Attach(publications);
  const int port = dynamic_cast<tavro::ZMQBrokerService&>(*service).BoundPort();
  ASSERT_EQ(port, free);

  auto peer = patterns::FactoryMethod<tavro::BrokerInterface, kTlsPeer>(container)(
      "tcp://127.0.0.1:" + std::to_string(port));
  auto handler = std::make_shared<UnusedService>();
  peer->PublishService("Probe", handler, 1);
  EXPECT_TRUE(publications->WaitFor("tls-peer Probe"));
}

}  // namespace
}  // namespace agent::messaging_registrations_test
