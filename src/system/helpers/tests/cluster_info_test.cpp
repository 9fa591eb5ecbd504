#include "system/helpers/cluster_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "platform/testing/temp_folder.h"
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
