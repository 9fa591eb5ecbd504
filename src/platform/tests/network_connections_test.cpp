#include "platform/network_connections.h"

#include <gtest/gtest.h>

#include "platform/system_tables.h"

namespace {

class NetworkConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDriveTable({{'C', "/", platform::DriveKind::Fixed, ""},
                             {'Y', "", platform::DriveKind::Remote, "\\\\nas\\a"},
                             {'Z', "", platform::DriveKind::Remote, "\\\\nas\\b"}});
    platform::SetShareTable({{"nas", "a", "/tmp", platform::kShareTypeDisk, "", ""},
                             {"nas", "b", "/tmp", platform::kShareTypeDisk, "op", "pw"}});
  }
  void TearDown() override {
    platform::ResetConnections();
    platform::SetDriveTable({});
    platform::SetShareTable({});
  }
};

TEST_F(NetworkConnectionsTest, RememberedDrivesComeFromTheDriveTable) {
  const auto remembered = platform::RememberedConnections();
  ASSERT_EQ(remembered.size(), 2u);
  EXPECT_EQ(remembered[0].localName, "Y:");
  EXPECT_EQ(remembered[1].remoteName, "\\\\nas\\b");
  std::string remote;
  EXPECT_EQ(platform::GetConnection("y:", &remote), platform::kWin32ConnectionUnavailable);
  EXPECT_EQ(platform::GetConnection("C:", &remote), platform::kWin32NotConnected);
}

TEST_F(NetworkConnectionsTest, ConnectionsAreCheckedMadeOnceAndCancelled) {
  const struct {
    const char* local;
    const char* remote;
    const char* user;
    const char* password;
    uint32_t result;
  } cases[] = {
      {"Y:", "\\\\nas\\a", "", "", platform::kWin32Success},
      {"y:", "\\\\nas\\a", "", "", platform::kWin32AlreadyAssigned},
      {"Z:", "\\\\nas\\b", "op", "bad", platform::kWin32InvalidPassword},
      {"Z:", "\\\\nas\\missing", "", "", platform::kWin32BadNetName},
      {"", "\\\\nas\\b\\dir", "x\\op", "pw", platform::kWin32Success},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::AddConnection(c.local, c.remote, c.user, c.password), c.result) << c.local;
  std::string remote;
  EXPECT_EQ(platform::GetConnection("Y:", &remote), platform::kWin32Success);
  EXPECT_EQ(remote, "\\\\nas\\a");
  EXPECT_EQ(platform::CurrentConnections().size(), 2u);

  // A remote name cancels only a connection without a local name.
  EXPECT_EQ(platform::CancelConnection("\\\\nas\\a"), platform::kWin32NotConnected);
  EXPECT_EQ(platform::CancelConnection("\\\\NAS\\b\\dir"), platform::kWin32Success);
  EXPECT_EQ(platform::CancelConnection("y:"), platform::kWin32Success);
  EXPECT_EQ(platform::CancelConnection("Y:"), platform::kWin32NotConnected);
  EXPECT_TRUE(platform::CurrentConnections().empty());
}

}  // namespace
