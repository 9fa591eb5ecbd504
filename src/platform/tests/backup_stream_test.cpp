#include "platform/backup_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/service_control.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

using namespace platform;
using platform::testing::Put;
using platform::testing::ShellOutput;
using platform::testing::Slurp;

class BackupStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string obstacle = platform::testing::XattrTestObstacle(folder_);
    if (!obstacle.empty()) GTEST_SKIP() << obstacle;
  }
  // Reads the whole sequence in pieces of an awkward size.
  std::string ReadAll(const std::string& path, bool security) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    void* context = nullptr;
    std::string all;
    char buffer[7777];
    for (uint32_t read = 0;;) {
      EXPECT_TRUE(BackupRead(file, buffer, sizeof buffer, &read, false, security, &context));
      if (read == 0) break;
      all.append(buffer, read);
    }
    BackupRead(file, nullptr, 0, nullptr, true, security, &context);
    EXPECT_EQ(context, nullptr);
    CloseHandle(file);
    return all;
  }
  bool WriteAll(const std::string& path, const std::string& sequence, size_t piece,
                int* error = nullptr) {
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    void* context = nullptr;
    bool ok = true;
    for (size_t at = 0; ok && at < sequence.size(); at += piece) {
      uint32_t written = 0;
      const auto length = static_cast<uint32_t>(std::min(piece, sequence.size() - at));
      ok = BackupWrite(file, sequence.data() + at, length, &written, false, true, &context);
      if (!ok && error) *error = GetLastError();
    }
    BackupWrite(file, nullptr, 0, nullptr, true, true, &context);
    CloseHandle(file);
    return ok;
  }

  platform::testing::TempFolder folder_;
};

TEST_F(BackupStreamTest, StreamsOfAFileAndTheirRoundTrip) {
  const std::string source = folder_ / "source.bin";
  // A sparse 10 MiB file with two data ranges, two alternate streams and an
  // extended attribute.
  ASSERT_EQ(std::system(("truncate -s 10M '" + source + "' && printf 'head' | dd of='" + source +
                         "' conv=notrunc status=none && printf 'middle' | dd of='" + source +
                         "' bs=1 seek=5242880 conv=notrunc status=none && "
                         "setfattr -n user.ads.first -v one '" +
                         source + "' && setfattr -n user.ads.second -v 0x00ff10 '" + source +
                         "' && setfattr -n user.ea.colour -v blue '" + source + "'")
                            .c_str()),
            0);
  const std::string sequence = ReadAll(source, true);
  struct stat status;
  ASSERT_EQ(stat(source.c_str(), &status), 0);
  const std::string block = std::to_string(8 + status.st_blksize);
  const std::string raw = folder_ / "sequence.raw";
  Put(raw, sequence);

  // An independent parse of the headers.
  const std::string parsed =
      ShellOutput("/usr/bin/python3 - '" + raw +
                  "' <<'PY'\n"
                  "import struct, sys\n"
                  "d = open(sys.argv[1], 'rb').read(); at = 0\n"
                  "while at < len(d):\n"
                  "    i, a, s, n = struct.unpack_from('<IIQI', d, at); at += 20\n"
                  "    name = d[at:at + n].decode('utf-16-le'); at += n\n"
                  "    body = d[at:at + s]; at += s\n"
                  "    extra = body[:8].hex() if i == 9 else body.hex() if i == 4 else ''\n"
                  "    print(i, a, s, name, extra)\n"
                  "PY\n");
  EXPECT_EQ(parsed,
            // security record without ACLs; one EA entry (8 + "colour" + NUL + "blue");
            // the data ranges are whole file-system blocks, each after its offset
            "3 0 24  \n"
            "2 0 19  \n"
            "9 8 " +
                block +
                "  0000000000000000\n"
                "9 8 " +
                block +
                "  0000500000000000\n"
                "9 8 8  0000a00000000000\n"
                "4 0 3 :first:$DATA 6f6e65\n"
                "4 0 3 :second:$DATA 00ff10\n")
      << parsed;
  // The alternate streams' bytes are those of the xattrs.
  EXPECT_NE(
      sequence.find(ShellOutput("getfattr --only-values -n user.ads.second '" + source + "'")),
      std::string::npos);

  const std::string copy = folder_ / "copy.bin";
  ASSERT_TRUE(WriteAll(copy, sequence, 4099));
  EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + copy + "'").c_str()), 0);
  const auto dump = [](const std::string& path) {
    std::string text = ShellOutput("cd \"$(dirname '" + path + "')\" && getfattr -d -m - -e hex '" +
                                   path.substr(path.rfind('/') + 1) + "' 2>/dev/null");
    return text.substr(text.find('\n') + 1);  // without the "# file:" line
  };
  EXPECT_EQ(dump(copy), dump(source));
  // The holes came back as holes.
  EXPECT_EQ(ShellOutput("/usr/bin/python3 -c \"import os; f = os.open('" + copy +
                        "', os.O_RDONLY); print(os.lseek(f, 0, os.SEEK_HOLE) < 5242880, "
                        "os.lseek(f, 5242880, os.SEEK_DATA) == 5242880)\""),
            "True True\n");
}

TEST_F(BackupStreamTest, SeekSkipsOnlyTheCurrentStream) {
  const std::string path = folder_ / "plain.txt";
  Put(path, "0123456789");
  ASSERT_EQ(setxattr(path.c_str(), "user.ads.s", "xyz", 3, 0), 0);
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  void* context = nullptr;
  char header[20];
  uint32_t read = 0;
  ASSERT_TRUE(BackupRead(file, header, 20, &read, false, false, &context));
  EXPECT_EQ(header[0], static_cast<char>(BACKUP_DATA));
  uint32_t low = 0, high = 0;
  EXPECT_TRUE(BackupSeek(file, 4, 0, &low, &high, &context));
  EXPECT_EQ(low, 4u);
  EXPECT_FALSE(BackupSeek(file, 0xFFFFFFFF, 0x7FFFFFFF, &low, &high, &context));
  EXPECT_EQ(GetLastError(), ERROR_SEEK);
  EXPECT_EQ(low, 6u);
  ASSERT_TRUE(BackupRead(file, header, 20, &read, false, false, &context));
  EXPECT_EQ(header[0], static_cast<char>(BACKUP_ALTERNATE_DATA));
  BackupRead(file, nullptr, 0, nullptr, true, false, &context);
  CloseHandle(file);
}

// The sparse blocks are the ranges that hold data, however the file system
// keeps them: preallocated space is a hole until written, and data written
// into it before it reached the disk is data; space allocated past the size
// is no part of the file; thousands of ranges take several looks at the
// extent map. The copy restores equal to its source.
TEST_F(BackupStreamTest, SparseBlocksAreTheRangesThatHoldData) {
  constexpr off_t kKiB = 1024;
  struct Op {
    enum Kind { kWrite, kPreallocate, kPreallocateBeyond, kSync } kind;
    off_t at = 0;
    off_t length = 0;
  };
  struct Case {
    const char* name;
    off_t size;
    std::vector<Op> ops;
    std::vector<std::pair<off_t, off_t>> blocks;  // place and length; the end block aside
  };
  std::vector<Op> manyOps;
  std::vector<std::pair<off_t, off_t>> manyBlocks;
  for (off_t at = 4 * kKiB; at < 1500 * 8 * kKiB; at += 8 * kKiB) {
    manyOps.push_back({Op::kWrite, at, 4 * kKiB});
    manyBlocks.emplace_back(at, 4 * kKiB);
  }
  const Case cases[] = {
      {"written pages, holes between",
       64 * kKiB,
       {{Op::kWrite, 0, 4 * kKiB}, {Op::kWrite, 12 * kKiB, 8 * kKiB}},
       {{0, 4 * kKiB}, {12 * kKiB, 8 * kKiB}}},
      {"preallocated, never written",
       64 * kKiB,
       {{Op::kWrite, 0, 4 * kKiB}, {Op::kPreallocate, 16 * kKiB, 32 * kKiB}},
       {{0, 4 * kKiB}}},
      {"preallocated, written in part",
       64 * kKiB,
       {{Op::kPreallocate, 16 * kKiB, 32 * kKiB}, {Op::kWrite, 24 * kKiB, 8 * kKiB}},
       {{24 * kKiB, 8 * kKiB}}},
      {"preallocated, written in part and synced",
       64 * kKiB,
       {{Op::kPreallocate, 16 * kKiB, 32 * kKiB}, {Op::kWrite, 24 * kKiB, 8 * kKiB}, {Op::kSync}},
       {{24 * kKiB, 8 * kKiB}}},
      {"written beside preallocated space written in part",
       64 * kKiB,
       {{Op::kWrite, 12 * kKiB, 4 * kKiB},
        {Op::kSync},
        {Op::kPreallocate, 16 * kKiB, 16 * kKiB},
        {Op::kWrite, 16 * kKiB, 4 * kKiB}},
       {{12 * kKiB, 8 * kKiB}}},
      {"preallocated to its end, written at its end",
       64 * kKiB,
       {{Op::kPreallocate, 32 * kKiB, 32 * kKiB}, {Op::kWrite, 60 * kKiB, 4 * kKiB}},
       {{60 * kKiB, 4 * kKiB}}},
      {"allocated past its size",
       64 * kKiB,
       {{Op::kWrite, 0, 4 * kKiB}, {Op::kPreallocateBeyond, 64 * kKiB, 64 * kKiB}},
       {{0, 4 * kKiB}}},
      {"1,500 ranges", 1500 * 8 * kKiB, manyOps, manyBlocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ / "sparse.bin";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    for (const Op& op : c.ops) {
      if (op.kind == Op::kWrite) {
        const std::string bytes(static_cast<size_t>(op.length), 'd');
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), op.at), op.length);
      } else if (op.kind == Op::kSync) {
        ASSERT_EQ(fsync(fd), 0);
      } else if (fallocate(fd, op.kind == Op::kPreallocateBeyond ? FALLOC_FL_KEEP_SIZE : 0, op.at,
                           op.length) != 0) {
        GTEST_SKIP() << "no preallocation here";
      }
    }
    close(fd);
    const std::string sequence = ReadAll(path, false);
    std::vector<std::pair<off_t, off_t>> blocks;
    off_t end = -1;
    for (size_t at = 0; at + 20 <= sequence.size();) {
      uint32_t id;
      uint64_t size;
      std::memcpy(&id, sequence.data() + at, 4);
      std::memcpy(&size, sequence.data() + at + 8, 8);
      at += 20;
      if (id == BACKUP_SPARSE_BLOCK) {
        ASSERT_GE(size, 8u);
        uint64_t place;
        std::memcpy(&place, sequence.data() + at, 8);
        if (size == 8)
          end = static_cast<off_t>(place);
        else
          blocks.emplace_back(static_cast<off_t>(place), static_cast<off_t>(size - 8));
      }
      at += size;
    }
    EXPECT_EQ(blocks, c.blocks);
    const bool endsInAHole = c.blocks.back().first + c.blocks.back().second < c.size;
    EXPECT_EQ(end, endsInAHole ? c.size : -1);
    const std::string copy = folder_ / "copy.bin";
    ASSERT_TRUE(WriteAll(copy, sequence, 65536));
    EXPECT_EQ(std::system(("cmp -s '" + path + "' '" + copy + "'").c_str()), 0);
  }
}

// A file cut while it is read must not reach the backup as zeros: the read
// fails and says how many bytes its data lacks.
TEST_F(BackupStreamTest, AFileThatShrinksWhileReadFailsTheRead) {
  struct Case {
    uint32_t readBeforeCut;  // bytes of the data read before the cut
    off_t cutTo;
    uint64_t missing;
  };
  constexpr uint32_t kSize = 200000;
  const Case cases[] = {{0, 1000, kSize - 1000},
                        {100000, 1000, kSize - 100000},
                        {100000, 150000, kSize - 150000},
                        {4096, 0, kSize - 4096}};
  for (const Case& c : cases) {
    const std::string path = folder_ / "shrinking.bin";
    Put(path, std::string(kSize, 'd'));
    // Opened as the disk back end opens it: others may only read, which
    // Linux does not enforce on a later writer.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    void* context = nullptr;
    std::string buffer(kSize, '\0');
    uint32_t read = 0;
    ASSERT_TRUE(BackupRead(file, buffer.data(), 20, &read, false, false, &context));
    ASSERT_EQ(read, 20u);
    if (c.readBeforeCut > 0) {
      ASSERT_TRUE(BackupRead(file, buffer.data(), c.readBeforeCut, &read, false, false, &context));
      ASSERT_EQ(read, c.readBeforeCut);
    }
    ASSERT_EQ(truncate(path.c_str(), c.cutTo), 0);
    bool failed = false;
    for (int reads = 0; reads < 10 && !failed; ++reads) {
      failed = !BackupRead(file, buffer.data(), 65536, &read, false, false, &context);
      if (!failed) {
        EXPECT_EQ(buffer.substr(0, read).find('\0'), std::string::npos) << "zeros delivered";
      }
    }
    EXPECT_TRUE(failed) << c.readBeforeCut << " then cut to " << c.cutTo;
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(BackupReadMissingBytes(context), c.missing) << c.readBeforeCut;
    BackupRead(file, nullptr, 0, nullptr, true, false, &context);
    CloseHandle(file);
  }
  EXPECT_EQ(BackupReadMissingBytes(nullptr), 0u);
}

// A file cut after its size was taken and before its data ranges were
// found would read as a sparse file of the old size: the first read fails
// and says what the file lacks, and so does every later read of that
// context.
TEST_F(BackupStreamTest, AFileCutAsItsReadContextIsBuiltFailsTheRead) {
  struct Case {
    const char* name;
    bool sparse;  // data at the start, a hole, data at the end
    off_t cutTo;
  };
  constexpr off_t kSize = 1 << 20;
  const Case cases[] = {{"dense to nothing", false, 0},
                        {"dense to a part", false, 1000},
                        {"sparse to nothing", true, 0},
                        {"sparse into its hole", true, 300000},
                        {"sparse into its last range", true, kSize - 100}};
  for (const Case& c : cases) {
    const std::string path = folder_ / "cut.bin";
    if (c.sparse) {
      Put(path, std::string(4096, 's'));
      ASSERT_EQ(truncate(path.c_str(), kSize), 0);
      const int fd = open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, std::string(4096, 'e').data(), 4096, kSize - 4096), 4096);
      close(fd);
    } else {
      Put(path, std::string(kSize, 'd'));
    }
    std::vector<std::string> seen;
    platform::testing::ScopedBackupReadScanHook hook([&](const std::string& scanned) {
      seen.push_back(scanned);
      ASSERT_EQ(truncate(path.c_str(), c.cutTo), 0);
    });
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    void* context = nullptr;
    char buffer[4096];
    uint32_t read = 7;
    EXPECT_FALSE(BackupRead(file, buffer, sizeof buffer, &read, false, false, &context)) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF) << c.name;
    EXPECT_EQ(read, 0u) << c.name;
    EXPECT_EQ(BackupReadMissingBytes(context), static_cast<uint64_t>(kSize - c.cutTo)) << c.name;
    EXPECT_FALSE(BackupRead(file, buffer, sizeof buffer, &read, false, false, &context)) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF) << c.name;
    EXPECT_TRUE(BackupRead(file, nullptr, 0, nullptr, true, false, &context));
    EXPECT_EQ(context, nullptr);
    CloseHandle(file);
    EXPECT_EQ(seen, std::vector<std::string>{path}) << c.name;
  }
}

TEST_F(BackupStreamTest, UnsafeNamesAndOversizedStreamsAreRefused) {
  auto alternate = [](const std::string& name, const std::string& data) {
    std::string name16;
    for (char c : ":" + name + ":$DATA") name16 += std::string{c, '\0'};
    std::string header(20, '\0');
    header[0] = BACKUP_ALTERNATE_DATA;
    for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<char>(data.size() >> (8 * i));
    header[16] = static_cast<char>(name16.size());
    return header + name16 + data;
  };
  for (const char* name : {"a/b", "a\\b", ".", "..", ""}) {
    int error = 0;
    EXPECT_FALSE(WriteAll(folder_ / "target", alternate(name, "x"), 64, &error)) << name;
    EXPECT_EQ(error, ERROR_INVALID_NAME) << name;
  }
  std::string nul = alternate("ab", "x");
  nul[22] = '\0';  // "a\0b"... the second character
  int error = 0;
  EXPECT_FALSE(WriteAll(folder_ / "target", nul, 64, &error));
  // Larger than any xattr value may be.
  error = 0;
  EXPECT_FALSE(
      WriteAll(folder_ / "target", alternate("big", std::string(1 << 20, 'b')), 65536, &error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(getxattr((folder_ / "target").c_str(), "user.ads.big", nullptr, 0), -1);
}

TEST_F(BackupStreamTest, ReparseDataRestoresTheLink) {
  const std::string link = folder_ / "link";
  ASSERT_EQ(symlink("some/target.txt", link.c_str()), 0);
  HANDLE file = CreateFileW(link, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  void* context = nullptr;
  char buffer[256];
  uint32_t read = 0;
  ASSERT_TRUE(BackupRead(file, buffer, sizeof buffer, &read, false, true, &context));
  BackupRead(file, nullptr, 0, nullptr, true, true, &context);
  CloseHandle(file);
  const std::string sequence(buffer, read);
  ASSERT_EQ(sequence[0], static_cast<char>(BACKUP_REPARSE_DATA));

  // Over a new file and an empty directory: each becomes the link.
  mkdir((folder_ / "empty").c_str(), 0755);
  for (const char* name : {"restored", "empty"}) {
    const std::string target = folder_ / name;
    ASSERT_TRUE(WriteAll(target, sequence, 7)) << name;
    EXPECT_EQ(ShellOutput("readlink '" + target + "'"), "some/target.txt\n") << name;
  }
  EXPECT_EQ(ShellOutput("ls -A '" + folder_.path() + "' | grep -c reparse"), "0\n");

  // A directory with content stays; bad reparse data changes nothing.
  mkdir((folder_ / "full").c_str(), 0755);
  Put(folder_ / "full/kept.txt", "k");
  int error = 0;
  EXPECT_FALSE(WriteAll(folder_ / "full", sequence, 64, &error));
  EXPECT_EQ(error, ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(Slurp(folder_ / "full/kept.txt"), "k");
  std::string otherTag = sequence;
  otherTag[20] = 0x13;  // a tag that is no symbolic link
  std::string shortTarget = sequence;
  shortTarget[24] = static_cast<char>(shortTarget[24] + 1);  // length past the data
  for (const std::string& bad : {otherTag, shortTarget}) {
    error = 0;
    EXPECT_FALSE(WriteAll(folder_ / "plain", bad, 64, &error));
    EXPECT_EQ(error, ERROR_INVALID_REPARSE_DATA);
    struct stat status;
    ASSERT_EQ(lstat((folder_ / "plain").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
  }
}

}  // namespace
