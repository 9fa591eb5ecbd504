// The host seen from the layers below it: task data, catalogs and csl's
// special object names reach the installed host.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "csl/system_object_names.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/catalog_stream_v5.h"
#include "formats/task_data.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace {

using plugins_host_testing::TestPluginScript;

class CountingHost final : public PluginHost {
 public:
  CountingHost() : PluginHost(nullptr, nullptr) {}
  void setPluginsString(const std::string& text) override {
    ++calls;
    PluginHost::setPluginsString(text);
  }
  int calls = 0;
};

class PluginSeamsTest : public csl::testing::TempFolderTest {
 protected:
  std::string writeFile(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes a catalog of one mail item and answers its bytes.
  std::string catalogBytes(const std::string& name) {
    VCatalogStreamV5 stream;
    const std::string file = path(name);
    EXPECT_TRUE(openCatalogBinaryStream(&stream, VSharedString(file)));
    VCatalogEntry entry;
    entry.m_name = VFileName("$EXCHMAPI$:\\Srv\\Box\\item", 8);
    entry.m_fileType = 3;
    EXPECT_TRUE(stream.WriteEntry(entry));
    EXPECT_TRUE(stream.Close(nullptr));
    return readFile(file);
  }
};

TEST_F(PluginSeamsTest, PluginsLineOfTaskDataReachesTheHostOnce) {
  CountingHost host;
  IPlugins::install(&host);
  host.calls = 0;  // installing hands over the list kept so far
  VTaskData first(writeFile("a.wyvc", "Plugins = EXCHMAPI,SQL_2012\r\n"));
  VTaskData second(writeFile("b.wyvc", "Plugins = OTHER\r\n"));
  EXPECT_EQ(first.LoadFromFile(""), 1);
  EXPECT_EQ(second.LoadFromFile(""), 1);
  IPlugins::install(nullptr);
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(host.pluginsString(), "EXCHMAPI,SQL_2012");
}

TEST_F(PluginSeamsTest, CatalogsTakeTheLoadedPluginsSegmentTypes) {
  TestPluginScript script(dir_.string(), {"claim $EXCHMAPI$", "segment 5", "file-segment 9"});
  plugins_host_testing::ScopedPluginHost scope;
  const std::string plain = catalogBytes("00000001.CAT");
  EXPECT_EQ(plain.find("\x05Srv"), std::string::npos);
  ASSERT_TRUE(scope.host().loadPlugin(17));
  const std::string typed = catalogBytes("00000002.CAT");
  EXPECT_NE(typed.find("\x05Srv"), std::string::npos);
  EXPECT_NE(typed.find("\x05"
                       "Box"),
            std::string::npos);
  EXPECT_NE(typed.find("\x09item"), std::string::npos);
  scope.host().unloadPlugin(17);
}

TEST_F(PluginSeamsTest, MailNamesAreSpecialOnlyWhileTheOwnerIsLoaded) {
  TestPluginScript script(dir_.string(), {"claim $EXCHMAPI$"});
  const std::string name = "$EXCHMAPI$:\\Srv\\Box";
  EXPECT_FALSE(csl::isSpecialObjectName(name, nullptr, nullptr));  // no host yet
  plugins_host_testing::ScopedPluginHost scope;
  EXPECT_FALSE(csl::isSpecialObjectName(name, nullptr, nullptr));
  scope.host().loadPlugin(17);
  EXPECT_TRUE(csl::isSpecialObjectName(name, nullptr, nullptr));
  EXPECT_FALSE(csl::isSpecialObjectName("$OTHER$:\\Srv\\Box", nullptr, nullptr));
  scope.host().unloadPlugin(17);
  EXPECT_FALSE(csl::isSpecialObjectName(name, nullptr, nullptr));
}

}  // namespace
