#include "csl/agent_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "csl/agent_hooks.h"
#include "csl/testing/temp_folder_test.h"

namespace csl {
namespace {

namespace fs = std::filesystem;

TEST(AgentUtils, PlatformNames) {
  std::string name;
  EXPECT_EQ(platformTypeName(name, 0), 1);
  EXPECT_EQ(name, "NetWare");
  platformTypeName(name, 17);
  EXPECT_EQ(name, "Windows (64 bit)");
  platformTypeName(name, 26);
  EXPECT_EQ(name, "Windows 2016");
  platformTypeName(name, 27);
  EXPECT_EQ(name, "?");
  platformTypeName(name, -1);
  EXPECT_EQ(name, "?");
}

TEST(AgentUtils, IntegerTexts) {
  EXPECT_EQ(integerTextUpper(255, 16), "FF");
  EXPECT_EQ(integerTextUpper(-12, 10), "-12");
  EXPECT_EQ(integerTextUpper(-1, 16), "FFFFFFFF");
  EXPECT_EQ(integerTextUpper(INT32_MIN, 10), "-2147483648");
  EXPECT_EQ(integerTextUpper(0, 2), "0");
  EXPECT_EQ(integerTextUpper(5, 2), "101");

  struct Case {
    const char* text;
    int radix;
    int32_t value;
    bool zero;
  };
  const Case cases[] = {
      {" 42 ", 10, 42, false},
      {"000", 10, 0, true},
      {"4x", 10, 0, false},
      {"-", 10, 0, true},
      {"-17", 10, -17, false},
      {"1-", 10, 0, false},
      {"", 10, 0, true},
      {"ff", 16, 255, true},
      {"0", 16, 0, true},
      {"FFFFFFFF", 16, -1, true},
      {"fg", 16, 0, false},
      {"12", 8, 0, false},
      {"99999999999", 10, INT32_MAX, false},
  };
  for (const Case& c : cases) {
    bool zero = !c.zero;
    EXPECT_EQ(parseIntegerText(c.text, c.radix, zero), c.value) << c.text;
    EXPECT_EQ(zero, c.zero) << c.text;
  }
}

TEST(AgentUtils, SmallTexts) {
  EXPECT_EQ(quoteText("a b"), "\"a b\"");
  EXPECT_EQ(GenerateRestoreOptionFileName("Nightly", 42), "Nightly_00000042.vpr");
  EXPECT_EQ(GenerateRestoreOptionFileName("J", 4294967295u), "J_4294967295.vpr");
  EXPECT_TRUE(SetOracleHome("/opt/oracle"));
  EXPECT_EQ(oracleHomeAssignment(), "ORACLE_HOME=/opt/oracle");
  EXPECT_FALSE(SetOracleHome(std::string(4097, 'x')));
  EXPECT_TRUE(SetOracleHome(std::string(4096, 'x')));
}

TEST(AgentUtils, OsVersionText) {
  char buffer[512];
  EXPECT_EQ(copyOsVersionText(buffer, 1), 1);
  EXPECT_STREQ(buffer, "");
  copyOsVersionText(buffer, sizeof buffer);
  EXPECT_GT(std::strlen(buffer), 0u);
  installOsDescriptionProvider(
      [](bool longForm) { return std::string(longForm ? "Long description" : "Short"); });
  copyOsVersionText(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Long description");
  copyOsVersionText(buffer, 10);
  EXPECT_STREQ(buffer, "Short");
  copyOsVersionText(buffer, 4);
  EXPECT_STREQ(buffer, "Sho");
  installOsDescriptionProvider(nullptr);
}

TEST(AgentUtils, PathMapping) {
  DiskBackendSession session;
  session.pathMap = {{"/a", "/x"}, {"/x/b", "/y"}};
  EXPECT_EQ(mapPathForMessage(session, "/a/b/c"), "/a/b/c");
  session.mode = 1;
  EXPECT_EQ(mapPathForMessage(session, "/a/b/c"), "/y/c");
  EXPECT_EQ(mapPathForMessage(session, "/z"), "/z");
  PathMappingRecord record{1, {{"k", "v"}}, "/base"};
  resetPathMapping(record);
  EXPECT_EQ(record.changed, 0);
  EXPECT_TRUE(record.table.empty());
  EXPECT_TRUE(record.basePath.empty());
}

class FakeTaskData : public TaskDataAccess {
 public:
  std::string kind;
  bool empty = false, bottom = false, top = false;
  std::string getStdString(int key) const override { return key == 14 ? kind : ""; }
  bool stackEmpty() const override { return empty; }
  bool bottomIsGlobal() const override { return bottom; }
  bool topIsGlobal() const override { return top; }
};

TEST(AgentUtils, TaskDataReads) {
  installTaskDataAccess(nullptr);
  EXPECT_EQ(taskDataStackState(), 15);
  EXPECT_FALSE(takesIdentityFromParameters(VaultSessionRecord{0}));
  EXPECT_TRUE(takesIdentityFromParameters(VaultSessionRecord{3}));
  auto fake = std::make_shared<FakeTaskData>();
  installTaskDataAccess(fake);
  EXPECT_EQ(taskDataStackState(), 12);
  fake->bottom = true;
  EXPECT_EQ(taskDataStackState(), 13);
  fake->bottom = false;
  fake->top = true;
  EXPECT_EQ(taskDataStackState(), 14);
  fake->kind = "zid";
  EXPECT_TRUE(takesIdentityFromParameters(VaultSessionRecord{4}));
  fake->kind = "AgentWorker";
  EXPECT_TRUE(takesIdentityFromParameters(VaultSessionRecord{0}));
  fake->kind = "other";
  EXPECT_FALSE(takesIdentityFromParameters(VaultSessionRecord{0}));
  installTaskDataAccess(nullptr);
}

using AgentFiles = testing::TempFolderTest;

TEST_F(AgentFiles, ReplaceFileRenamesOverTheTarget) {
  std::ofstream(path("new")) << "new content";
  std::ofstream(path("old")) << "old";
  EXPECT_EQ(replaceFile(path("old").c_str(), path("new").c_str()), 1);
  EXPECT_FALSE(fs::exists(path("new")));
  std::ifstream in(path("old"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "new content");
  // A failed move leaves the target as it was.
  EXPECT_EQ(replaceFile(path("old").c_str(), path("missing").c_str()), -1);
  EXPECT_TRUE(fs::exists(path("old")));
  std::ofstream(path("absent-target-source")) << "x";
  EXPECT_EQ(replaceFile(path("fresh").c_str(), path("absent-target-source").c_str()), 1);
}

TEST_F(AgentFiles, StreamSize) {
  std::ofstream(path("f"), std::ios::binary) << std::string(1234, 'z');
  uint64_t size = 0;
  EXPECT_TRUE(fileStreamSize(path("f"), size));
  EXPECT_EQ(size, 1234u);
  EXPECT_FALSE(fileStreamSize(path("none"), size));
}

}  // namespace
}  // namespace csl
