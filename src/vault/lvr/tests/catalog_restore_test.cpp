#include "vault/lvr/catalog_restore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/v_error.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v5.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "platform/testing/temp_folder.h"
#include "vault/ss_session.h"

// Named: the folder's tests are compiled as one unit.
namespace catalog_restore_test {

namespace fs = std::filesystem;

std::string g_agentFolder;

int resolveAgentFolder(const std::string& name, std::string& value, const std::string& fallback) {
  value = name == "ClientDataDir" ? g_agentFolder : fallback;
  return 1;
}

std::string textOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string catalogs(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* name : names)
    out += std::string(out.empty() ? "" : ",") + "$CAT$:\\.\\" + name + ",/$CAT$/./" + name;
  return out;
}

// The agent folder holds the job file, the task folder and the engine (the
// test engine under the engine's name, in the folder the job asks for).
class CatalogRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_agentFolder = agent_.path() + "/";
    fs::create_directories(agent_.path() + "/Daily");
    fs::create_directories(record_.path());
    ::setenv("OSTRAVEL_ENGINE_RECORD", record_.path().c_str(), 1);
    ::setenv("OSTRAVEL_ENGINE_CONFIG", agent_.path().c_str(), 1);
    ::setenv("OSTRAVEL_ENGINE_CATALOG", fixtureCatalog().c_str(), 1);
    std::strcpy(session_.params.taskName, "Daily");
    std::strcpy(session_.params.server, "10.1.2.3");
    std::strcpy(session_.params.vaultId, "V1");
    VSynchSet set;
    ASSERT_EQ(set.OpenVaultSynchSet(g_agentFolder, "Daily", "V1", true), 1);
    for (uint32_t n = 1; n <= 501; ++n) {
      VSynchEntry e;
      e.m_synchnum = n;
      e.m_entryFlags = n == 13 ? 0x204 : 0x10204;
      ASSERT_TRUE(set.AddEntry(e));
    }
    ASSERT_EQ(set.Close(true), 1);
  }
  void TearDown() override {
    for (const char* name :
         {"OSTRAVEL_ENGINE_RECORD", "OSTRAVEL_ENGINE_CONFIG", "OSTRAVEL_ENGINE_CATALOG"})
      ::unsetenv(name);
  }
  std::string fixtureCatalog() {
    const std::string path = fixtures_.path() + "/fixture.CAT";
    VCatalogStreamV5 stream;
    EXPECT_TRUE(openCatalogBinaryStream(&stream, VSharedString(path.c_str())));
    EXPECT_TRUE(stream.Close(nullptr));
    return path;
  }
  void engineIn(const std::string& folder) {
    fs::create_directories(folder);
    fs::create_symlink(std::string(OSTRAVEL_BIN_DIR) + "/ostravel_test_engine",
                       folder + "/WYV.EXE");
  }
  void job(const std::vector<std::pair<int, std::string>>& values, bool raw = false) {
    VTaskData data;
    for (const auto& [key, value] : values)
      ASSERT_EQ(raw ? data.SetRawValue(key, value) : data.SetValue(key, value), 1);
    ASSERT_GT(data.SaveToFile(g_agentFolder + "Daily.wyvc"), 0);
  }
  // The folders of the engines started so far.
  std::vector<fs::path> engines() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(record_.path())) out.push_back(e.path());
    return out;
  }
  std::vector<std::string> arguments() const {
    std::vector<fs::path> started = engines();
    EXPECT_EQ(started.size(), 1u);
    std::vector<std::string> out;
    if (started.empty()) return out;
    const std::string text = textOf((started[0] / "arguments").string());
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\0', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  int32_t restore(const std::vector<uint32_t>& numbers) {
    SsSession* held = &session_;
    return SynchRestore(&held, numbers);
  }

  platform::testing::TempFolder agent_, record_, fixtures_;
  csl::testing::ScopedClientDirectoryResolver resolver_{resolveAgentFolder};
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  SsSession session_;
};

TEST_F(CatalogRestoreTest, TheEngineGetsTheExactArgumentsAndLeavesTheCatalogs) {
  engineIn(agent_.path());
  job({{1001, "Server1:"}});
  ASSERT_EQ(restore({7, 12, 9}), 1);
  const std::vector<std::string> expected = {
      "restore",
      "Daily",
      "/SOURCE=Server1:00000012",
      "/ORIGDIR=NO",
      "/Destination=" + g_agentFolder + "Daily",
      "/INCLUDE=" + catalogs({"00000007.CAT", "00000012.CAT", "00000009.CAT"}),
      "/OVRWRITE=NO",
      "/RENAMEOVER=SKIP",
      "/DISABLE_PRESCAN=YES",
      "/DETAIL=FILES",
      "/LOADPLUGINS=NO",
      "/RESTORE_CATS=YES",
      "/SVRADDRESS=10.1.2.3"};
  EXPECT_EQ(arguments(), expected);
  for (const char* name : {"00000007.CAT", "00000012.CAT", "00000009.CAT"})
    EXPECT_TRUE(fs::exists(g_agentFolder + "Daily/" + name)) << name;
}

TEST_F(CatalogRestoreTest, MoreThanTheLimitGivesTheWildcard) {
  engineIn(agent_.path());
  job({{1001, "Server1:"}});
  std::vector<uint32_t> many;
  for (uint32_t n = 1; n <= 501; ++n) many.push_back(n);
  ASSERT_EQ(restore(many), 1);
  const std::vector<std::string> args = arguments();
  ASSERT_GE(args.size(), 6u);
  EXPECT_EQ(args[2], "/SOURCE=Server1:00000501");
  EXPECT_EQ(args[5], "/INCLUDE=$CAT$:\\.\\*.CAT,/$CAT$/./*.CAT");
  EXPECT_EQ(BuildCatalogIncludeList({5, 6}, 0, true), "$CAT$:\\.\\*.CAT,/$CAT$/./*.CAT");
  EXPECT_EQ(BuildCatalogIncludeList({5, 6}, 1, false), "$CAT$:\\.\\*.CAT,/$CAT$/./*.CAT");
  EXPECT_EQ(BuildCatalogIncludeList({5}, 1, false), catalogs({"00000005.CAT"}));
  EXPECT_EQ(BuildCatalogIncludeList({}, 0, false), "");
}

TEST_F(CatalogRestoreTest, AnEncryptedJobPassesItsPasswordInAPrivateFileGoneAfterwards) {
  engineIn(agent_.path());
  const std::string stored = "0011AABBCCDDEEFF00112233445566778899AABBCCDDEEFF0011223344556677";
  job({{1001, "Server1:"}, {kTaskKeyBackupEncType, "AES256"}, {kTaskKeyEncPassword, stored}}, true);
  ASSERT_EQ(restore({4}), 1);
  const std::vector<std::string> args = arguments();
  ASSERT_EQ(args.size(), 14u);
  EXPECT_EQ(args[12], "/PARAM=Daily_00000004.vpr");
  const fs::path copy = engines()[0] / "files" / "Daily_00000004.vpr";
  EXPECT_EQ(textOf(copy.string() + ".mode"), std::to_string(0600));
  VTaskData seen;
  ASSERT_EQ(seen.LoadFromFile(copy.string()), 1);
  std::string value;
  EXPECT_EQ(seen.GetRawValue(kTaskKeyEncPassword, value), 1);
  EXPECT_EQ(value, stored);
  EXPECT_EQ(seen.GetValue(1001, value), 0);
  EXPECT_EQ(seen.GetValue(kTaskKeyBackupEncType, value), 0);
  EXPECT_FALSE(fs::exists(g_agentFolder + "Daily_00000004.vpr"));
}

TEST_F(CatalogRestoreTest, EncryptionNoneInAnyCaseWritesNoParameterFile) {
  engineIn(agent_.path());
  job({{1001, "Server1:"}, {kTaskKeyBackupEncType, "none"}, {kTaskKeyEncPassword, "00AA"}}, true);
  ASSERT_EQ(restore({4}), 1);
  const std::vector<std::string> args = arguments();
  ASSERT_EQ(args.size(), 13u);
  EXPECT_EQ(args[12], "/SVRADDRESS=10.1.2.3");
  EXPECT_TRUE(fs::is_empty(engines()[0] / "files"));
}

TEST_F(CatalogRestoreTest, TheExchangeMapiJobRunsTheEngineOfItsOwnFolder) {
  const struct {
    const char* plugin;
    int32_t result;
  } rows[] = {{"EXCHMAPI", 1}, {"EXCH", 0}};
  engineIn(agent_.path() + "/bin32");
  logger_.texts.clear();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.plugin);
    job({{1001, "Server1:"}, {kTaskKeyPlugins, row.plugin}});
    EXPECT_EQ(restore({4}), row.result);
  }
  EXPECT_EQ(engines().size(), 1u);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_), std::to_string(msg::kProgramNotStarted) + " ");
}

TEST_F(CatalogRestoreTest, TextsThatWouldChangeTheCommandLineAreRefused) {
  engineIn(agent_.path());
  const struct {
    const char* name;
    const char* destination;
    const char* server;
  } rows[] = {{"quote in destination", "Server1:\"x", "10.1.2.3"},
              {"control character in address", "Server1:", "10.1.2.3\x01"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    logger_.texts.clear();
    job({{1001, row.destination}});
    std::strcpy(session_.params.server, row.server);
    EXPECT_EQ(restore({4}), 0);
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_), std::to_string(msg::kProgramNotStarted) + " ");
  }
  EXPECT_TRUE(engines().empty());
}

TEST_F(CatalogRestoreTest, MissingInputsRaiseTheirErrors) {
  const auto errorOf = [&](const std::vector<uint32_t>& numbers) {
    try {
      restore(numbers);
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      return static_cast<VI18NError*>(error)->GetMessage()->GetNumber();
    }
    return 0;
  };
  EXPECT_EQ(errorOf({4}), msg::kJobFileNotLoaded);
  job({{kTaskKeyBackupEncType, "AES256"}});
  EXPECT_EQ(errorOf({4}), msg::kJobFileNoDestination);
  job({{1001, "Server1:"}, {kTaskKeyBackupEncType, "AES256"}});
  EXPECT_EQ(errorOf({4, 13}), msg::kRestoreSafesetUnusable);  // 13 lacks 0x10000
  EXPECT_EQ(errorOf({4, 900}), msg::kRestoreSafesetUnusable);
  EXPECT_EQ(errorOf({4}), msg::kRestoreNoPassword);  // encrypted, no password anywhere
  EXPECT_TRUE(engines().empty());
}

}  // namespace catalog_restore_test
