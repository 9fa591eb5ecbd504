#include "agent/browse/device_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/testing/virtual_server_table.h"
#include "disk/tape_device.h"
#include "platform/tape_drive.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace browse_devices_test {

using vorm::browse::DeviceManager;

// An agent that serves the named virtual server, or the host when empty.
class AgentOf : public vorm::AgentInfo {
 public:
  AgentOf(const std::string& folder, std::string virtualServer)
      : vorm::AgentInfo(folder), virtualServer_(std::move(virtualServer)) {}
  bool getParentFacts(vorm::ParentAgentFacts& facts) const override {
    if (virtualServer_.empty()) return false;
    facts.kind = 1;
    facts.virtualServerName = virtualServer_;
    return true;
  }

 private:
  std::string virtualServer_;
};

struct Case {
  const char* name;
  bool virtualServer;
  std::vector<int32_t> kinds;
  // "name|description|type" per entry.
  std::vector<std::string> entries;
  int status;      // when nothing is raised
  int raised = 0;  // the PelmarException's code, 0 for none
};

class DeviceManagerTest : public ::testing::TestWithParam<Case> {
 protected:
  DeviceManagerTest()
      : tables_({{'C', folder_.path(), platform::DriveKind::Fixed, ""},
                 {'D', folder_.path(), platform::DriveKind::Optical, ""}},
                {}, {}),
        servers_({{"VS1", "10.0.0.9", "node1", {"F", "G"}}}) {
    platform::SimulatedTapeSpec tape;
    tape.deviceName = "Tape0";
    tape.identifier = "SIM DRIVE 0";
    platform::SetTapeLibrary(std::make_shared<platform::SimulatedTapeLibrary>(
        std::vector<platform::SimulatedTapeSpec>{tape}));
  }
  ~DeviceManagerTest() override {
    platform::SetTapeLibrary(std::make_shared<platform::SimulatedTapeLibrary>(
        std::vector<platform::SimulatedTapeSpec>{}));
    disk::getTapeDeviceEntry(0, nullptr);
    platform::SetTapeLibrary(nullptr);
  }

  platform::testing::TempFolder folder_;
  platform::testing::ScopedSystemTables tables_;
  vorm::process_testing::ScopedVirtualServers servers_;
  // The entries belong to no context: the test owns them.
  struct soap* const soap_ = nullptr;
};

TEST_P(DeviceManagerTest, ListsTheRequestedKinds) {
  const Case& c = GetParam();
  AgentOf agent(folder_.path(), c.virtualServer ? "VS1" : "");
  DeviceManager manager(soap_, agent);
  std::vector<agentdata__DeviceInfo> out;
  int status = 0;
  int raised = 0;
  try {
    status = manager.list(c.kinds, out);
  } catch (const vorm::PelmarException& error) {
    raised = error.code;
  }
  std::vector<std::string> entries;
  for (const agentdata__DeviceInfo& info : out)
    entries.push_back(info.name + "|" + info.description + "|" + info.type);
  EXPECT_EQ(entries, c.entries);
  EXPECT_EQ(raised, c.raised);
  if (c.raised == 0) {
    EXPECT_EQ(status, c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DeviceManagerTest,
    ::testing::Values(
        Case{"fixed", false, {1}, {"C:\\||FIXED_DISK"}, 0},
        Case{"optical", false, {6}, {"D:\\||OPTICAL_MEDIA"}, 0},
        Case{"remote_without_credentials", false, {2}, {}, 0, -353},
        Case{"unknown_kind_after_fixed", false, {1, 9}, {"C:\\||FIXED_DISK"}, -351},
        Case{"tapes", false, {5}, {"Tape0:|SIM DRIVE 0|TAPE"}, 0},
        Case{"cluster_disks",
             true,
             {3},
             {"F:\\|cluster shared drive|CLUSTER_DISK", "G:\\|cluster shared drive|CLUSTER_DISK"},
             0},
        Case{"virtual_server_remote", true, {2}, {}, 0, -353},
        Case{"virtual_server_twice",
             true,
             {1, 3},
             {"F:\\|cluster shared drive|CLUSTER_DISK", "G:\\|cluster shared drive|CLUSTER_DISK",
              "F:\\|cluster shared drive|CLUSTER_DISK", "G:\\|cluster shared drive|CLUSTER_DISK"},
             0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With system-account credentials the refused impersonation of this
// platform does not stop the list: a virtual server answers its warning, the
// host its (here: no) network drives.
TEST_F(DeviceManagerTest, RemoteDrivesWithCredentialsListWithoutImpersonation) {
  agentdata__Credentials credentials;
  credentials.methodCode = 0;
  credentials.consumerCode = 0;
  credentials.username = "backup";
  credentials.password = "secret";
  for (const bool virtualServer : {true, false}) {
    AgentOf agent(folder_.path(), virtualServer ? "VS1" : "");
    DeviceManager manager(soap_, agent);
    manager.Credentials(credentials);
    std::vector<agentdata__DeviceInfo> out;
    EXPECT_EQ(manager.list({2}, out), virtualServer ? 350 : 0);
    EXPECT_TRUE(out.empty());
  }
  // Credentials for another consumer do not serve remote drives.
  credentials.consumerCode = 3;
  AgentOf agent(folder_.path(), "");
  DeviceManager manager(soap_, agent);
  manager.Credentials(credentials);
  std::vector<agentdata__DeviceInfo> out;
  EXPECT_THROW(manager.list({2}, out), vorm::PelmarException);
}

}  // namespace browse_devices_test
