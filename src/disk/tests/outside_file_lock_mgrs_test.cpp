#include "disk/outside_file_lock_mgrs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;

// The fake driver library: version 3.12, build 1298; Z: cannot be snapshot.
uint32_t g_createResult = 0;
uint32_t g_driverError = 0;
std::array<uint8_t, otm::kParameterBlockSize> g_block{};

uint32_t isInstalled(uint32_t size, void* installation) {
  if (size != 24) return 1;
  const uint32_t word = (1298u << 16) | (3u << 8) | (1u << 4) | 2u;
  std::memcpy(static_cast<uint8_t*>(installation) + 8, &word, 4);
  return 0;
}
uint32_t getError(uint32_t* windowsCode) {
  if (windowsCode != nullptr) *windowsCode = 0;
  return g_driverError;
}
int canBeOTMed(const char* volume) { return std::strcmp(volume, "Z:") != 0; }
uint32_t registerName(const char*) { return 0; }
uint32_t createSnapShot(void* block, uint32_t, const otm::VolumeName*, const uint32_t*, uint32_t,
                        void*, char* report, uint64_t*, uint32_t, uint32_t) {
  std::memcpy(g_block.data(), block, g_block.size());
  std::strcpy(report, "D:\\cache\\OTMA 1.TMP");
  return g_createResult;
}
uint32_t destroySnapShot(uint64_t) { return 0; }
uint32_t volumeStats(const char*, uint64_t* stats) {
  std::fill(stats, stats + 5, 0);
  return 0;
}
uint32_t progressOf(uint32_t* progress) {
  progress[0] = progress[1] = 0;
  return 0;
}

platform::LibraryExports otmExports() {
  return {{"Otm_IsInstalled", reinterpret_cast<void*>(&isInstalled)},
          {"Otm_GetError", reinterpret_cast<void*>(&getError)},
          {"Otm_CanBeOTMedA", reinterpret_cast<void*>(&canBeOTMed)},
          {"Otm_RegisterA", reinterpret_cast<void*>(&registerName)},
          {"Otm_CreateSnapShotA", reinterpret_cast<void*>(&createSnapShot)},
          {"Otm_DestroySnapShot", reinterpret_cast<void*>(&destroySnapShot)},
          {"Otm_GetVolumeStatsA", reinterpret_cast<void*>(&volumeStats)},
          {"Otm_GetProgress", reinterpret_cast<void*>(&progressOf)}};
}

TEST(OutsideFileLockMgrs, WithoutTheirDriversTheyAreUnavailableAndSilent) {
  RecordingLogger logger;
  ScopedGlobalLogger installed(&logger);
  std::unique_ptr<VFileLockMgr> managers[] = {std::make_unique<VFileLockMgrOTM>(),
                                              std::make_unique<VFileLockMgrOFM>()};
  for (auto& manager : managers) {
    EXPECT_FALSE(manager->isAvailable()) << manager->getTypeName();
    EXPECT_EQ(manager->getVersion(), "");
    EXPECT_FALSE(manager->startSnapshot(nullptr));
    EXPECT_FALSE(manager->isActive());
    EXPECT_TRUE(manager->stopSnapshot());
  }
  EXPECT_EQ(managers[0]->getVendorName(), "CDP, Inc - Open Transaction Manager");
  EXPECT_EQ(managers[1]->getVendorName(), "St. Bernard Software - Open File Manager");
  EXPECT_EQ(managers[1]->getFeatures(), 0);
  EXPECT_TRUE(managers[1]->addVolume("anything"));
  for (auto& manager : managers) manager.reset();
  EXPECT_EQ(LoggedNumbers(logger), "");
}

TEST(OutsideFileLockMgrs, OtmOverTheFakeLibrary) {
  platform::testing::ScopedLibraryModule library(otm::kLibraryName, otmExports());
  RecordingLogger logger;
  ScopedGlobalLogger installed(&logger);
  VFileLockMgrOTM manager;
  EXPECT_TRUE(manager.isAvailable());
  EXPECT_EQ(manager.getVersion(), "3.12, build 1298");
  EXPECT_EQ(manager.getFeatures(), 31);
  EXPECT_TRUE(manager.stopSnapshot());
  EXPECT_EQ(LoggedNumbers(logger), "");

  EXPECT_EQ(manager.getCacheFileLocation("$WyvAutoDir$", 30), "");
  const std::string cache = manager.getCacheFileLocation("D:\\cache", 30);
  EXPECT_TRUE(std::regex_match(cache, std::regex(R"(D:\\cache\\OTM[A-Z][ 0-9][0-9]\.TMP)")))
      << cache;

  EXPECT_TRUE(manager.addVolume("d:\\data"));
  EXPECT_TRUE(manager.addVolume("D:\\other"));
  EXPECT_EQ(manager.acceptedVolumes(), (std::vector<std::string>{"d:"}));
  struct Case {
    std::string path;
    bool result;
  } refused[] = {
      {"nocolon", false},                      // no volume at all
      {"Z:\\x", true},                         // the driver declines it
      {std::string(32, 'V') + ":\\x", false},  // longer than the driver's 31 characters
  };
  for (const Case& c : refused) {
    const std::string before = LoggedNumbers(logger);
    EXPECT_EQ(manager.addVolume(c.path), c.result) << c.path;
    EXPECT_EQ(LoggedNumbers(logger), before + std::to_string(msg::kOtmVolumeUnusable) + " ");
  }
  EXPECT_EQ(manager.acceptedVolumes().size(), 1u);
  // The driver's table holds 64 volumes.
  for (int k = 0; k < 63; ++k) EXPECT_TRUE(manager.addVolume("V" + std::to_string(k) + ":"));
  EXPECT_FALSE(manager.addVolume("W99:"));
  EXPECT_EQ(manager.acceptedVolumes().size(), 64u);
}

TEST(OutsideFileLockMgrs, OtmFailedStartReportsTheDriverError) {
  platform::testing::TempFolder temp;
  platform::testing::ScopedRegistryFolder registry(temp.path());
  platform::testing::ScopedLibraryModule library(otm::kLibraryName, otmExports());
  RecordingLogger logger;
  ScopedGlobalLogger installed(&logger);
  g_createResult = 1;
  g_driverError = 0xE0001005;
  VFileLockMgrOTM manager;
  manager.getCacheFileLocation("D:\\cache", 0);
  manager.setTimings(0, 120);
  ASSERT_TRUE(manager.addVolume("D:\\"));
  EXPECT_FALSE(manager.startSnapshot(nullptr));
  EXPECT_FALSE(manager.isActive());
  EXPECT_EQ(LoggedNumbers(logger), std::to_string(msg::kOtmError) + " ");
  ASSERT_FALSE(logger.texts.empty());
  EXPECT_NE(logger.texts[0].find("Cache file is full"), std::string::npos) << logger.texts[0];

  // The block the driver received: size, cache path, defaults and timings.
  auto u32 = [](size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, g_block.data() + offset, 4);
    return value;
  };
  EXPECT_EQ(u32(0), 1152u);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(g_block.data() + 4)).rfind("D:\\cache\\OTM", 0),
      0u);
  EXPECT_EQ(u32(260), 20u);
  EXPECT_EQ(u32(264), 20u);
  EXPECT_EQ(u32(268), 1u);
  EXPECT_EQ(u32(272), 5u);
  EXPECT_EQ(u32(276), 120u);
  for (size_t k = 296; k < g_block.size(); ++k) ASSERT_EQ(g_block[k], 0) << k;
  // The driver's report folder is remembered whatever the outcome.
  platform::RegistryValue value;
  ASSERT_EQ(platform::LocalMachine().ReadValue(platform::kAgentSettingsKey, "OtmCacheFileLocation",
                                               value),
            0);
  EXPECT_EQ(value.data.substr(0, value.data.find('\0')), "D:\\cache\\");
  g_createResult = 0;
  g_driverError = 0;
}

}  // namespace
