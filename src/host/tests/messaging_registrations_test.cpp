#include "host/messaging_registrations.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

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

}  // namespace
}  // namespace agent
