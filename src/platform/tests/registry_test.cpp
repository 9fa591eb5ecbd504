#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  platform::testing::TempFolder m_temp;
  std::string m_root = m_temp.path();
  std::string m_folder = m_root + "/hives";
};

constexpr const char* kKey = "SOFTWARE\\Orvanta\\Tessaline\\Agent";

TEST_F(RegistryTest, ValuesOfEachTypeRoundTrip) {
  const std::vector<platform::RegistryValue> values = {
      {platform::kRegSz, std::string("VSMP\0", 5)},
      {platform::kRegSz, "no terminator"},
      {platform::kRegExpandSz, std::string("%TEMP%\\x\0", 9)},
      {platform::kRegMultiSz, std::string("a\0b\0\0", 5)},
      {platform::kRegDword, std::string("\x28\x03\x00\x00", 4)},
      {platform::kRegDword, std::string("\xff\xff\xff\xff", 4)},
      {platform::kRegQword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {platform::kRegBinary, std::string("\x00\x01\xfe\xff\x80", 5)},
      {platform::kRegSz, std::string("\xc3\x28 not utf-8", 12)},
      {platform::kRegSz, "gr\xc3\xbc\xc3\x9f"},
  };
  platform::Registry registry(m_folder);
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(registry.WriteValue(kKey, "v" + std::to_string(i), values[i]), 0) << i;
  }
  // A fresh object reads the document from disk.
  platform::Registry again(m_folder);
  for (size_t i = 0; i < values.size(); ++i) {
    platform::RegistryValue read;
    ASSERT_EQ(again.ReadValue(kKey, "v" + std::to_string(i), read), 0) << i;
    EXPECT_EQ(read.type, values[i].type) << i;
    EXPECT_EQ(read.data, values[i].data) << i;
  }
}

TEST_F(RegistryTest, AbsentKeysAndValuesAndCaseInsensitiveNames) {
  platform::Registry registry(m_folder);
  platform::RegistryValue value;
  // No hive document yet.
  EXPECT_EQ(registry.KeyExists(kKey), ENOENT);
  EXPECT_EQ(registry.ReadValue(kKey, "AgentPortNumber", value), ENOENT);
  ASSERT_EQ(registry.WriteValue(kKey, "AgentPortName", {platform::kRegSz, "VSMP"}), 0);
  EXPECT_EQ(registry.KeyExists("software\\orvanta\\tessaline\\AGENT"), 0);
  EXPECT_EQ(registry.ReadValue(kKey, "AgentPortNumber", value), ENOENT);
  EXPECT_EQ(registry.ReadValue("SOFTWARE\\Other", "AgentPortName", value), ENOENT);
  ASSERT_EQ(registry.ReadValue("software\\orvanta\\tessaline\\agent", "agentportname", value), 0);
  EXPECT_EQ(value.data, "VSMP");
  // Writing under another letter case replaces the value, keeping one entry.
  ASSERT_EQ(registry.WriteValue(kKey, "AGENTPORTNAME", {platform::kRegSz, "other"}), 0);
  ASSERT_EQ(registry.ReadValue(kKey, "AgentPortName", value), 0);
  EXPECT_EQ(value.data, "other");
  ASSERT_EQ(registry.DeleteValue(kKey, "agentportname"), 0);
  EXPECT_EQ(registry.ReadValue(kKey, "AgentPortName", value), ENOENT);
  EXPECT_EQ(registry.DeleteValue(kKey, "agentportname"), ENOENT);
}

TEST_F(RegistryTest, HandEditedDocumentIsRead) {
  fs::create_directories(m_folder);
  std::ofstream(m_folder + "/HKEY_LOCAL_MACHINE.json")
      << R"({"SOFTWARE\\Orvanta\\Tessaline\\Agent": {"AgentPortNumber": {"type": "REG_DWORD", "value": 909},)"
      << R"( "Raw": {"type": 3, "hex": "00ff"}}})";
  platform::Registry registry(m_folder);
  platform::RegistryValue value;
  ASSERT_EQ(registry.ReadValue(kKey, "AgentPortNumber", value), 0);
  EXPECT_EQ(value.type, platform::kRegDword);
  EXPECT_EQ(value.data, std::string("\x8d\x03\x00\x00", 4));
  ASSERT_EQ(registry.ReadValue(kKey, "Raw", value), 0);
  EXPECT_EQ(value.data, std::string("\x00\xff", 2));
}

TEST_F(RegistryTest, DamagedDocumentIsAnErrorAndIsNotOverwritten) {
  fs::create_directories(m_folder);
  const std::string path = m_folder + "/HKEY_LOCAL_MACHINE.json";
  for (const char* text :
       {"{not json", "[1, 2]", R"({"K": 5})", R"({"K": {"V": {"type": "REG_BOGUS"}}})",
        R"({"K": {"V": {"type": 3, "hex": "zz"}}})"}) {
    std::ofstream(path, std::ios::trunc) << text;
    platform::Registry registry(m_folder);
    platform::RegistryValue value;
    EXPECT_NE(registry.ReadValue("K", "V", value), 0) << text;
    EXPECT_NE(registry.ReadValue("K", "V", value), ENOENT) << text;
  }
  std::ofstream(path, std::ios::trunc) << "{not json";
  platform::Registry registry(m_folder);
  EXPECT_EQ(registry.WriteValue(kKey, "X", {platform::kRegSz, "x"}), EINVAL);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

// Each form of a document that cannot be used: the check names what is
// wrong, every read fails the same way, and no writer replaces it.
TEST_F(RegistryTest, AnUnusableDocumentIsNamedAndNoWriterReplacesIt) {
  struct Case {
    const char* name;
    const char* content;  // null: a folder in its place
    int error;
    const char* problem;
  };
  const Case cases[] = {
      {"not JSON", "garbage", EINVAL,
       "is not valid: it is not JSON: '[' or '{' expected near 'garbage' on line 1 column 7"},
      {"empty", "", EINVAL, "is not valid: it is empty"},
      {"a list", "[1, 2]", EINVAL,
       "is not valid: it is a list where an object of keys is expected"},
      {"a folder", nullptr, EISDIR, "cannot be read: Is a directory"},
  };
  const std::string path = m_folder + "/HKEY_LOCAL_MACHINE.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_folder);
    fs::create_directories(c.content == nullptr ? path : m_folder);
    if (c.content != nullptr) std::ofstream(path) << c.content;
    platform::Registry registry(m_folder);
    std::string problem;
    EXPECT_EQ(registry.CheckDocument(problem), c.error);
    EXPECT_EQ(problem, c.problem);
    platform::RegistryValue value;
    EXPECT_EQ(registry.ReadValue(kKey, "V", value), c.error);
    EXPECT_EQ(registry.KeyExists(kKey), c.error);
    EXPECT_EQ(registry.WriteValue(kKey, "V", {platform::kRegSz, "x"}), c.error);
    EXPECT_EQ(registry.DeleteValue(kKey, "V"), c.error);
    EXPECT_EQ(registry.CreateKey(kKey), c.error);
    if (c.content == nullptr) {
      EXPECT_TRUE(fs::is_directory(path));
      EXPECT_TRUE(fs::is_empty(path));
    } else {
      std::ifstream in(path);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
    }
  }
}

// A document larger than the registry's own ever are is refused by its size,
// on every road that loads it, before any of it is held in memory: one of
// many GiB (sparse here) would not fit. One of the limit's size is read.
TEST_F(RegistryTest, ADocumentAboveTheLimitIsNamedAndLeftAsItIs) {
  const std::string path = m_folder + "/HKEY_LOCAL_MACHINE.json";
  const std::string problem =
      "is not valid: it is larger than 16 MiB, more than a registry document holds";
  const std::uintmax_t limit = std::uintmax_t{16} << 20;
  struct Case {
    const char* name;
    std::uintmax_t size;
    int error;
  };
  const Case cases[] = {
      {"many GiB", std::uintmax_t{64} << 30, EFBIG},
      {"one byte above the limit", limit + 1, EFBIG},
      {"the limit", limit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    // An object padded with blanks to the size.
    std::ofstream(path) << "{}";
    fs::resize_file(path, c.size);
    if (c.size <= limit) {
      std::ofstream pad(path, std::ios::in | std::ios::out);
      pad.seekp(2);
      pad << std::string(c.size - 2, ' ');
    }
    platform::Registry registry(m_folder);
    std::string said;
    EXPECT_EQ(registry.CheckDocument(said), c.error);
    EXPECT_EQ(said, c.error == 0 ? "" : problem);
    platform::RegistryValue value;
    EXPECT_EQ(registry.ReadValue(kKey, "V", value), c.error == 0 ? ENOENT : c.error);
    EXPECT_EQ(registry.KeyExists(kKey), c.error == 0 ? ENOENT : c.error);
    if (c.error == 0) continue;
    EXPECT_EQ(registry.WriteValue(kKey, "V", {platform::kRegSz, "x"}), c.error);
    EXPECT_EQ(registry.DeleteValue(kKey, "V"), c.error);
    EXPECT_EQ(registry.CreateKey(kKey), c.error);
    EXPECT_EQ(fs::file_size(path), c.size);
  }
}

// A document that loads but holds a key or a value the registry cannot use
// is refused by the check, whichever key is read first.
TEST_F(RegistryTest, TheCheckReadsEveryKeyAndValue) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"A": {}, "K": 5})",
       "is not valid: the key 'K' is a number where an object of values is expected"},
      {R"({"K": {"V": "text"}})",
       "is not valid: the value 'V' of the key 'K' is not an object with a \"type\""},
      {R"({"K": {"V": {"type": "REG_BOGUS", "value": "x"}}})",
       "is not valid: the value 'V' of the key 'K' has no \"type\" this registry knows (REG_SZ, "
       "REG_DWORD, ...)"},
      {R"({"K": {"V": {"type": "REG_DWORD", "value": 4294967296}}})",
       "is not valid: the value 'V' of the key 'K' has a \"value\" outside 32 bits"},
      {R"({"K": {"V": {"type": 3, "hex": "zz"}}})",
       "is not valid: the value 'V' of the key 'K' has neither a \"value\" of its type nor a "
       "\"hex\" of pairs of hex digits"},
  };
  fs::create_directories(m_folder);
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::ofstream(m_folder + "/HKEY_LOCAL_MACHINE.json", std::ios::trunc) << text;
    std::string problem;
    EXPECT_EQ(platform::Registry(m_folder).CheckDocument(problem), EINVAL);
    EXPECT_EQ(problem, expected);
  }
  // No document yet, and a hand-edited one of every type, are usable.
  for (const char* text :
       {static_cast<const char*>(nullptr),
        R"({"K": {"S": {"type": "REG_SZ", "value": "x"}, "D": {"type": "REG_DWORD", "value": 9},)"
        R"( "B": {"type": 3, "hex": "00ff"}}, "Empty": {}})"}) {
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    if (text != nullptr) std::ofstream(m_folder + "/HKEY_LOCAL_MACHINE.json") << text;
    std::string problem = "untouched";
    EXPECT_EQ(platform::Registry(m_folder).CheckDocument(problem), 0) << (text ? text : "none");
    EXPECT_EQ(problem, "untouched");
  }
}

// Every writer refuses a document the check refuses, whichever key it
// writes: the start would refuse the document the write made from it.
TEST_F(RegistryTest, NoWriterReplacesADocumentTheCheckRefuses) {
  const std::string usable =
      R"({"SOFTWARE\\Orvanta\\Tessaline\\Agent": {"V": {"type": "REG_SZ", "value": "x"}}, )";
  const char* const broken[] = {
      R"("Other": [1, 2]})",
      R"("Other": {"V": "text"}})",
      R"("Other": {"V": {"type": 3, "hex": "zz"}}})",
  };
  fs::create_directories(m_folder);
  const std::string path = m_folder + "/HKEY_LOCAL_MACHINE.json";
  for (const char* tail : broken) {
    const std::string text = usable + tail;
    SCOPED_TRACE(text);
    std::ofstream(path, std::ios::trunc) << text;
    platform::Registry registry(m_folder);
    EXPECT_EQ(registry.WriteValue(kKey, "V", {platform::kRegSz, "y"}), EINVAL);
    EXPECT_EQ(registry.WriteValue(kKey, "New", {platform::kRegSz, "y"}), EINVAL);
    EXPECT_EQ(registry.DeleteValue(kKey, "V"), EINVAL);
    EXPECT_EQ(registry.CreateKey("SOFTWARE\\New"), EINVAL);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // The usable key still reads.
    platform::RegistryValue value;
    EXPECT_EQ(registry.ReadValue(kKey, "V", value), 0);
    EXPECT_EQ(value.data, "x");
  }
}

// The read system calls this thread has made.
long ReadCallsOfThisThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string field;
  long count = 0;
  while (io >> field >> count) {
    if (field == "syscr:") return count;
  }
  ADD_FAILURE() << "no syscr in /proc/thread-self/io";
  return 0;
}

// Every read and write of a value loads the whole document: it is read in
// a few system calls, not one per byte.
TEST_F(RegistryTest, ALargeDocumentIsReadInAFewSystemCalls) {
  fs::create_directories(m_folder);
  {
    std::ofstream out(m_folder + "/HKEY_LOCAL_MACHINE.json");
    out << "{\"K\": {";
    for (int i = 0; i < 5000; ++i) {
      out << (i == 0 ? "" : ",\n") << "\"Value" << i
          << "\": {\"type\": \"REG_SZ\", \"value\": \"some text of value " << i << "\"}";
    }
    out << "}}";
  }
  platform::Registry registry(m_folder);
  platform::RegistryValue value;
  const long before = ReadCallsOfThisThread();
  ASSERT_EQ(registry.ReadValue("K", "Value4999", value), 0);
  const long reads = ReadCallsOfThisThread() - before;
  EXPECT_EQ(value.data, "some text of value 4999");
  // The document, and the reading of the count itself.
  EXPECT_LE(reads, 8) << reads;
  std::string problem;
  const long beforeCheck = ReadCallsOfThisThread();
  EXPECT_EQ(registry.CheckDocument(problem), 0) << problem;
  EXPECT_LE(ReadCallsOfThisThread() - beforeCheck, 8);
}

// Root reads a file of mode 000 all the same: the check runs as an ordinary
// user, for whom it is unreadable.
TEST_F(RegistryTest, AnUnreadableDocumentIsNamedAsSuch) {
  fs::create_directories(m_folder);
  const std::string path = m_folder + "/HKEY_LOCAL_MACHINE.json";
  std::ofstream(path) << "{}";
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  for (const std::string& folder : {m_root, m_folder}) ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  const auto said = platform::testing::OutputAsOrdinaryUser([this] {
    platform::Registry registry(m_folder);
    std::string problem;
    const int rc = registry.CheckDocument(problem);
    platform::RegistryValue value;
    return std::to_string(rc) + " " + std::to_string(registry.ReadValue(kKey, "V", value)) + " " +
           problem;
  });
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(*said, std::to_string(EACCES) + " " + std::to_string(EACCES) +
                       " cannot be read: Permission denied");
}

TEST_F(RegistryTest, WritesReplaceTheDocumentAtomicallyOwnerOnly) {
  platform::Registry registry(m_folder);
  ASSERT_EQ(registry.WriteValue(kKey, "A", {platform::kRegSz, "1"}), 0);
  struct stat before {};
  ASSERT_EQ(stat(registry.DocumentPath().c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0600u);
  ASSERT_EQ(registry.WriteValue(kKey, "B", {platform::kRegSz, "2"}), 0);
  struct stat after {};
  ASSERT_EQ(stat(registry.DocumentPath().c_str(), &after), 0);
  // A new file took the old one's place: readers never see half a document.
  EXPECT_NE(before.st_ino, after.st_ino);
  // No temporaries are left behind.
  for (const auto& entry : fs::directory_iterator(m_folder)) {
    EXPECT_FALSE(platform::IsTemporaryName(entry.path().filename().string())) << entry.path();
  }
}

// Writes killed before their rename leave temporaries; opening the hive
// removes those of its dead writers and leaves everything else.
TEST_F(RegistryTest, OpeningAHiveRemovesItsStaleTemporaries) {
  fs::create_directories(m_folder);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(getppid());
  // Every hive's: the folder is swept once, by its first opening.
  const std::string stale[] = {".HKEY_LOCAL_MACHINE.json.0." + dead + ".tmp",
                               ".HKEY_LOCAL_MACHINE.json.17." + dead + ".tmp",
                               ".HKEY_USERS.json.0." + dead + ".tmp"};
  const std::string kept[] = {".HKEY_LOCAL_MACHINE.json.3." + live + ".tmp", "notes.tmp"};
  for (const std::string& name : stale) std::ofstream(m_folder + "/" + name) << "{\"half";
  for (const std::string& name : kept) std::ofstream(m_folder + "/" + name) << "{";
  platform::Registry registry(m_folder);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(m_folder + "/" + name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(m_folder + "/" + name)) << name;
  ASSERT_EQ(registry.WriteValue(kKey, "A", {platform::kRegSz, "1"}), 0);
  // A hive is opened for every key read: later openings read no folder.
  const std::string later = m_folder + "/.HKEY_USERS.json.1." + dead + ".tmp";
  std::ofstream(later) << "{";
  platform::Registry(m_folder, "HKEY_USERS");
  EXPECT_TRUE(fs::exists(later));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoValue) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      platform::Registry registry(m_folder);
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(registry.WriteValue(kKey, "t" + std::to_string(t) + "-" + std::to_string(i),
                                      {platform::kRegSz, "x"}),
                  0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  platform::Registry registry(m_folder);
  platform::RegistryValue value;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(registry.ReadValue(kKey, "t" + std::to_string(t) + "-" + std::to_string(i), value),
                0);
    }
  }
}

// Read before main, as the system state does from another library, whatever
// the link order puts first.
const std::string kFolderReadBeforeMain = platform::RegistryFolder();

TEST_F(RegistryTest, TheFolderIsReadyBeforeMain) {
  EXPECT_FALSE(kFolderReadBeforeMain.empty());
  EXPECT_EQ(kFolderReadBeforeMain, platform::RegistryFolder());
}

TEST_F(RegistryTest, FolderSettingWins) {
  {
    platform::testing::ScopedRegistryFolder folder(m_folder);
    EXPECT_EQ(platform::RegistryFolder(), m_folder);
    EXPECT_EQ(platform::LocalMachine().DocumentPath(), m_folder + "/HKEY_LOCAL_MACHINE.json");
  }
  EXPECT_NE(platform::RegistryFolder(), m_folder);
}

TEST_F(RegistryTest, KeysListTheirValuesAndSubkeys) {
  platform::Registry registry(m_folder);
  std::vector<std::string> names;
  EXPECT_EQ(registry.EnumerateSubKeys("", names), 0);  // the hive's root always exists
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(registry.EnumerateSubKeys("System", names), ENOENT);
  EXPECT_EQ(registry.EnumerateValues("System", names), ENOENT);

  const platform::RegistryValue one{platform::kRegDword, std::string("\x01\0\0\0", 4)};
  const std::string logs = "System\\CurrentControlSet\\Services\\EventLog";
  ASSERT_EQ(registry.WriteValue(logs + "\\Application", "File", one), 0);
  ASSERT_EQ(registry.WriteValue(logs + "\\System\\Sub", "x", one), 0);
  ASSERT_EQ(registry.WriteValue(logs + "\\APPLICATION\\Source", "x", one), 0);
  ASSERT_EQ(registry.CreateKey(logs + "\\Security"), 0);
  ASSERT_EQ(registry.CreateKey(logs + "\\security"), 0);  // exists already
  ASSERT_EQ(registry.WriteValue("System\\CurrentControlSet\\Services\\EventLogger", "x", one), 0);

  // Stored only through keys below it; each name once, in the document's
  // (sorted) order, as first spelled there.
  ASSERT_EQ(registry.EnumerateSubKeys(logs, names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"APPLICATION", "Security", "System"}));
  ASSERT_EQ(registry.EnumerateSubKeys("system\\currentcontrolset\\services", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"EventLog", "EventLogger"}));
  ASSERT_EQ(registry.EnumerateSubKeys("", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"System"}));

  ASSERT_EQ(registry.WriteValue(logs + "\\Application", "MaxSize", one), 0);
  ASSERT_EQ(registry.EnumerateValues(logs + "\\application", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"File", "MaxSize"}));
  ASSERT_EQ(registry.EnumerateValues(logs + "\\Security", names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(registry.KeyExists(logs + "\\Security"), 0);
}

}  // namespace
