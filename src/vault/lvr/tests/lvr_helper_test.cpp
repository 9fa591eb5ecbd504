#include "vault/lvr/lvr_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/synch_set.h"
#include "platform/testing/temp_folder.h"

// Named: the folder's tests are compiled as one unit.
namespace lvr_helper_test {

namespace fs = std::filesystem;

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void put(const std::string& path) { std::ofstream(path) << "x"; }

TEST(LVRHelperNames, SynchMirrorAndCacheFiles) {
  const struct {
    const char* workdir;
    const char* vault;
    const char* synch;
    const char* mirror;
    const char* cache;
  } rows[] = {
      {"/w", "", "/w/Daily/SYNCH.DAT", "/w/Daily/SYNCH.MIR", "/w/.ALT"},
      {"/w/", "V-1", "/w/Daily/V-1.SYN", "/w/Daily/V-1.MIR", "/w/V-1.ALT"},
      {"/w", "vault.b", "/w/Daily/vault.b.SYN", "/w/Daily/vault.b.MIR", "/w/vault.b.ALT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.vault);
    EXPECT_EQ(LVRHelper::getVaultSynchFileName(row.workdir, "Daily", row.vault), row.synch);
    EXPECT_EQ(LVRHelper::getVaultSynchMirFileName(row.workdir, "Daily", row.vault), row.mirror);
    EXPECT_EQ(LVRHelper::getAltFileName(row.workdir, row.vault), row.cache);
  }
}

TEST(LVRHelperNames, AVaultTextThatIsNoPlainNameNamesNoFile) {
  for (const char* vault : {"../x", "a/b", ".."}) {
    SCOPED_TRACE(vault);
    for (int which = 0; which < 3; ++which) {
      try {
        if (which == 0) LVRHelper::getVaultSynchFileName("/w", "Daily", vault);
        if (which == 1) LVRHelper::getVaultSynchMirFileName("/w", "Daily", vault);
        if (which == 2) LVRHelper::getAltFileName("/w", vault);
        ADD_FAILURE() << "no error for function " << which;
      } catch (VError* error) {
        std::unique_ptr<VError> owned(error);
        auto* i18n = dynamic_cast<VI18NError*>(error);
        ASSERT_NE(i18n, nullptr);
        ASSERT_TRUE(i18n->HasMessage());
        EXPECT_EQ(i18n->GetMessage()->GetNumber(), msg::kFilePositionUnknown);
      }
    }
  }
}

TEST(LVRHelperNames, TheSynchSetOpensVaultFilesThroughTheInstalledNamer) {
  installVaultSynchFileNamer();
  const VaultSynchFileNamer installed = setVaultSynchFileNamer(nullptr);
  EXPECT_EQ(installed, &LVRHelper::getVaultSynchFileName);
}

TEST(LVRHelperFiles, ListsGiveFullPathsAndTheDeletionKeepsTheTasksOwnFiles) {
  platform::testing::TempFolder work;
  const std::string task = work.path() + "/Daily";
  fs::create_directories(task);
  for (const char* name : {"V1.SYN", "V2.SYN", "V1.MIR", "synch.mir", "SYNCH.DAT", "notes.txt"})
    put(task + "/" + name);
  put(work.path() + "/V3.SYN");  // not in the task folder

  std::vector<std::string> synch = LVRHelper::getVaultSynchFileList(work.path(), "Daily");
  std::sort(synch.begin(), synch.end());
  EXPECT_EQ(synch, (std::vector<std::string>{task + "/V1.SYN", task + "/V2.SYN"}));
  std::vector<std::string> mirrors = LVRHelper::getVaultSynchMirFileList(work.path(), "Daily");
  std::sort(mirrors.begin(), mirrors.end());
  EXPECT_EQ(mirrors, (std::vector<std::string>{task + "/V1.MIR", task + "/synch.mir"}));

  LVRHelper::deletrIvavuSynchFiles(work.path(), "Daily");
  EXPECT_EQ(filesIn(task), (std::set<std::string>{"synch.mir", "SYNCH.DAT", "notes.txt"}));
  EXPECT_TRUE(fs::exists(work.path() + "/V3.SYN"));
}

TEST(LVRHelperFiles, AMissingOrEmptyTaskFolderGivesEmptyLists) {
  platform::testing::TempFolder work;
  EXPECT_TRUE(LVRHelper::getVaultSynchFileList(work.path(), "Absent").empty());
  fs::create_directories(work.path() + "/Empty");
  EXPECT_TRUE(LVRHelper::getVaultSynchMirFileList(work.path(), "Empty").empty());
  LVRHelper::deletrIvavuSynchFiles(work.path(), "Absent");
}

TEST(LVRHelperFiles, AMirrorNamedLikeAPatternDeletesOnlyItself) {
  platform::testing::TempFolder work;
  const std::string task = work.path() + "/Daily";
  fs::create_directories(task);
  for (const char* name : {"SYNCH*.MIR", "SYNCH.MIR", "SYNCH.DAT"}) put(task + "/" + name);
  LVRHelper::deletrIvavuSynchFiles(work.path(), "Daily");
  EXPECT_EQ(filesIn(task), (std::set<std::string>{"SYNCH.MIR", "SYNCH.DAT"}));
}

}  // namespace lvr_helper_test
