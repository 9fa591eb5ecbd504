#include "disk/in_use_targets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "csl/file_utils.h"
#include "csl/testing/peer_process.h"
#include "platform/service_control.h"
#include "platform/testing/temp_folder.h"

namespace {

using namespace platform;
using platform::testing::Put;
using platform::testing::Slurp;

// A Python process that opens the file (and runs the extra statement on it)
// and holds it until its input closes.
class PythonHolder {
 public:
  PythonHolder(const std::string& path, const std::string& mode, const std::string& statement)
      : peer_({"/usr/bin/python3", "-c",
               "import fcntl, sys\nf = open(sys.argv[1], '" + mode + "')\n" + statement +
                   "\nprint('ready', flush=True)\nsys.stdin.read()\n",
               path}) {}
  bool Ready() { return peer_.NextLine(10000) == "ready"; }

 private:
  csl_test::PeerProcess peer_;
};

class InUseTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override { RestoreTargetTable::instance().clear(); }
  void TearDown() override { RestoreTargetTable::instance().clear(); }
  platform::testing::TempFolder folder_;
};

TEST_F(InUseTargetsTest, MissingAndFreeTargetsAreWrittenInPlace) {
  const std::string missing = folder_ / "missing.txt";
  EXPECT_FALSE(isRestoreTargetInUse(missing));
  prepareRestoreTarget(missing);
  RestoreTargetPair pair;
  ASSERT_TRUE(RestoreTargetTable::instance().find(missing, pair));
  EXPECT_EQ(pair.actual, missing);
  EXPECT_EQ(pair.value, 0u);
  EXPECT_FALSE(RestoreTargetTable::instance().redirected());

  // The probe opens the existing file for writing and leaves it whole, with
  // its attributes.
  const std::string free = folder_ / "free.txt";
  Put(free, "content");
  chmod(free.c_str(), 0444);
  EXPECT_FALSE(isRestoreTargetInUse(free));
  EXPECT_EQ(Slurp(free), "content");
  struct stat status;
  ASSERT_EQ(stat(free.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0444u);
}

TEST_F(InUseTargetsTest, FileHeldOpenByAnotherProcessGetsATemporaryName) {
  const std::string target = folder_ / "held.txt";
  Put(target, "keep me");
  {
    PythonHolder holder(target, "rb", "");
    ASSERT_TRUE(holder.Ready());
    EXPECT_TRUE(isRestoreTargetInUse(target));
    prepareRestoreTarget(target);
    EXPECT_EQ(Slurp(target), "keep me");
  }
  RestoreTargetPair pair;
  ASSERT_TRUE(RestoreTargetTable::instance().find(target, pair));
  EXPECT_TRUE(pair.actual.starts_with(target + ".")) << pair.actual;
  EXPECT_TRUE(pair.actual.ends_with(".wyvtmp")) << pair.actual;
  // target + ".YYYY-MM-DD-hh-mm-ss.wyvtmp"
  EXPECT_EQ(pair.actual.size(), target.size() + 1 + 19 + 7);
  EXPECT_TRUE(RestoreTargetTable::instance().redirected());
  EXPECT_FALSE(isRestoreTargetInUse(target));  // released

  // A second record of the same target keeps the first pair.
  recordRestoreTarget(target, target, true);
  RestoreTargetPair again;
  ASSERT_TRUE(RestoreTargetTable::instance().find(target, again));
  EXPECT_EQ(again.actual, pair.actual);
  EXPECT_EQ(RestoreTargetTable::instance().firstTemporaryPath(), target);
  EXPECT_EQ(RestoreTargetTable::instance().size(), 1u);
}

TEST_F(InUseTargetsTest, LockedFileAnswersLockViolation) {
  const std::string path = folder_ / "locked.bin";
  Put(path, std::string(4096, 'x'));
  HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(checkFileUnlocked(handle), 0);
  {
    PythonHolder holder(path, "r+b", "fcntl.lockf(f, fcntl.LOCK_EX)");
    ASSERT_TRUE(holder.Ready());
    EXPECT_EQ(checkFileUnlocked(handle), ERROR_LOCK_VIOLATION);
  }
  EXPECT_EQ(checkFileUnlocked(handle), 0);
  CloseHandle(handle);
  EXPECT_EQ(checkFileUnlocked(INVALID_HANDLE_VALUE), 0);
  HANDLE folder = CreateFileW(folder_.path(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_EQ(checkFileUnlocked(folder), 0);
  CloseHandle(folder);
}

TEST_F(InUseTargetsTest, SharingHoldsAgainstTheSharedOpenOfTheLibrary) {
  const std::string path = folder_ / "shared.txt";
  Put(path, "x");
  FILE* stream = csl::openFileUtf8(path.c_str(), "rb", csl::kShareDenyWrite);
  ASSERT_NE(stream, nullptr);
  // Deny-write against deny-write, and a writer against the deny-write holder.
  for (uint32_t access : {GENERIC_READ, GENERIC_WRITE}) {
    EXPECT_EQ(CreateFileW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << access;
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  std::fclose(stream);
  HANDLE handle =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // And the other way round: the library's shared open sees this handle's lock.
  EXPECT_EQ(csl::openFileUtf8(path.c_str(), "rb", csl::kShareDenyReadWrite), nullptr);
  CloseHandle(handle);
}

}  // namespace
