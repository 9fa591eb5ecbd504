#include "plugins/host/selection_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "csl/mount_point.h"
#include "platform/stand_in_exports.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/dfs_root.h"
#include "system/helpers/dll_binders.h"

namespace {

VSelectionList DataSelection() {
  VSelectionList list;
  list.AddInclude("C:\\data\\.\\*.*");
  list.AddInclude("D:\\projects\\*\\src\\*.cpp");
  list.AddExclude("C:\\data\\tmp\\.\\*");
  list.AddExclude("C:\\data\\.\\*.bak");
  return list;
}

TEST(SelectionList, IncludeMinusExclude) {
  const VSelectionList list = DataSelection();
  struct Case {
    const char* name;
    bool selected;
  };
  const Case cases[] = {
      {"C:\\data\\report.txt", true},
      {"c:\\DATA\\Sub\\deep\\Report.TXT", true},  // case folds, any depth
      {"C:\\data\\sub\\old.bak", false},          // excluded by name
      {"C:\\data\\tmp\\scratch.txt", false},      // excluded tree
      {"C:\\data\\tmp\\x\\y.txt", false},
      {"C:\\other\\report.txt", false},  // no include reaches it
      {"E:\\data\\report.txt", false},   // other volume
      {"D:\\projects\\alpha\\src\\main.cpp", true},
      {"D:\\projects\\alpha\\src\\main.h", false},
      {"D:\\projects\\alpha\\beta\\src\\main.cpp", false},  // one level only
  };
  for (const Case& c : cases) EXPECT_EQ(list.IsSelected(c.name), c.selected) << c.name;

  EXPECT_FALSE(VSelectionList().IsSelected("C:\\data\\report.txt"));
  EXPECT_TRUE(VSelectionList().empty());
  EXPECT_FALSE(list.empty());
}

TEST(SelectionList, DirectoryTraverseNeededFollowsWhatIncludesReach) {
  const VSelectionList list = DataSelection();
  struct Case {
    const char* directory;
    bool needed;
  };
  const Case cases[] = {
      {"C:\\", true},  // above an include
      {"C:\\data", true},
      {"C:\\data\\a\\b\\c", true},  // "\.\" reaches any depth
      {"C:\\data\\tmp", false},     // the excluded tree
      {"C:\\data\\tmp\\deeper", false},
      {"C:\\data\\tmpfiles", true},
      {"C:\\other", false},
      {"E:\\data", false},
      {"D:\\projects", true},
      {"D:\\projects\\alpha", true},  // wildcard element
      {"D:\\projects\\alpha\\src", true},
      {"D:\\projects\\alpha\\docs", false},
      {"D:\\projects\\alpha\\src\\nested", false},
      {"\\\\?\\C:\\data\\x", true},  // long-path form
  };
  for (const Case& c : cases)
    EXPECT_EQ(list.directoryTraverseNeeded(c.directory, ""), c.needed) << c.directory;

  VSelectionList share;
  share.AddInclude("\\\\server\\share\\docs\\*.txt");
  EXPECT_TRUE(share.directoryTraverseNeeded("\\\\SERVER\\share", ""));
  EXPECT_TRUE(share.directoryTraverseNeeded("\\\\?\\UNC\\server\\share\\docs", ""));
  EXPECT_FALSE(share.directoryTraverseNeeded("\\\\server\\other\\docs", ""));
}

TEST(SelectionList, MountPointTableIsEmptyUntilFilledAndProcessWide) {
  csl::MountPoint* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &csl::MountPoint::instance(); });
  for (auto& t : threads) t.join();
  for (csl::MountPoint* p : seen) EXPECT_EQ(p, &csl::MountPoint::instance());

  csl::MountPoint& table = csl::MountPoint::instance();
  table.clear();
  EXPECT_FALSE(table.isMountPoint("C:\\mnt\\disk"));
  EXPECT_FALSE(table.isMountPointSelected("C:\\mnt\\disk"));
  EXPECT_FALSE(table.isMountPointIncluded("C:\\mnt\\disk"));

  table.setMountPoint("C:\\mnt\\disk\\", true, true);
  table.setMountPoint("C:\\mnt\\implicit", false, true);
  table.setMountPoint("C:\\mnt\\skipped", false, false);
  struct Case {
    const char* path;
    bool known, selected, included;
  };
  const Case cases[] = {
      {"C:\\mnt\\disk", true, true, true},
      {"\\\\?\\c:\\MNT\\Disk\\", true, true, true},  // long form, case, trailing "\"
      {"C:\\mnt\\implicit", true, false, true},
      {"C:\\mnt\\skipped", true, false, false},
      {"C:\\mnt", false, false, false},
      {"C:\\mnt\\disk\\sub", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.isMountPoint(c.path), c.known) << c.path;
    EXPECT_EQ(table.isMountPointSelected(c.path), c.selected) << c.path;
    EXPECT_EQ(table.isMountPointIncluded(c.path), c.included) << c.path;
  }
  table.clear();
  EXPECT_FALSE(table.isMountPoint("C:\\mnt\\disk"));
}

TEST(SelectionList, NoShareHereIsADfsRoot) {
  platform::testing::TempFolder folder;
  platform::testing::ScopedRegistryFolder registry(folder.path());
  NetApi32DLL netapi;
  ASSERT_NE(netapi.module, nullptr);
  const platform::exports::ShareInfo share{"Dfs", 0, "", folder.path()};
  ASSERT_EQ(netapi.NetShareAdd(nullptr, 2u, &share, nullptr), 0u);

  for (const char* path : {"\\\\localhost\\Dfs\\dir\\file.txt", "\\\\?\\UNC\\localhost\\Dfs",
                           "\\\\localhost\\NoShare\\x", "C:\\data", "\\\\", "relative\\x"})
    EXPECT_FALSE(isOnDfsRootShare(path)) << path;

  EXPECT_EQ(netapi.NetShareDel(nullptr, "Dfs", 0u), 0u);
}

}  // namespace
