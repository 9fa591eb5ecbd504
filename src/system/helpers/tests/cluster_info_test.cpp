#include "system/helpers/cluster_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wbem_test_support.h"
#include "system/helpers/dll_binders.h"
#include "system/helpers/testing/scoped_os_version.h"
#include "system/helpers/tests/helpers_test_support.h"

namespace {

using helpers_test::numberOf;
using helpers_test::parametersOf;

std::vector<uint8_t> readBlob(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The blobs come from an independent writer of the layout.
class ClusterVolumeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string command = "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR
                                "/tests/peers/cluster_volume_blobs.py " +
                                temp_.path();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::vector<uint8_t> blob(const std::string& name) { return readBlob(temp_ / name); }

  platform::testing::TempFolder temp_;
};

TEST_F(ClusterVolumeInfoTest, EachVariantGivesItsPartitions) {
  struct Case {
    int code;
    const char* file;
    std::vector<std::string> letters;
  } cases[] = {
      {7, "mount_volume_info.bin", {"E", "GHI"}}, {0, "mount_volume_info.bin", {"E", "GHI"}},
      {9, "disk_volume_info.bin", {"E", "E"}},  // masks 0x10 and 0x30
      {8, "disk_volume_info.bin", {"E", "E"}},    {10, "disk_volume_info_r2.bin", {"F"}},
      {16, "disk_volume_info_r2.bin", {"F"}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = blob(c.file);
    DISK_INFO disk;
    createDiskVolumeInfo(c.code, "p", bytes.data(), static_cast<uint32_t>(bytes.size()), "Disk",
                         disk);
    std::vector<std::string> letters;
    for (const PARTITION_INFO& partition : disk.partitions)
      letters.push_back(partition.driveLetter);
    EXPECT_EQ(letters, c.letters) << c.code << " " << c.file;
  }
  const std::vector<uint8_t> legacy = blob("mount_volume_info.bin");
  DISK_INFO disk;
  createDiskVolumeInfo(6, "MountVolumeInfo", legacy.data(), static_cast<uint32_t>(legacy.size()),
                       "Disk", disk);
  ASSERT_EQ(disk.partitions.size(), 2u);
  EXPECT_EQ(disk.partitions[0].length, 0x123456789u);
  EXPECT_EQ(disk.partitions[0].type, 7u);
  // Entries that would lie beyond the property are not read.
  DISK_INFO cut;
  createDiskVolumeInfo(6, "MountVolumeInfo", legacy.data(), 8 + 24 + 10, "Disk", cut);
  EXPECT_EQ(cut.partitions.size(), 1u);
}

TEST_F(ClusterVolumeInfoTest, ShortPropertiesAreRefused) {
  const std::vector<uint8_t> short40 = blob("disk_volume_info_40.bin");
  ASSERT_EQ(short40.size(), 40u);
  const std::vector<uint8_t> w2k8 = blob("disk_volume_info.bin");
  struct Case {
    int code;
    const std::vector<uint8_t>* bytes;
    uint32_t size;
  } cases[] = {{9, &short40, 40}, {10, &w2k8, 55}, {7, &w2k8, 7}};
  for (const Case& c : cases) {
    DISK_INFO disk;
    try {
      createDiskVolumeInfo(c.code, "DiskVolumeInfo", c.bytes->data(), c.size, "Cluster Disk 1",
                           disk);
      ADD_FAILURE() << c.code;
    } catch (const VI18NError& error) {
      EXPECT_EQ(error.GetMessage()->GetFacility(), "CLUS");
      EXPECT_EQ(numberOf(error), msg::kClusterVolumeInfoShort);
      EXPECT_EQ(parametersOf(error),
                (std::vector<std::string>{"DiskVolumeInfo", "Cluster Disk 1"}));
    }
  }
}

// node1 of the two-node cluster fixture as this machine.
class ClusterNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    markLocal("hv1", false);
    markLocal("node1", true);
    standIn_ = std::make_unique<platform::testing::ScopedWbemStandIn>(
        std::make_shared<platform::WbemStandIn>(fixture_.Path()));
  }
  void markLocal(const std::string& host, bool local) {
    const std::string path = fixture_.Path() + "/" + host + "/host.xml";
    std::ifstream in(path);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string plain = "<HOST NAME=\"" + host + "\"";
    const std::string marked = plain + " LOCAL=\"true\"";
    const std::string& from = local ? plain : marked;
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << path;
    text.replace(at, from.size(), local ? marked : plain);
    std::ofstream(path) << text;
  }

  platform::testing::WbemFixtureFolder fixture_;
  std::unique_ptr<platform::testing::ScopedWbemStandIn> standIn_;
  platform::testing::TempFolder temp_;
  platform::testing::ScopedRegistryFolder registry_{temp_ / "registry"};
};

std::string describe(const VS_INFO& server) {
  std::string text = server.vsName + " " + server.ipAddress + " " + std::to_string(server.state) +
                     " " + (server.ownerGroupName ? *server.ownerGroupName : "-") + "@" +
                     (server.ownerNodeName ? *server.ownerNodeName : "-") + " ";
  for (const PARTITION_INFO& partition : server.partitions) text += partition.driveLetter;
  return text;
}

std::vector<std::string> describeAll(const std::string& selector) {
  std::vector<VS_INFO> servers;
  getVsInfo(selector, servers);
  std::vector<std::string> texts;
  for (const VS_INFO& server : servers) texts.push_back(describe(server));
  return texts;
}

TEST_F(ClusterNodeTest, VirtualServersComeWithGroupOwnerAddressAndDrives) {
  const std::vector<std::string> both{"HVC 192.0.2.20 3 Cluster Group@node1 E",
                                      "FS1 192.0.2.30 3 FS1@node2 FG"};
  struct Case {
    const char* selector;
    std::vector<std::string> expected;
  } cases[] = {
      {"", both}, {"fs1", {both[1]}}, {"192.0.2.20", {both[0]}}, {"192.0.2.99", {}}, {"FS2", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(describeAll(c.selector), c.expected) << c.selector;
}

TEST_F(ClusterNodeTest, APlugInTypeThatOverridesTheStandardOneLeavesOtherResourcesOut) {
  const std::string key = "SOFTWARE\\Orvanta\\Tessaline\\ClusterPlugin";
  ASSERT_EQ(platform::LocalMachine().WriteValue(key, "AlternateIPAddressType",
                                                {platform::kRegSz, "Plug-in Address"}),
            0);
  ASSERT_EQ(platform::LocalMachine().WriteValue(key, "OverrideType", {platform::kRegSz, "1"}), 0);
  EXPECT_EQ(describeAll("FS1"), (std::vector<std::string>{"FS1  3 FS1@node2 FG"}));
  ASSERT_EQ(platform::LocalMachine().WriteValue(key, "OverrideType", {platform::kRegSz, "0"}), 0);
  EXPECT_EQ(describeAll("FS1"), (std::vector<std::string>{"FS1 192.0.2.30 3 FS1@node2 FG"}));
}

TEST_F(ClusterNodeTest, OlderSystemsReadTheMountVolumeBlob) {
  platform::OsVersionProfile profile;
  std::string error;
  ASSERT_TRUE(platform::ParseOsVersionProfile("version=6.0.6000;product=1", profile, error));
  osutils::testing::ScopedOsVersion version(profile);
  std::vector<VS_INFO> servers;
  getVsInfo("FS1", servers);
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(servers[0].partitions.size(), 2u);
  EXPECT_EQ(servers[0].partitions[0].driveLetter, "F");
  EXPECT_EQ(servers[0].partitions[0].length, uint64_t{1} << 31);
  EXPECT_EQ(servers[0].partitions[0].type, 7u);
  EXPECT_EQ(servers[0].partitions[1].driveLetter, "G");
}

TEST_F(ClusterNodeTest, AnUnknownResourceOrStaleHandleIsRefused) {
  const auto& api = processClusApiDLL();
  void* cluster = api.OpenCluster(nullptr);
  ASSERT_NE(cluster, nullptr);
  EXPECT_EQ(api.OpenClusterResource(cluster, "No Such Disk"), nullptr);
  EXPECT_EQ(platform::GetLastError(), 5007);
  void* resource = api.OpenClusterResource(cluster, "fs1 ip address");
  ASSERT_NE(resource, nullptr);
  EXPECT_TRUE(api.CloseClusterResource(resource));
  EXPECT_FALSE(api.CloseClusterResource(resource));
  uint32_t size = 0;
  EXPECT_EQ(
      api.ClusterResourceControl(resource, nullptr, 0x0100002D, nullptr, 0, nullptr, 0, &size), 6u);
  uint32_t state = 0;
  EXPECT_EQ(api.GetNodeClusterState(nullptr, &state), 0u);
  EXPECT_EQ(state, 0x13u);
  EXPECT_TRUE(api.CloseCluster(cluster));
}

TEST(ClusterInfo, OutsideAClusterThereAreNoVirtualServers) {
  std::vector<VS_INFO> servers(1);
  for (const char* selector : {"", "10.1.1.5", "VS1"}) {
    EXPECT_NO_THROW(getVsInfo(selector, servers)) << selector;
    EXPECT_TRUE(servers.empty()) << selector;
  }
}

TEST(ClusterInfo, DottedAddressesHaveExactlyThreeDots) {
  EXPECT_TRUE(isDottedAddress("1.2.3.4"));
  EXPECT_TRUE(isDottedAddress("a.b.c.d"));
  EXPECT_FALSE(isDottedAddress("1.2.3.4.5"));
  EXPECT_FALSE(isDottedAddress("vs1"));
}

}  // namespace
