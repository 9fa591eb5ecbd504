// The options file of a catalogue restore: one enciphered password entry,
// owner-only, replaced whole.

#include "management/service/catalog_restore_options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "management/schema/testkit/shell_output.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace vorm {
namespace {

using platform::testing::Put;
using platform::testing::Slurp;
using platform::testing::TempFolder;

// The 64 hexadecimal digits of the only password line, or "" when the file
// holds none or several. A long value continues on the next line ("-).
std::string PasswordDigits(const std::string& fileText) {
  const std::string text = std::regex_replace(fileText, std::regex("\"-\r?\n\""), "");
  const std::regex line("Enc_Password[^\\r\\n]*");
  auto begin = std::sregex_iterator(text.begin(), text.end(), line);
  if (std::distance(begin, std::sregex_iterator()) != 1) return "";
  std::smatch digits;
  const std::string found = begin->str();
  if (!std::regex_search(found, digits, std::regex("\\b[0-9A-F]{64}\\b"))) return "";
  return digits.str();
}

std::string ReadPassword(const std::string& path) {
  VTaskData data(path.c_str(), 0);
  if (data.LoadFromFile(path) != 1) return "<unreadable>";
  std::string password;
  if (data.GetEncryptedValue(kTaskKeyEncPassword, password) <= 0) return "<missing>";
  return password;
}

TEST(CatalogRestoreOptions, HoldsOnlyTheEncipheredPasswordOwnerOnly) {
  TempFolder folder;
  const std::string path = folder / "Nightly_00000012.vpr";
  Put(path, "Other.Setting = \"kept?\"\n");
  for (const std::string& password : {std::string("s3cret \xC3\xA9"), std::string()}) {
    SCOPED_TRACE(password);
    ASSERT_TRUE(CreateVPRForCatalogRestore(path, password));
    const std::string text = Slurp(path);
    EXPECT_EQ(text.find("Other.Setting"), std::string::npos) << text;
    EXPECT_EQ(PasswordDigits(text).size(), 64u) << text;
    EXPECT_EQ(ReadPassword(path), password);
    EXPECT_EQ(testkit::ShellOutput("stat -c %a " + path), "600");
  }
}

TEST(CatalogRestoreOptions, EachWriteEnciphersAnew) {
  TempFolder folder;
  const std::string path = folder / "job_00000001.vpr";
  ASSERT_TRUE(CreateVPRForCatalogRestore(path, "same"));
  const std::string first = PasswordDigits(Slurp(path));
  ASSERT_TRUE(CreateVPRForCatalogRestore(path, "same"));
  const std::string second = PasswordDigits(Slurp(path));
  ASSERT_EQ(first.size(), 64u);
  ASSERT_EQ(second.size(), 64u);
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadPassword(path), "same");
}

TEST(CatalogRestoreOptions, AFailedWriteLeavesTheEarlierFile) {
  TempFolder folder;
  const std::string path = folder / "job_00000002.vpr";
  ASSERT_TRUE(CreateVPRForCatalogRestore(path, "old"));
  const std::string before = Slurp(path);
  {
    // A read-only folder: the writer cannot create its temporary.
    platform::testing::RecordingFileCalls calls;
    calls.Fail("open", EROFS);
    platform::testing::ScopedFileCalls scoped(calls);
    EXPECT_FALSE(CreateVPRForCatalogRestore(path, "new"));
  }
  EXPECT_EQ(Slurp(path), before);
  EXPECT_FALSE(CreateVPRForCatalogRestore(folder / "missing/job_00000003.vpr", "x"));
}

}  // namespace
}  // namespace vorm
