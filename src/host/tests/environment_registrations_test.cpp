// The composition of the environment operations: a channel made by the
// older agent's factory reaches the requests over the registered hosts, and
// the broker's environment observer is the environment updater.

#include "host/environment_registrations.h"

#include <gtest/gtest.h>

#include <memory>

#include "coordinator/channels/soap_ui_channel.h"
#include "host/registrations.h"
#include "host/tests/run_folder.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"
#include "soapH.h"

namespace environment_registrations_test {

namespace key = agent::key;
namespace coordinator = agent::coordinator;

TEST(EnvironmentRegistrations, ChannelsReachTheRequestsAndTheBrokerTheUpdater) {
  if (!agent::testing::InRunFolder()) {
    agent::testing::RunFolder run;
    EXPECT_EQ(run.RunCurrentTest(), 0) << "the test failed in its run folder";
    return;
  }
  patterns::InjectionContainer container;
  patterns::InMemoryPropertySet network;
  patterns::WriteInteger(network, "Port", agent::testing::FreeLoopbackPort());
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
