#include "plugins/host/plugin_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/system_object_names.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace {

using plugins_host_testing::isMapped;
using plugins_host_testing::ScopedPluginHost;
using plugins_host_testing::TestPluginScript;

constexpr const char* kFakeFile = "WyvFakePlg.dll";
constexpr int kFakeCode = 17;

class PluginHostTest : public csl::testing::TempFolderTest {};

TEST(PluginCodes, CodesNamesAndTableRows) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"EXCH", 0},
      {"exchmapi", 1},
      {"Null_Restore", 23},
      {"ORACLE_8I_SOLARIS", 3},
      {"oracle_8i_solaris", 24},
      {"", 24},
      {"NOSUCH", 24},
      {"VOLUMEIMAGE", 19},
      {" EXCH", 24},
  };
  for (const auto& c : cases) EXPECT_EQ(string2code(c.name), c.code) << c.name;
  EXPECT_EQ(string2code(static_cast<const char*>(nullptr)), 24);
  for (int code = 0; code < 24; ++code) {
    EXPECT_STREQ(findPluginInfo(code).name, pluginNames[code]);
    const std::string file = findPluginInfo(code).libraryFile;
    EXPECT_TRUE(file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0) << file;
  }
  for (int code : {24, 25, 100, -1}) {
    EXPECT_STREQ(findPluginInfo(code).name, "");
    EXPECT_STREQ(findPluginInfo(code).libraryFile, "");
  }
}

TEST_F(PluginHostTest, BrowseObjectsLoadTheLibraryOnceAndTheLastUnloadUnmapsIt) {
  TestPluginScript script(dir_.string(), {});
  ScopedPluginHost scope;
  PluginHost& host = scope.host();
  ASSERT_FALSE(isMapped(kFakeFile));

  Plugins::IBrowse* first = host.newBrowse("  FAKE_PLUGIN ");
  Plugins::IBrowse* second = host.newBrowse("fake_plugin");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host.loader().users(kFakeFile), 1);
  EXPECT_TRUE(isMapped(kFakeFile));
  auto info = host.getPluginInfo(kFakeCode);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "FAKE_PLUGIN");
  EXPECT_EQ(host.loadPlugin(kFakeCode), info);

  host.deleteBrowse("FAKE_PLUGIN", first);
  host.deleteBrowse(" FAKE_PLUGIN", second);
  EXPECT_TRUE(host.unloadPlugin(kFakeCode));
  EXPECT_FALSE(isMapped(kFakeFile));
  EXPECT_EQ(host.getPluginInfo(kFakeCode), nullptr);
  // A second unload finds nothing and still answers true.
  EXPECT_TRUE(host.unloadPlugin(kFakeCode));

  const auto calls = script.recorded();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "getFactory");
  EXPECT_EQ(calls[1], "setupTrace nolog");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "newBrowse"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "deleteBrowse"), 2);
}

// Management calls on several connections share the host.
TEST_F(PluginHostTest, ConcurrentBrowsesShareOneLoad) {
  TestPluginScript script(dir_.string(), {"claim $EXCHMAPI$"});
  ScopedPluginHost scope;
  PluginHost& host = scope.host();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&host] {
      for (int i = 0; i < 20; ++i) {
        Plugins::IBrowse* browse = host.newBrowse("FAKE_PLUGIN");
        std::string root, first;
        host.isPluginObjectName("$EXCHMAPI$:\\S\\M", root, first);
        host.deleteBrowse("FAKE_PLUGIN", browse);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(host.loader().users(kFakeFile), 1);
  platform::ModuleHandle plugin = platform::LoadLibrary(kFakeFile);
  ASSERT_NE(plugin, nullptr);
  auto liveBrowses =
      reinterpret_cast<int (*)()>(platform::GetProcAddress(plugin, "testPluginLiveBrowses"));
  ASSERT_NE(liveBrowses, nullptr);
  EXPECT_EQ(liveBrowses(), 0);
  platform::FreeLibrary(plugin);
  const auto calls = script.recorded();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "getFactory"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "newBrowse"), 160);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "deleteBrowse"), 160);
  host.unloadPlugin(kFakeCode);
}

TEST_F(PluginHostTest, NoPluginNameGivesNothing) {
  ScopedPluginHost scope;
  EXPECT_EQ(scope.host().newBrowse(""), nullptr);
  EXPECT_EQ(scope.host().new_browse_restore("NOSUCH"), nullptr);
  EXPECT_EQ(scope.host().loadPlugin(24), nullptr);
  EXPECT_EQ(scope.host().getPluginInfo(24), nullptr);
}

TEST_F(PluginHostTest, RestoreBrowseLoadsWithoutHandingTheServices) {
  TestPluginScript script(dir_.string(), {});
  ScopedPluginHost scope;
  Plugins::IBrowse* browse = scope.host().new_browse_restore("FAKE_PLUGIN");
  ASSERT_NE(browse, nullptr);
  scope.host().deleteBrowse("FAKE_PLUGIN", browse);
  scope.host().unloadPlugin(kFakeCode);
  const auto calls = script.recorded();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setupTrace nolog"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "newRestoreBrowse"), 1);
}

// What a failure inside the plug-in becomes.
TEST_F(PluginHostTest, PluginFailuresMapToTheAgentsErrors) {
  struct Case {
    const char* kind;
    int number;
    bool byPointer;
  } cases[] = {
      {"plugin", msg::kStreamOpenFailed, true},
      {"i18n", msg::kFileNotFound, false},
      {"other", msg::kPluginOperationFailed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TestPluginScript script(dir_.string(), {std::string("throw newBrowse ") + c.kind});
    ScopedPluginHost scope;
    int number = 0;
    std::string facilityTag;
    bool byPointer = false;
    try {
      scope.host().newBrowse("FAKE_PLUGIN");
    } catch (VError* error) {
      byPointer = true;
      auto* i18n = dynamic_cast<VI18NError*>(error);
      ASSERT_NE(i18n, nullptr);
      number = i18n->GetMessage()->GetNumber();
      facilityTag = i18n->GetMessage()->GetFacility();
      ASSERT_FALSE(i18n->GetMessage()->GetParameters().empty());
      EXPECT_EQ(i18n->GetMessage()->GetParameters()[0].GetText(), "scripted newBrowse");
      delete error;
    } catch (VI18NError& error) {
      number = error.GetMessage()->GetNumber();
      facilityTag = error.GetMessage()->GetFacility();
    }
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(byPointer, c.byPointer);
    if (std::string(c.kind) != "i18n") {
      EXPECT_STREQ(facilityTag.c_str(), GetFacilityName(facility::kPlgn));
    }
    scope.host().unloadPlugin(kFakeCode);
  }
}

TEST_F(PluginHostTest, LibraryWithoutServicesIsRefusedAndNeverCalled) {
  PluginLoader loader;
  try {
    loader.load("WyvNoServicesPlg.dll");
    FAIL() << "loaded";
  } catch (const Plugins::PluginException& e) {
    EXPECT_NE(std::string(e.what()).find("getServices"), std::string::npos);
  }
  EXPECT_EQ(loader.users("WyvNoServicesPlg.dll"), 0);
  EXPECT_FALSE(isMapped("WyvNoServicesPlg.dll"));
  EXPECT_THROW(loader.load("../WyvFakePlg.dll"), Plugins::PluginException);
  EXPECT_THROW(loader.load("WyvMissingPlg.dll"), Plugins::PluginException);
}

TEST_F(PluginHostTest, IsPluginRegisteredReadsTheTenSlotsOfGlobalWyvc) {
  ScopedPluginHost scope;
  {
    std::ofstream out(path("Global.wyvc"));
    out << "WyvCVersion = 860\r\n\r\nPlugin0 {\r\n  Code = SQL_2012\r\n}\r\n"
           "Plugin9 {\r\n  Code = fake_plugin\r\n}\r\n";
  }
  EXPECT_TRUE(scope.host().isPluginRegistered(dir_.string(), 17));
  EXPECT_TRUE(scope.host().isPluginRegistered(dir_.string(), 18));
  EXPECT_FALSE(scope.host().isPluginRegistered(dir_.string(), 19));
  EXPECT_FALSE(scope.host().isPluginRegistered(dir_.string(), 24));

  const std::string missing = path("none");
  std::filesystem::create_directory(missing);
  for (const std::string& folder : {missing, path("absent")}) {
    try {
      scope.host().isPluginRegistered(folder, 17);
      FAIL() << folder;
    } catch (VI18NError& error) {
      EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kPluginRegistrationUnreadable);
      EXPECT_EQ(error.GetMessage()->GetParameters().at(1).GetText(), folder + "/Global.wyvc");
    }
  }
}

// A name space is claimed only while the plug-in that owns it is loaded.
TEST_F(PluginHostTest, ClaimsFollowTheLoadedPlugin) {
  TestPluginScript script(dir_.string(),
                          {"claim $EXCHMAPI$", "kind 2", "segment 5", "file-segment 9"});
  ScopedPluginHost scope;
  const std::string name = "$EXCHMAPI$:\\Server\\Mailbox\\item";
  EXPECT_FALSE(csl::isSpecialObjectName(name, nullptr, nullptr));
  ASSERT_TRUE(scope.host().loadPlugin(kFakeCode));
  std::string root, first;
  EXPECT_TRUE(csl::isSpecialObjectName(name, &root, &first));
  EXPECT_EQ(root, "$EXCHMAPI$");
  EXPECT_EQ(first, "Server");
  bool recognised = false;
  EXPECT_EQ(IPlugins::instance().pluginObjectKind(name, nullptr, recognised), 2);
  EXPECT_TRUE(recognised);
  std::vector<int> types;
  IPlugins::instance().catalog_GetSegmentType(name, types);
  EXPECT_EQ(types, (std::vector<int>{5, 5, 9}));
  types.clear();
  IPlugins::instance().catalog_GetSegmentType("C:\\Data\\x", types);
  EXPECT_TRUE(types.empty());

  scope.host().unloadPlugin(kFakeCode);
  EXPECT_FALSE(csl::isSpecialObjectName(name, nullptr, nullptr));
  EXPECT_EQ(IPlugins::instance().pluginObjectKind(name, nullptr, recognised), 0);
  EXPECT_FALSE(recognised);
}

TEST_F(PluginHostTest, RawRestoreGoesToThePluginThatOpenedTheItem) {
  TestPluginScript script(dir_.string(), {"claim $EXCHMAPI$", "raw 1", "special 1"});
  ScopedPluginHost scope;
  PluginHost& host = scope.host();
  Plugins::RawRestoreItem* item = nullptr;
  bool handled = true;
  // Nothing loaded: nothing claimed, the caller does the work.
  EXPECT_TRUE(host.rawrst_openFile("/r/x", "$EXCHMAPI$:\\S\\M", item));
  EXPECT_EQ(item, nullptr);
  EXPECT_TRUE(host.rawrst_closeFile(nullptr, handled));
  EXPECT_FALSE(handled);

  host.loadPlugin(kFakeCode);
  EXPECT_TRUE(host.isRawProcessingNeeded("$EXCHMAPI$:\\S\\M", nullptr, 3));
  EXPECT_FALSE(host.isRawProcessingNeeded("C:\\x", nullptr, 3));
  EXPECT_TRUE(host.isPluginSpecialPath("$EXCHMAPI$:\\S\\M"));
  ASSERT_TRUE(host.rawrst_openFile("/r/x", "$EXCHMAPI$:\\S\\M", item));
  ASSERT_NE(item, nullptr);
  std::uint32_t written = 0;
  EXPECT_TRUE(host.rawrst_openStream(item, nullptr, handled));
  EXPECT_TRUE(handled);
  EXPECT_TRUE(host.rawrst_writeStream(item, "abc", 3, written, handled));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(host.rawrst_closeStream(item, handled));
  EXPECT_TRUE(host.rawrst_closeFile(item, handled));
  EXPECT_TRUE(handled);
  host.unloadPlugin(kFakeCode);
  const auto calls = script.recorded();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "isRawProcessingNeeded 3"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "rawWriteStream 3"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "rawCloseFile"), calls.end());
}

}  // namespace
