#include "disk/path_disabler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using csl::QFSDisabler;

TEST(PathDisabler, BuiltInPatternMatchesSnapshotDatabasesAndHives) {
  EXPECT_EQ(std::strlen(QFSDisabler::kDefaultPattern), 147u);
  QFSDisabler::clear();
  EXPECT_FALSE(QFSDisabler::contains("\\\\?\\GLOBALROOT\\x.edb"));  // empty list
  QFSDisabler::init();  // no setting here: the built-in pattern
  EXPECT_EQ(QFSDisabler::size(), 1u);
  const std::string snap = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\";
  const struct {
    std::string path;
    bool matches;
  } cases[] = {
      {snap + "Windows\\System32\\config\\SOFTWARE", true},
      {snap + "windows\\system32\\config\\software", true},
      {snap + "NTDS\\ntds.dit", true},
      {snap + "Exchange\\Mailbox\\priv1.edb", true},
      {snap + "Exchange\\Logs\\E00.log", false},  // a log without "edb" in its name
      {snap + "Exchange\\Logs\\edb00001.log", true},
      {snap + "Exchange\\Logs\\edb.chk", true},
      {snap + "SQL\\data.MDF", true},
      {snap + "SQL\\log.ldf", true},
      {snap + "Windows\\ServiceProfiles\\x\\ntuser.dat", true},
      {snap + "Windows\\System32\\catroot2\\edb.log", true},
      {snap + "Windows\\Logs\\System.evtx", true},
      {snap + "Users\\doc.txt", false},
      {"C:\\SQL\\data.mdf", false},  // no snapshot prefix
      {"\\\\?\\GLOBALROOT\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(QFSDisabler::contains(c.path), c.matches) << c.path;
}

TEST(PathDisabler, SettingReplacesOrFallsBack) {
  QFSDisabler::initWithSetting(0, "^C:\\\\temp\\\\.*$");
  EXPECT_EQ(QFSDisabler::size(), 1u);
  EXPECT_TRUE(QFSDisabler::contains("c:\\TEMP\\file"));
  EXPECT_FALSE(QFSDisabler::contains("\\\\?\\GLOBALROOT\\Device\\x\\ntds.dit"));

  for (const auto& [result, pattern] :
       {std::pair<int, const char*>{0, "([unclosed"}, {-1, "^C:.*"}, {0, ""}}) {
    QFSDisabler::initWithSetting(result, pattern);
    EXPECT_EQ(QFSDisabler::size(), 1u) << pattern;
    EXPECT_TRUE(QFSDisabler::contains("\\\\?\\GLOBALROOT\\Device\\x\\ntds.dit")) << pattern;
    EXPECT_FALSE(QFSDisabler::contains("C:\\x")) << pattern;
  }
  EXPECT_FALSE(QFSDisabler::add("(?<bad"));
  EXPECT_EQ(QFSDisabler::size(), 1u);
  QFSDisabler::clear();
}

}  // namespace
