#include "plugins/host/object_name_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "csl/testing/temp_folder_test.h"
#include "csl/v_file_name.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace {

TEST(ObjectNamePaths, DecodeObjectPath) {
  struct Case {
    std::string name;
    bool control;
    std::string decoded;
  } cases[] = {
      {"C:\\dir\\a%41.txt", true, "C:\\dir\\a%41.txt"},
      {std::string("a\x1A"
                   "b\x1B\x1C\x1D\x1E"),
       true, "a.b*?\\:"},
      {"C:\\dir%2Fx\\file", false, "C:\\dir/x\\file"},
      {"C:\\dir\\file%4", false, "C:\\dir\\file"},
      {"C:\\d%2f%2F\\f%6a%6A", false, "C:\\d//\\fjj"},
      {"\\dir\\file", false, "dir\\file"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeObjectPath(c.name, c.control), c.decoded) << c.name;
}

TEST(ObjectNamePaths, SpecialObjectSearchPathsAndFoundFiles) {
  EXPECT_EQ(searchPathForObjectName("C:\\Data\\file.txt"), "");
  EXPECT_EQ(searchPathForObjectName("$SYSST$:\\Registry\\C:\\Windows\\System32\\config\\SAM"),
            "C:\\Windows\\System32\\config\\SAM");
  EXPECT_EQ(searchPathForObjectName("$SYSST$:\\.\\x"), "");
  EXPECT_EQ(searchPathForObjectName("$EVTL$:\\C:\\Logs\\app.evt"), "C:\\Logs\\app.evt");
  EXPECT_EQ(objectNameForFoundFile("C:\\Data\\*.txt", "D:\\Other\\Sub\\a.txt"),
            "C:\\Other\\Sub\\a.txt");
}

TEST(ObjectNamePaths, RemoveDotLastElement) {
  VFileName dot("C:\\Data\\.\\");
  VFileName plain("C:\\Data\\x");
  EXPECT_TRUE(removeDotLastElement(dot));
  EXPECT_FALSE(removeDotLastElement(plain));
}

class ObjectNamePathsPluginTest : public csl::testing::TempFolderTest {};

TEST_F(ObjectNamePathsPluginTest, ThePluginThatOwnsANameMapsIt) {
  plugins_host_testing::TestPluginScript script(
      dir_.string(), {"claim $EXCHMAPI$", "kind 2", "search-path Q:\\mail\\"});
  plugins_host_testing::ScopedPluginHost scope;
  const std::string name = "$EXCHMAPI$:\\Srv\\Box";
  EXPECT_EQ(pluginObjectKind(VFileName(name)), 0);
  scope.host().loadPlugin(17);
  EXPECT_EQ(pluginObjectKind(VFileName(name)), 2);
  EXPECT_EQ(pluginObjectKind(VFileName("C:\\x")), 0);
  EXPECT_EQ(searchPathForObjectName(name), "Q:\\mail\\");
  EXPECT_EQ(objectNameForFoundFile(name, "Q:\\mail\\m1"), name + "|Q:\\mail\\m1");
  scope.host().unloadPlugin(17);
}

}  // namespace
