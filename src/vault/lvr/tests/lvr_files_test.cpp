#include "vault/lvr/lvr_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/scoped_hooks.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

// Named: the folder's tests are compiled as one unit.
namespace lvr_files_test {

std::string g_clientData;

int resolveClientData(const std::string& name, std::string& value, const std::string& fallback) {
  value = name == "ClientDataDir" ? g_clientData : fallback;
  return 1;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class LvrFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { g_clientData = folder_.path(); }
  std::string file(const std::string& name) const { return folder_.path() + "/" + name; }

  platform::testing::TempFolder folder_;
  csl::testing::ScopedClientDirectoryResolver resolver_{resolveClientData};
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(LvrFilesTest, AltFileBytesFollowTheSetOrderWithCrLf) {
  // Byte-wise order: upper case sorts before lower case, a prefix first,
  // one address with two ports gives two lines in port order.
  const AltVaultSet vaults = {{"a", 2546},     {"A", 2546},    {"vault2", 9000},
                              {"vault", 2547}, {"vault2", 80}, {"A", 2546}};
  ASSERT_TRUE(writeAltVaultFile(file("V1.ALT"), vaults));
  EXPECT_EQ(bytesOf(file("V1.ALT")),
            "A,2546\r\na,2546\r\nvault,2547\r\nvault2,80\r\nvault2,9000\r\n");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The cache goes through the shared writer: synced before its rename, the
// folder synced after, and a failing step leaves the old list.
TEST_F(LvrFilesTest, AltFileIsReplacedDurablyOrNotAtAll) {
  ASSERT_TRUE(writeAltVaultFile(file("V1.ALT"), {{"old", 1}}));
  {
    platform::testing::RecordingFileCalls calls;
    platform::testing::ScopedFileCalls installed(calls);
    ASSERT_TRUE(writeAltVaultFile(file("V1.ALT"), {{"new", 2}}));
    std::vector<std::string> order;
    for (const std::string& call : calls.Calls())
      if (call != "open" && call != "close") order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::string>{"write", "fsync", "rename", "fsync-dir"}));
  }
  EXPECT_EQ(bytesOf(file("V1.ALT")), "new,2\r\n");
  for (const char* step : {"open", "write", "fsync", "rename"}) {
    platform::testing::RecordingFileCalls calls;
    calls.Fail(step, ENOSPC);
    platform::testing::ScopedFileCalls installed(calls);
    EXPECT_FALSE(writeAltVaultFile(file("V1.ALT"), {{"lost", 3}})) << step;
    EXPECT_EQ(bytesOf(file("V1.ALT")), "new,2\r\n") << step;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(LvrFilesTest, AltFileReadingSkipsBadLinesAndStopsAtTheFirstEmptyOne) {
  writeBytes(file("V1.ALT"),
             "host-b,9000\r\n"
             "no comma here\r\n"
             "host-a,port\r\n"
             "host-b,9000\r\n"
             "host-c,70000\r\n"
             "bad|address,1\r\n"
             "\r\n"
             "after-the-gap,1\r\n");
  AltVaultSet vaults;
  ASSERT_TRUE(readAltVaultFile(file("V1.ALT"), vaults));
  const AltVaultSet expected = {{"host-a", 2546}, {"host-b", 9000}, {"host-c", 2546}};
  EXPECT_EQ(vaults, expected);
  EXPECT_NE(csl::testing::LoggedNumbers(logger_).find(std::to_string(msg::kLvrAlternateFileRead)),
            std::string::npos);

  AltVaultSet none;
  EXPECT_FALSE(readAltVaultFile(file("missing.ALT"), none));
  EXPECT_TRUE(none.empty());
}

TEST_F(LvrFilesTest, AlternateVaultLineParsing) {
  const struct {
    const char* line;
    bool parsed;
    const char* address;
    int32_t port;
  } cases[] = {
      {"vault,9000", true, "vault", 9000},
      {"vault,  42xyz", true, "vault", 42},
      {"vault,", true, "vault", 2546},
      {"vault,0", true, "vault", 2546},
      {"vault,-5", true, "vault", 2546},
      {"vault,65536", true, "vault", 2546},
      {",12", true, "", 12},
      {"vault", false, "old", 7},
  };
  for (const auto& c : cases) {
    AlternatrIvavuInfo info{"old", 7};
    EXPECT_EQ(info.deserialize(c.line), c.parsed) << c.line;
    EXPECT_EQ(info.address, c.address) << c.line;
    EXPECT_EQ(info.port, c.port) << c.line;
  }
  EXPECT_EQ((AlternatrIvavuInfo{"10.0.0.1", 2546}).serialize(), "10.0.0.1,2546");
}

TEST_F(LvrFilesTest, VaultSuppliedAddressesAreChecked) {
  const std::string longest(127, 'h');
  const struct {
    std::string address;
    bool usable;
  } cases[] = {
      {"vault.example", true},  {"10.1.2.3", true},
      {"10.1.2.3:2546", true},  {"fe80::1", true},
      {"[fe80::1]:9000", true}, {longest, true},
      {longest + "h", false},   {"", false},
      {"a,b", false},           {"a|b", false},
      {"a;b", false},           {"a b", false},
      {"a\rb", false},          {"a\nb", false},
      {"vault:0", false},       {"vault:65536", false},
      {"vault:port", false},    {"[fe80::1]:x", false},
      {"../etc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUsableVaultAddress(c.address), c.usable) << c.address;
}

TEST_F(LvrFilesTest, AddressListPutsTheBoundNodeFirstAndStopsBelow128) {
  // A bound node already listed, in other letters, moves to the front.
  EXPECT_EQ(joinVaultAddresses("vault1", {"Backup.Node", "vault3"}, "BACKUP.node"),
            "Backup.Node;vault1;vault3");
  // A bound node not listed goes in front.
  EXPECT_EQ(joinVaultAddresses("vault1", {"vault3"}, "node9"), "node9;vault1;vault3");
  // Unusable fallback addresses are left out.
  EXPECT_EQ(joinVaultAddresses("vault1", {"a|b", "vault3"}, ""), "vault1;vault3");
  EXPECT_EQ(joinVaultAddresses("", {"vault3"}, "node9"), "");

  // Two items of 63 characters take 127 with the ";"; a third would reach
  // 128 or more and ends the list, even when a later one would fit.
  const std::string a(63, 'a');
  const std::string b(63, 'b');
  EXPECT_EQ(joinVaultAddresses(a, {b, "c", "d"}, ""), a + ";" + b);
  const std::string first(126, 'x');
  EXPECT_EQ(joinVaultAddresses(first, {"c"}, ""), first);
}

TEST_F(LvrFilesTest, FilesOfTheClientDataDirectory) {
  EXPECT_EQ(fallbackAddressFile(), folder_.path() + "/FallbackAddresses.config");
  EXPECT_EQ(taskBindingFile("Daily"), folder_.path() + "/Daily/Daily.binding");
  EXPECT_EQ(taskBindingFile("../Daily"), "");

  // An unreadable list file counts as empty, with a log line.
  std::filesystem::create_directory(file("FallbackAddresses.config"));
  EXPECT_TRUE(readListFileOrEmpty(fallbackAddressFile()).empty());
  EXPECT_NE(csl::testing::LoggedNumbers(logger_).find(std::to_string(msg::kLvrListFileUnreadable)),
            std::string::npos);
}

}  // namespace lvr_files_test
