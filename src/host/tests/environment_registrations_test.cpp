// The composition of the environment operations: a channel made by the
// older agent's factory reaches the requests over the registered hosts, and
// the broker's environment observer is the environment updater.

#include "host/environment_registrations.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "coordinator/channels/soap_ui_channel.h"
#include "host/registrations.h"
#include "host/tests/run_folder.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"
#include "soapH.h"

namespace environment_registrations_test {

namespace key = agent::key;
namespace coordinator = agent::coordinator;

std::int32_t FreeBrokerPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

TEST(EnvironmentRegistrations, ChannelsReachTheRequestsAndTheBrokerTheUpdater) {
  if (!agent::testing::InRunFolder()) {
    agent::testing::RunFolder run;
    EXPECT_EQ(run.RunCurrentTest(), 0) << "the test failed in its run folder";
    return;
  }
  patterns::InjectionContainer container;
  patterns::InMemoryPropertySet network;
  patterns::WriteInteger(network, "Port", FreeBrokerPort());
  container.Resolve<patterns::ConfigurationInterface, key::kWatchedConfiguration>()->WriteSection(
      "Network", network);

  auto observer =
      container.Resolve<tavro::BrokerServiceObserverInterface, key::kEnvironmentUpdaterObserver>();
  EXPECT_EQ(observer.get(), static_cast<tavro::BrokerServiceObserverInterface*>(
                                container.Resolve<coordinator::EnvironmentUpdater>().get()));

  auto legacy = container.Resolve<coordinator::LegacyAgentInterface>();
  std::shared_ptr<ZAD::VormSoapObjectWrapper> made = legacy->getAgent().CreateVormSoapObjectWrapper(
      ZAD::ZadConnection, DirectConsoleMode::SSL_LOCAL);
  auto& channel = dynamic_cast<coordinator::SoapUIChannel&>(*made);
  vorm__getEnvironmentListResponse list;
  channel.getEnvironmentList(list);
  EXPECT_EQ(list.result.status, 0);
  EXPECT_TRUE(list.environments.empty());
  vorm__getEnvironmentResponse unknown;
  channel.getEnvironment("hv1", unknown);
  EXPECT_EQ(unknown.result.status, -1000);
}

}  // namespace environment_registrations_test
