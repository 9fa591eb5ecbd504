#include "plugins/host/exchange_libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/temp_folder_test.h"
#include "platform/configured_folder.h"

namespace {

class ExchangeLibrariesTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    const char* path = std::getenv("PATH");
    pathBefore_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    const char* path = std::getenv("PATH");
    EXPECT_EQ(pathBefore_, path != nullptr ? path : "");
    releaseExchangeLibraries();
    setExchangeLibraryFolder("");
    TempFolderTest::TearDown();
  }
  std::string pathBefore_;
};

TEST_F(ExchangeLibrariesTest, BothFakesBindWithTheirVersions) {
  bindExchangeLibraries();
  auto exch = findExchangeLibrary(kExchangeLibrary);
  auto mapi = findExchangeLibrary(kExchangeMapiLibrary);
  ASSERT_TRUE(exch && mapi);
  EXPECT_EQ(exch->status, 0);
  EXPECT_EQ(exch->version, "8.1.2");
  EXPECT_EQ(mapi->status, 0);
  EXPECT_EQ(mapi->version, "8.2.0");
  EXPECT_FALSE(findExchangeLibrary("wyvexch.dll"));  // names compare exactly

  EXPECT_TRUE(checkExchangeLibrary(kExchangeLibrary, nullptr, false, ""));
  EXPECT_TRUE(checkExchangeLibrary(kExchangeLibrary, "8.1", false, ""));
  EXPECT_FALSE(checkExchangeLibrary(kExchangeLibrary, "8.10", false, ""));
  EXPECT_FALSE(checkExchangeLibrary(kExchangeLibrary, "x.1", false, ""));
  releaseExchangeLibraries();
  EXPECT_FALSE(findExchangeLibrary(kExchangeLibrary));
}

TEST_F(ExchangeLibrariesTest, MissingEntryPointAndMissingFile) {
  std::filesystem::copy_file(platform::ExecutableFolder() + "/WyvExchLacking.dll",
                             path(kExchangeLibrary));
  setExchangeLibraryFolder(dir_.string());
  const std::vector<std::string> names = {kExchangeLibrary, kExchangeMapiLibrary, "Other.dll"};
  bindExchangeLibraries(&names);
  auto exch = findExchangeLibrary(kExchangeLibrary);
  auto mapi = findExchangeLibrary(kExchangeMapiLibrary);
  ASSERT_TRUE(exch && mapi);
  EXPECT_EQ(exch->status, 2);
  EXPECT_NE(exch->error.find("exch_browse_structure_impl"), std::string::npos) << exch->error;
  EXPECT_EQ(mapi->status, 1);
  EXPECT_FALSE(findExchangeLibrary("Other.dll"));

  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scope(&logger);
  EXPECT_FALSE(checkExchangeLibrary(kExchangeLibrary, nullptr, false, "W"));
  EXPECT_FALSE(checkExchangeLibrary(kExchangeMapiLibrary, nullptr, false, "E"));
  EXPECT_FALSE(checkExchangeLibrary(kExchangeMapiLibrary, nullptr, true, "E"));  // reused
  EXPECT_EQ(csl::testing::LoggedNumbers(logger),
            std::to_string(msg::kExchangeLibraryEntryPointMissing) + " " +
                std::to_string(msg::kExchangeLibraryNotLoadable) + " ");
}

TEST_F(ExchangeLibrariesTest, FlushWritesQueuedMessagesAndClearsThem) {
  EXPECT_EQ(flushExchangeLogObjects(nullptr, 0), 0);  // not bound
  bindExchangeLibraries();
  platform::ModuleHandle mapi = platform::LoadLibrary(kExchangeMapiLibrary);
  ASSERT_NE(mapi, nullptr);
  auto queue = reinterpret_cast<void (*)(int, int, int, const char*)>(
      platform::GetProcAddress(mapi, "fake_queue_log"));
  ASSERT_NE(queue, nullptr);
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scope(&logger);
  queue(2, 88, msg::kFileNotFound, "first");
  queue(3, 88, msg::kFileReadFailed, "second");
  EXPECT_EQ(flushExchangeLogObjects(nullptr, 1), 3);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger),
            std::to_string(msg::kFileNotFound) + " " + std::to_string(msg::kFileReadFailed) + " ");
  EXPECT_EQ(flushExchangeLogObjects(nullptr, 1), 0);
  queue(2, 88, msg::kFileNotFound, "again");
  EXPECT_EQ(flushExchangeLogObjects(nullptr, 1), 1);
  platform::FreeLibrary(mapi);
}

}  // namespace
