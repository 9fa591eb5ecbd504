#include "agent/browse/catalog_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/browse/safesets.h"
#include "agent/config/agent_info.h"
#include "csl/v_error.h"
#include "platform/library_loader.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace browse_catalog_plugin_test {

// A DPM job: its catalogues are read through the DPM plug-in's browse
// object, here the scriptable test plug-in in that slot.
constexpr int32_t kDpmJob = 12;
constexpr int kPluginBrowseMode = 1;
constexpr const char* kPluginFile = "WyvDpmPlg.dll";
constexpr const char* kGlobalFixture = OSTRAVEL_SOURCE_DIR "/tests/fixtures/taskdata/global.wyvc";

class CatalogPluginPathTest : public ::testing::Test {
 protected:
  CatalogPluginPathTest()
      : config_(folder_.path() + "/Data/Configuration/"), info_(config_), safesets_(&info_) {
    std::filesystem::create_directories(config_ + "Daily");
    std::filesystem::create_directories(folder_.path() + "/script");
    std::filesystem::copy_file(kGlobalFixture, info_.getGlobalConfigPath());
    // The plug-in reads the catalogue itself: the browser only needs it to
    // exist.
    std::ofstream(vorm::SafesetCatalog::catalogFile("Daily", 1, info_)) << "catalogue";
  }

  static agentdata__ObjectBrowseInfo Request(bool search) {
    agentdata__ObjectBrowseInfo request;
    request.search = search;
    request.loadTypeCode = 1;
    request.page = 1;
    request.pageSize = 50;
    agentdata__ObjectSelector filter;
    filter.startLocation = "SRV";
    if (search) {
      agentdata__ObjectSpec spec;
      spec.name = "*";
      filter.specs.push_back(spec);
    }
    request.filters.push_back(filter);
    request.credentials.username = "backup";
    request.credentials.password = "secret";
    request.credentials.consumerCode = 0;
    return request;
  }

  std::shared_ptr<vorm::SafesetCatalog> Open(const agentdata__ObjectBrowseInfo& request) {
    return safesets_.openBrowseCatalog(request, "Daily", {1}, kDpmJob, 0, kPluginBrowseMode,
                                       nullptr, false);
  }

  // The browse objects the plug-in has handed out and not had back.
  static int LiveBrowses() {
    platform::ModuleHandle plugin = platform::LoadLibrary(kPluginFile);
    if (plugin == nullptr) return -1;
    auto live =
        reinterpret_cast<int (*)()>(platform::GetProcAddress(plugin, "testPluginLiveBrowses"));
    const int count = live != nullptr ? live() : -1;
    platform::FreeLibrary(plugin);
    return count;
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  platform::testing::TempFolder folder_;
  std::string config_;
  vorm::AgentInfo info_;
  vorm::SafesetManager safesets_;
};

TEST_F(CatalogPluginPathTest, BrowseAndSearchThroughThePlugin) {
  plugins_host_testing::TestPluginScript script(
      folder_.path() + "/script", {"item a\\b:c|a\\b:c|1|1|1", "item x:y.txt|x:y.txt|0|1|1"});
  plugins_host_testing::ScopedPluginHost host;

  vorm__browseSafesetCatalogResponse browse;
  {
    std::shared_ptr<vorm::SafesetCatalog> catalog = Open(Request(false));
    EXPECT_EQ(catalog->browse(Request(false), "SRV", browse), 0);
  }
  ASSERT_EQ(browse.entries.size(), 2u);
  // The helper of the plug-in escapes each element of a name.
  EXPECT_EQ(browse.entries[0].spec.name, "a\\b%3ac");
  EXPECT_EQ(browse.entries[0].spec.displayName, "a\\b:c");
  EXPECT_EQ(browse.entries[1].spec.name, "x%3ay.txt");
  EXPECT_EQ(browse.entries[1].safesetId, 1u);
  EXPECT_EQ(browse.entries[1].dataSourceCode, 17);
  EXPECT_EQ(browse.entries[1].attributes, std::vector<std::string>{"NONSEARCHABLE"});

  const std::vector<std::string> calls = script.recorded();
  EXPECT_TRUE(Has(calls, "newRestoreBrowse"));
  EXPECT_TRUE(Has(calls, "initializeForCatalog " +
                             vorm::SafesetCatalog::catalogFile("Daily", 1, info_) + " 1"));
  EXPECT_TRUE(Has(calls, "setRequest"));
  // The plug-in's own location syntax for DPM.
  EXPECT_TRUE(Has(calls, "nextEntries $DPM$:\\SRV"));
  // The configuration: the global one with the file-name encoding, the
  // plug-in's name and the run-as credentials of the request.
  const auto configuration = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
    return line.rfind("configuration", 0) == 0;
  });
  ASSERT_NE(configuration, calls.end());
  for (const char* key : {" 14", " 1080", " 3501", " 3502", " 3503"})
    EXPECT_NE((*configuration + " ").find(std::string(key) + " "), std::string::npos)
        << key << " in " << *configuration;

  // The cache keeps the browse catalogue and its browse object until it is
  // cleared.
  EXPECT_EQ(LiveBrowses(), 1);
  safesets_.cache().clear();
  EXPECT_EQ(LiveBrowses(), 0);

  // A search lists what the helper accepts while searching: files.
  vorm__browseSafesetCatalogResponse search;
  Open(Request(true))->search(Request(true), search);
  ASSERT_EQ(search.entries.size(), 1u);
  EXPECT_NE(search.entries[0].spec.name.find("x%3ay.txt"), std::string::npos);
  EXPECT_EQ(LiveBrowses(), 0);
}

// Whatever fails, no browse object stays with the browser.
TEST_F(CatalogPluginPathTest, FailuresGiveTheBrowseObjectBack) {
  const struct {
    const char* name;
    std::vector<std::string> script;
    bool opens;
  } cases[] = {
      {"no entries", {}, true},
      {"request refused", {"throw setRequest plugin"}, false},
      {"no browse object", {"throw newRestoreBrowse plugin"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = folder_.path() + "/script/" + c.name;
    std::filesystem::create_directories(folder);
    plugins_host_testing::TestPluginScript script(folder, c.script);
    plugins_host_testing::ScopedPluginHost host;
    std::shared_ptr<vorm::SafesetCatalog> catalog;
    bool threw = false;
    try {
      catalog = Open(Request(false));
    } catch (VError* error) {
      // The plug-in host raises its errors by pointer.
      delete error;
      threw = true;
    } catch (...) {
      threw = true;
    }
    EXPECT_EQ(threw, !c.opens);
    if (catalog) {
      vorm__browseSafesetCatalogResponse response;
      catalog->browse(Request(false), "SRV", response);
      EXPECT_TRUE(response.entries.empty());
      catalog.reset();
      safesets_.cache().clear();
    }
    EXPECT_EQ(LiveBrowses(), 0);
  }
}

}  // namespace browse_catalog_plugin_test
