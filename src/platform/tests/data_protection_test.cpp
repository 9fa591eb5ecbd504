#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class DataProtectionTest : public ::testing::Test {
 protected:
  static std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
  std::string Unprotect(DataProtection& dp, const std::vector<std::uint8_t>& blob) {
    try {
      auto plain = dp.Unprotect(blob.data(), blob.size());
      return std::string(plain.begin(), plain.end());
    } catch (const DataProtectionError& e) {
      return std::string("error: ") + e.what();
    }
  }

  platform::testing::TempFolder temp_;
  std::string root_ = temp_.path();
};

TEST_F(DataProtectionTest, RoundTripsAndCreatesOwnerOnlyKey) {
  const std::string folder = root_ + "/keys/nested";
  DataProtection dp(folder);
  for (const std::string& plain : {std::string(), std::string("p"), std::string(1000, '\0'),
                                   std::string("pass\nword with \xff bytes")}) {
    const auto data = Bytes(plain);
    const auto blob = dp.Protect(data.data(), data.size());
    EXPECT_EQ(blob.size(), plain.size() + 29);
    EXPECT_EQ(blob[0], 1);
    EXPECT_EQ(Unprotect(dp, blob), plain);
    // A fresh nonce each time.
    EXPECT_NE(dp.Protect(data.data(), data.size()), blob);
  }
  struct stat st {};
  ASSERT_EQ(stat((folder + "/machine.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another object over the same folder uses the same key.
  DataProtection again(folder);
  const auto data = Bytes("shared");
  EXPECT_EQ(Unprotect(again, dp.Protect(data.data(), data.size())), "shared");
}

// A power cut after the first protect must not take the key with it: each
// folder made for it is synced into its parent, and the key into its folder,
// before anything protected with it can be saved.
TEST_F(DataProtectionTest, AFirstKeyAndItsNewFoldersAreSyncedBeforeUse) {
  const std::string folder = root_ + "/k/a";
  DataProtection dp(folder);
  platform::testing::RecordingFileCalls calls;
  {
    platform::testing::ScopedFileCalls installed(calls);
    const auto data = Bytes("x");
    dp.Protect(data.data(), data.size());
  }
  EXPECT_EQ(calls.Calls(), (std::vector<std::string>{"fsync-dir", "fsync-dir", "open", "write",
                                                     "fsync", "close", "unlink", "fsync-dir"}));
  EXPECT_EQ(calls.SyncedFolders(), (std::vector<std::string>{root_, root_ + "/k", folder}));
  // Nothing but the key is left.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"machine.key"});

  // A failed sync of the key's folder is a failed first use.
  platform::testing::RecordingFileCalls failing;
  failing.Fail("fsync-dir", EIO);
  DataProtection other(root_ + "/other");
  platform::testing::ScopedFileCalls installed(failing);
  const auto data = Bytes("x");
  EXPECT_THROW(other.Protect(data.data(), data.size()), DataProtectionError);
}

// What a first use that died left beside the key goes: the temporary of a
// dead process, and the older random-named form from before this process.
TEST_F(DataProtectionTest, TemporariesOfADeadFirstUseAreSwept) {
  const std::string folder = root_ + "/swept";
  fs::create_directories(folder);
  {
    DataProtection first(folder);
    const auto data = Bytes("x");
    first.Protect(data.data(), data.size());
  }
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string stale[] = {".machine.key.0." + std::to_string(child) + ".tmp",
                               ".machine.key.Q7x2Lp"};
  for (const std::string& name : stale) std::ofstream(folder + "/" + name) << "half";
  const timeval old[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimes((folder + "/" + stale[1]).c_str(), old), 0);
  // A new process sweeps the folder at the key's first use.
  const pid_t user = fork();
  if (user == 0) {
    DataProtection again(folder);
    const auto data = Bytes("y");
    again.Protect(data.data(), data.size());
    _exit(0);
  }
  ASSERT_GT(user, 0);
  int status = -1;
  ASSERT_EQ(waitpid(user, &status, 0), user);
  EXPECT_EQ(status, 0);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
  EXPECT_TRUE(fs::exists(folder + "/machine.key"));
}

TEST_F(DataProtectionTest, DamagedOrForeignBlobsAreRejected) {
  DataProtection dp(root_ + "/a");
  DataProtection other(root_ + "/b");
  const auto data = Bytes("secret value");
  const auto blob = dp.Protect(data.data(), data.size());
  for (std::size_t i = 0; i < blob.size(); ++i) {
    auto changed = blob;
    changed[i] ^= 0x01;
    EXPECT_EQ(Unprotect(dp, changed), "error: The data is invalid") << i;
  }
  EXPECT_EQ(Unprotect(other, blob), "error: The data is invalid");
  EXPECT_EQ(Unprotect(dp, {}), "error: The data is invalid");
  EXPECT_EQ(Unprotect(dp, std::vector<std::uint8_t>(blob.begin(), blob.end() - 1)),
            "error: The data is invalid");
}

TEST_F(DataProtectionTest, KeyFileProblems) {
  fs::create_directories(root_ + "/bad");
  std::ofstream(root_ + "/bad/machine.key") << "short";
  DataProtection dp(root_ + "/bad");
  const auto data = Bytes("x");
  EXPECT_THROW(dp.Protect(data.data(), data.size()), DataProtectionError);
  // Oversized input is refused before anything is read.
  EXPECT_THROW(dp.Protect(data.data(), std::size_t{1} << 32), DataProtectionError);
}

TEST_F(DataProtectionTest, ConcurrentFirstUseAgreesOnOneKey) {
  const std::string folder = root_ + "/race";
  std::vector<std::unique_ptr<DataProtection>> users;
  std::vector<std::vector<std::uint8_t>> blobs(8);
  for (int i = 0; i < 8; ++i) users.push_back(std::make_unique<DataProtection>(folder));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const auto data = Bytes("v" + std::to_string(i));
      blobs[i] = users[i]->Protect(data.data(), data.size());
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Unprotect(*users[(i + 1) % 8], blobs[i]), "v" + std::to_string(i));
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(OsErrorTest, Texts) {
  EXPECT_EQ(formatOSError(ENOENT), "No such file or directory");
  EXPECT_EQ(formatOSError(123456), "unknown error code 0x1E240");
}

}  // namespace
}  // namespace platform
