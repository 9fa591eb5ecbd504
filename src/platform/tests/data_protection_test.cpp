#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os_error.h"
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
