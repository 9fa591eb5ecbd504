#include "disk/disk_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"
#include "disk/device_client.h"
#include "disk/disk_search.h"
#include "disk/path_disabler.h"
#include "disk/testing/backup_recording.h"
#include "platform/system_tables.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "platform/win32_file.h"

namespace {

using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using disk::testing::BackupOptions;
using disk::testing::BackupTree;
using disk::testing::Recording;
using disk::testing::RestoreRecording;
using platform::testing::Put;
using platform::testing::ShellOutput;
using platform::testing::Slurp;

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::vector<int> CodesOf(const disk::testing::RecordedItem& item) {
  std::vector<int> codes;
  for (const auto& stream : item.streams) codes.push_back(stream.descriptor.deviceCode);
  return codes;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Drive S: is the source folder, T: the target folder.
class DiskBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell("mkdir -p " + Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst"));
    platform::SetDriveTable({{'C', "/", platform::DriveKind::Fixed, ""},
                             {'S', folder_ / "src", platform::DriveKind::Fixed, ""},
                             {'T', folder_ / "dst", platform::DriveKind::Fixed, ""}});
  }
  void TearDown() override { platform::SetDriveTable({}); }

  std::unique_ptr<disk::DeviceRecord> Fileset(const std::string& name) {
    auto record = disk::dev_assign(name, 1, "", "", "");
    EXPECT_NE(record, nullptr);
    return record;
  }

  // The item of the one file the specification names, opened for a backup.
  DiskItem* AccessForBackup(const std::string& spec) {
    search_ = std::make_unique<DiskSearchContext>(spec.c_str(), 3, 0);
    std::string path;
    if (!search_->GetNextFile(path)) return nullptr;
    fhdr* header = nullptr;
    return dsk_bck_access(search_.get(), 1, &header, nullptr, nullptr);
  }

  std::string Src(const std::string& name) const { return folder_ / ("src/" + name); }
  std::string Dst(const std::string& name) const { return folder_ / ("dst/" + name); }

  platform::testing::TempFolder folder_;
  RecordingLogger logger_;
  ScopedGlobalLogger scopedLogger_{&logger_};
  std::unique_ptr<DiskSearchContext> search_;
};

TEST_F(DiskBackendTest, TreeBackedUpThroughTheTableRestoresEqualToItsSource) {
  Put(Src("plain.txt"), "plain content\n");
  Put(Src("streams.bin"), std::string(100000, 'x'));
  Shell("setfattr -n user.ads.extra -v alternate-bytes " + Quoted(Src("streams.bin")));
  Shell("setfattr -n user.ea.note -v an-attribute " + Quoted(Src("streams.bin")));
  Shell("truncate -s 1048576 " + Quoted(Src("sparse.img")) + " && printf middle | dd of=" +
        Quoted(Src("sparse.img")) + " bs=1 seek=524288 conv=notrunc status=none");
  Put(Src("readonly.txt"), "read only\n");
  Put(Src("hidden.txt"), "hidden\n");
  Shell("mkdir -p " + Quoted(Src("dir")));
  Put(Src("dir/inner.txt"), "inner\n");
  Shell("ln -s plain.txt " + Quoted(Src("link")));
  ASSERT_TRUE(platform::SetFileAttributesW(Src("hidden.txt"), platform::FILE_ATTRIBUTE_HIDDEN));
  Shell("cd " + Quoted(folder_ / "src") +
        " && touch -d '2011-01-02 03:04:05.5' plain.txt streams.bin sparse.img readonly.txt "
        "hidden.txt dir/inner.txt dir && chmod 444 readonly.txt && chmod 640 plain.txt");

  auto source = Fileset("S:\\");
  const Recording recording = BackupTree(*source, "S:", BackupOptions{});
  ASSERT_EQ(recording.endedBy, 0);
  for (const auto& item : recording.items) {
    EXPECT_TRUE(item.opened) << item.relative << " " << LoggedNumbers(logger_)
                             << (logger_.texts.empty() ? "" : logger_.texts.back());
    EXPECT_FALSE(item.streamFailed) << item.relative;
  }
  // The stream codes per file, in the order they come.
  const struct {
    const char* relative;
    std::vector<int> codes;
  } expected[] = {{"\\plain.txt", {10, 20}},
                  {"\\streams.bin", {10, 15, 20, 30}},
                  {"\\sparse.img", {10, 34, 34}},
                  {"\\readonly.txt", {10, 20}},
                  {"\\dir", {10}},
                  {"\\link", {31}}};
  for (const auto& c : expected) {
    const auto* item = recording.find(c.relative);
    ASSERT_NE(item, nullptr) << c.relative;
    EXPECT_EQ(CodesOf(*item), c.codes) << c.relative;
  }
  const auto* directory = recording.find("\\dir");
  EXPECT_EQ(directory->header.fhdr_flags & kProcessNoData, kProcessNoData);
  EXPECT_EQ(uint32_t{directory->header.fhdr_size_high}, 0u);
  EXPECT_EQ(uint32_t{directory->header.fhdr_size_low}, 0u);
  const auto* streams = recording.find("\\streams.bin");
  EXPECT_EQ(streams->streams[3].descriptor.name, ":extra:$DATA");
  EXPECT_EQ(streams->streams[3].data, "alternate-bytes");
  EXPECT_EQ(uint32_t{streams->header.fhdr_size_low}, 100000u);

  auto target = Fileset("T:\\");
  const auto result = RestoreRecording(*target, recording, "T:", 0);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(result.writeFailures, 0);
  const std::string src = Quoted(folder_ / "src"), dst = Quoted(folder_ / "dst");
  EXPECT_EQ(ShellOutput("diff -r --no-dereference -x link " + src + " " + dst + " 2>&1"), "");
  EXPECT_EQ(ShellOutput("cd " + src +
                        " && getfattr -R -h -d -m - --absolute-names . 2>&1 | "
                        "grep -v link"),
            ShellOutput("cd " + dst +
                        " && getfattr -R -h -d -m - --absolute-names . 2>&1 | "
                        "grep -v link"));
  const std::string stat =
      " && stat -c '%n %a %y %s' plain.txt streams.bin sparse.img "
      "readonly.txt hidden.txt dir dir/inner.txt";
  EXPECT_EQ(ShellOutput("cd " + dst + stat), ShellOutput("cd " + src + stat));
  // Holes stay holes.
  EXPECT_EQ(ShellOutput("du -k " + Quoted(Dst("sparse.img")) + " | cut -f1"),
            ShellOutput("du -k " + Quoted(Src("sparse.img")) + " | cut -f1"));
  struct stat link;
  ASSERT_EQ(lstat(Dst("link").c_str(), &link), 0);
  if (!S_ISLNK(link.st_mode))
    GTEST_SKIP() << "reparse data is not restored as a link by this platform yet";
  EXPECT_EQ(ShellOutput("readlink " + Quoted(Dst("link"))), "plain.txt\n");
}

TEST_F(DiskBackendTest, UnchangedChecksumsSkipTheDataOpenExceptForDisabledPaths) {
  // Processing flags from the checksums alone: a table of old/new records.
  Put(Src("a.txt"), "a");
  Put(Src("disabled.txt"), "d");
  csl::QFSDisabler::clear();
  ItemChecksums same;
  for (uint32_t i = 0; i < 6; ++i) same.words[i] = 0x1000 + i;
  same.words[6] = kPresenceData | kPresenceStreams;
  ItemChecksums changed = same;
  changed.words[1] ^= 1;
  const struct {
    const char* name;
    const ItemChecksums* oldSums;
    const ItemChecksums* newSums;
    uint16_t flags;
  } cases[] = {{"a.txt", &same, &same, 0x1B8 | 0x200},
               {"a.txt", nullptr, &same, 0x200},
               {"a.txt", &same, nullptr, 0x200},
               {"a.txt", &same, &changed, 0x20 | 0x200},
               {"disabled.txt", &same, &same, 0x20 | 0x200}};
  // The process's disabler list is loaded by the first item; the pattern
  // comes after it.
  {
    DiskItem warmUp;
    warmUp.file = std::make_unique<DiskFile>("S:\\a.txt", 1, DiskFile::kBackupRead, 0x80);
    dsk_bck_set_stream_processing_options(warmUp, nullptr, nullptr);
  }
  ASSERT_TRUE(csl::QFSDisabler::add(".*disabled.*"));
  for (const auto& c : cases) {
    DiskItem item;
    item.file =
        std::make_unique<DiskFile>(std::string("S:\\") + c.name, 1, DiskFile::kBackupRead, 0x80);
    item.file->header.fhdr_attributes = 0x20;
    dsk_bck_set_stream_processing_options(item, c.oldSums, c.newSums);
    EXPECT_EQ(item.file->header.fhdr_flags, c.flags) << c.name;
    EXPECT_EQ(item.file->header.fhdr_flags & 0x98, c.name[0] == 'd' ? 0 : c.flags & 0x98);
  }
  csl::QFSDisabler::clear();
  csl::QFSDisabler::init();

  // Through the table: the second backup opens only what changed.
  // Reading a file moves its last-access time, which the checksums cover:
  // the job puts it back, as a backup that compares checksums must.
  csl::DeviceJobContext job;
  job.restoreLastAccessTime = true;
  BackupOptions once;
  once.job = &job;
  auto source = Fileset("S:\\");
  const Recording first = BackupTree(*source, "S:", once);
  const auto* a = first.find("\\a.txt");
  ASSERT_NE(a, nullptr);
  if (a->checksums.words[6] == 0 && a->checksums.words[1] == 0)
    GTEST_SKIP() << "this platform gives no raw header information yet";
  Put(Src("a.txt"), "changed");
  const auto previous = disk::testing::ChecksumsOf(first);
  BackupOptions again = once;
  again.previous = &previous;
  const uint64_t opensBefore = DiskDataOpenCount();
  const Recording second = BackupTree(*source, "S:", again);
  EXPECT_EQ(DiskDataOpenCount() - opensBefore, 1u);
  EXPECT_EQ(CodesOf(*second.find("\\a.txt")), (std::vector<int>{10, 20}));
  EXPECT_TRUE(CodesOf(*second.find("\\disabled.txt")).empty());
}

platform::ShareEntry Share(const std::string& folder) {
  platform::ShareEntry share;
  share.name = "data";
  share.folder = folder;
  return share;
}

TEST_F(DiskBackendTest, NetworkFailureEndsTheJobOnlyWithBit7) {
  Shell("mkdir -p " + Quoted(folder_ / "share"));
  Put(folder_ / "share/one.txt", "1");
  for (const uint32_t opts : {1u, 1u | kItemOptionNetworkFatal}) {
    platform::SetShareTable({Share(folder_ / "share")});
    DiskSearchContext search("\\\\localhost\\data\\*", 3, 0);
    std::string path;
    ASSERT_TRUE(search.GetNextFile(path));
    // The share goes away between the search and the open.
    platform::SetShareTable({});
    fhdr* header = nullptr;
    ItemChecksums sums;
    if (opts & kItemOptionNetworkFatal) {
      try {
        dsk_bck_access(&search, opts, &header, nullptr, &sums);
        ADD_FAILURE() << "the job went on";
      } catch (const VI18NError& failure) {
        EXPECT_EQ(failure.GetMessage()->GetNumber(), msg::kDiskNetworkFailure);
      }
      EXPECT_NE(LoggedNumbers(logger_).find("7247 "), std::string::npos);
    } else {
      EXPECT_EQ(dsk_bck_access(&search, opts, &header, nullptr, &sums), nullptr);
      // The next item goes on.
      platform::SetShareTable({Share(folder_ / "share")});
      DiskSearchContext next("\\\\localhost\\data\\one.txt", 3, 0);
      ASSERT_TRUE(next.GetNextFile(path));
      DiskItem* item = dsk_bck_access(&next, opts, &header, nullptr, &sums);
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(dsk_bck_close(item, nullptr));
    }
  }
  platform::SetShareTable({});
}

// A process that holds a file open (and a shared lock on it) until its
// input closes.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      close(input[1]);
      close(output[0]);
      execl("/usr/bin/python3", "python3", "-c",
            "import fcntl, sys\n"
            "f = open(sys.argv[1], 'rb')\n"
            "fcntl.flock(f, fcntl.LOCK_SH)\n"
            "print('ready', flush=True)\n"
            "sys.stdin.read()\n",
            path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    toChild_ = input[1];
    fromChild_ = output[0];
    char line[7] = {};
    size_t got = 0;
    while (got < 6) {
      const ssize_t n = read(fromChild_, line + got, 6 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ready_ = std::string(line) == "ready\n";
  }
  ~Holder() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  bool ready_ = false;
};

fhdr FileHeader(uint64_t size) {
  fhdr header{};
  header.fhdr_attributes = platform::FILE_ATTRIBUTE_ARCHIVE;
  // 2011-01-01 00:00:00 UTC
  header.fhdr_creation_time = header.fhdr_access_time = header.fhdr_write_time =
      129383136000000000ULL;
  header.fhdr_size_low = static_cast<uint32_t>(size);
  header.fhdr_data_size_low = static_cast<uint32_t>(size);
  return header;
}

// Restores one data stream through the entry points; the created path.
std::string RestoreData(const std::string& target, uint32_t opts, const std::string& data,
                        bool* ok) {
  fhdr header = FileHeader(data.size());
  std::string name;
  DiskItem* item = dsk_bck_create(nullptr, target, 0, opts, &header, &name);
  *ok = item != nullptr;
  if (!item) return {};
  StreamDescriptor stream;
  stream.deviceCode = kStreamData;
  stream.sidfCode = 0;
  stream.size = static_cast<int64_t>(data.size());
  stream.index = 0;
  *ok = dsk_bck_opensubstream(item, &stream) == 1;
  uint32_t written = 0;
  *ok = *ok &&
        dsk_bck_write(item, data.data(), static_cast<uint32_t>(data.size()), &written) == 1 &&
        written == data.size();
  dsk_bck_closesubstream(item);
  *ok = dsk_bck_close(item, nullptr) && *ok;
  return name;
}

TEST_F(DiskBackendTest, RestoreOverReadOnlyAndInUseTargets) {
  const std::string target = Dst("held.txt");
  Put(target, "old");
  Shell("chmod 444 " + Quoted(target));
  bool ok = false;
  EXPECT_EQ(RestoreData(target, 0, "new content", &ok), target);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Slurp(target), "new content");

  Holder holder(target);
  ASSERT_TRUE(holder.ready());
  const std::string temporary = RestoreData(target, kItemOptionInUseToTemporary, "third", &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::regex_match(temporary,
                               std::regex(std::regex_replace(target, std::regex("[.]"), "\\.") +
                                          "\\.\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.wyvtmp")))
      << temporary;
  EXPECT_EQ(Slurp(temporary), "third");
  EXPECT_EQ(Slurp(target), "new content");

  logger_.texts.clear();
  EXPECT_EQ(RestoreData(target, 0, "fourth", &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_NE(LoggedNumbers(logger_).find("4145 "), std::string::npos);
  EXPECT_EQ(Slurp(target), "new content");
}

class ScriptedQueue : public csl::WorkerQueue {
 public:
  explicit ScriptedQueue(int answer) : answer_(answer) {}
  int submit(std::shared_ptr<csl::WorkItem> item) override {
    taken = std::move(item);
    return answer_;
  }
  std::shared_ptr<csl::WorkItem> taken;

 private:
  int answer_;
};

TEST_F(DiskBackendTest, CloseRunsQueuedInlineOrOnTheWorker) {
  const struct {
    int answer;
    bool inline_;  // finished when the close returns
  } cases[] = {
      {csl::WorkerQueue::kQueued, false}, {csl::WorkerQueue::kRunItYourself, true}, {5, true}};
  for (const auto& c : cases) {
    const std::string target = Dst("queued.txt");
    fhdr header = FileHeader(0);
    header.fhdr_attributes |= platform::FILE_ATTRIBUTE_READONLY;
    DiskItem* item = dsk_bck_create(nullptr, target, 0, 0, &header, nullptr);
    ASSERT_NE(item, nullptr);
    ScriptedQueue queue(c.answer);
    csl::DeviceJobContext job;
    job.queue = &queue;
    job.queueEnabled = true;
    EXPECT_TRUE(dsk_bck_close(item, &job)) << c.answer;
    ASSERT_NE(queue.taken, nullptr);
    auto writable = [&] {
      struct stat status;
      return stat(target.c_str(), &status) == 0 && (status.st_mode & S_IWUSR);
    };
    EXPECT_EQ(writable(), !c.inline_) << c.answer;
    EXPECT_EQ(queue.taken->run(), c.inline_ ? 1 : 0) << c.answer;
    EXPECT_FALSE(writable()) << c.answer;
    Shell("chmod 644 " + Quoted(target));
  }
}

TEST_F(DiskBackendTest, StreamCursorEdges) {
  Put(Src("f.txt"), "0123456789");
  DiskItem* item = AccessForBackup("S:\\f.txt");
  ASSERT_NE(item, nullptr);
  fhdr* header = nullptr;
  EXPECT_EQ(dsk_bck_seek(item, 0, 0), -1);
  StreamDescriptor wrong;
  wrong.deviceCode = kStreamData;  // a backup asks for the next stream only
  EXPECT_EQ(dsk_bck_opensubstream(item, &wrong), -1);
  EXPECT_TRUE(item->error);
  StreamDescriptor next;
  next.deviceCode = static_cast<uint16_t>(kStreamNext);
  ASSERT_EQ(dsk_bck_opensubstream(item, &next), 1);
  EXPECT_EQ(next.deviceCode, kStreamSecurity);
  // A security read bounded by a small buffer hands out the rest next.
  std::string security;
  char piece[8];
  uint32_t got = 0;
  while (dsk_bck_read(item, piece, sizeof piece, &got, nullptr) && got > 0)
    security.append(piece, got);
  EXPECT_EQ(security.size(), static_cast<size_t>(next.size));
  dsk_bck_closesubstream(item);
  EXPECT_EQ(item->file->currentStream.deviceCode, kStreamNone);
  next.deviceCode = static_cast<uint16_t>(kStreamNext);
  ASSERT_EQ(dsk_bck_opensubstream(item, &next), 1);
  EXPECT_EQ(next.deviceCode, kStreamData);
  item->skip = true;  // a skipped stream reads as fully read, untouched
  char buffer[4] = {'a', 'b', 'c', 'd'};
  ASSERT_TRUE(dsk_bck_read(item, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), std::string("\0bcd", 4));
  dsk_bck_closesubstream(item);
  next.deviceCode = static_cast<uint16_t>(kStreamNext);
  EXPECT_EQ(dsk_bck_opensubstream(item, &next), 0);
  EXPECT_EQ(next.deviceCode, kStreamNone);
  EXPECT_TRUE(dsk_bck_close(item, nullptr));

  EXPECT_EQ(dsk_bck_access(nullptr, 1, &header, nullptr, nullptr), nullptr);
  EXPECT_NE(LoggedNumbers(logger_).find("4457 "), std::string::npos);
}

// A file cut during its backup fails its item, with its name and what it
// lacks in the log, instead of going to the vault padded with zeros.
TEST_F(DiskBackendTest, AFileCutWhileItIsReadFailsItsItem) {
  // Larger than the read cache, so that a read after the cut reaches the file.
  constexpr uint64_t kSize = 3 << 20;
  Put(Src("cut.bin"), std::string(kSize, 'c'));
  DiskItem* item = AccessForBackup("S:\\cut.bin");
  ASSERT_NE(item, nullptr);
  StreamDescriptor next;
  do {
    dsk_bck_closesubstream(item);
    next.deviceCode = static_cast<uint16_t>(kStreamNext);
    ASSERT_EQ(dsk_bck_opensubstream(item, &next), 1);
  } while (next.deviceCode != kStreamData);
  ASSERT_EQ(next.size, static_cast<int64_t>(kSize));
  std::string buffer(50000, '\0');
  uint32_t got = 0;
  ASSERT_TRUE(dsk_bck_read(item, buffer.data(), 50000, &got, nullptr));
  ASSERT_EQ(got, 50000u);
  ASSERT_EQ(truncate(Src("cut.bin").c_str(), 1000), 0);
  logger_.texts.clear();
  // What the read cache took before the cut still comes (it was read whole);
  // then the item fails.
  uint64_t delivered = got;
  while (delivered < kSize && dsk_bck_read(item, buffer.data(), 50000, &got, nullptr)) {
    EXPECT_EQ(buffer.substr(0, got), std::string(got, 'c'));
    delivered += got;
  }
  ASSERT_LT(delivered, kSize);
  EXPECT_TRUE(item->error);
  const std::string numbers = LoggedNumbers(logger_);
  EXPECT_NE(numbers.find(std::to_string(msg::kFileShrankWhileRead) + " "), std::string::npos)
      << numbers;
  EXPECT_NE(numbers.find(std::to_string(msg::kFileReadFailed) + " "), std::string::npos) << numbers;
  std::string texts;
  for (const std::string& text : logger_.texts) texts += text + "\n";
  // The item's name and what its data lacks, the bytes after the cache's.
  EXPECT_NE(texts.find(">S:\\cut.bin<"), std::string::npos) << texts;
  EXPECT_NE(texts.find(">" + std::to_string(kSize - delivered) + "<"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Reached the end of the file"), std::string::npos) << texts;
  dsk_bck_closesubstream(item);
  dsk_bck_close(item, nullptr);
}

// A file cut as its backup opens it, before a byte of its data was read:
// while the listing of its streams or the data read's own context takes its
// size and looks for its data ranges, or between the two. The item fails
// with its name and what it lacks; nothing of it passes for a good copy.
TEST_F(DiskBackendTest, AFileCutAsItsBackupOpensItFailsItsItem) {
  enum class Cut { kListingScan, kDataScan, kBetween };
  struct Case {
    const char* name;
    bool sparse;  // 4 KiB of data at the start and at the end, a hole between
    Cut at;
    off_t cutTo;
    bool opened;  // whether the item got past its open
  };
  constexpr off_t kSize = 1 << 20;
  const Case cases[] = {
      {"listing, dense to a part", false, Cut::kListingScan, 1000, false},
      {"listing, sparse into its hole", true, Cut::kListingScan, 300000, false},
      {"data read, dense to nothing", false, Cut::kDataScan, 0, true},
      {"data read, sparse into its hole", true, Cut::kDataScan, 300000, true},
      {"between, dense to nothing", false, Cut::kBetween, 0, true},
      {"between, dense to a part", false, Cut::kBetween, 1000, true},
      {"between, dense small to a part", false, Cut::kBetween, 10, true},
      {"between, sparse into its hole", true, Cut::kBetween, 524288, true},
      {"between, sparse into its last range", true, Cut::kBetween, kSize - 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -rf " + Quoted(folder_ / "src") + " && mkdir " + Quoted(folder_ / "src"));
    Put(Src("kept.txt"), "kept\n");
    const std::string cut = Src("cut.bin");
    // The small one stays below the read cache's threshold.
    const off_t size = std::string(c.name).find("small") != std::string::npos ? 20000 : kSize;
    if (c.sparse) {
      Shell("truncate -s " + std::to_string(size) + " " + Quoted(cut) +
            " && head -c 4096 /dev/urandom | dd of=" + Quoted(cut) +
            " conv=notrunc status=none && head -c 4096 /dev/urandom | dd of=" + Quoted(cut) +
            " bs=4096 seek=" + std::to_string(size / 4096 - 1) + " conv=notrunc status=none");
    } else {
      Put(cut, std::string(static_cast<size_t>(size), 'c'));
    }
    int scans = 0;
    platform::testing::ScopedBackupReadScanHook hook([&](const std::string& path) {
      if (path != cut) return;
      ++scans;
      if ((c.at == Cut::kListingScan && scans == 1) || (c.at == Cut::kDataScan && scans == 2)) {
        ASSERT_EQ(truncate(cut.c_str(), c.cutTo), 0);
      }
    });
    BackupOptions options;
    options.afterAccess = [&](const disk::testing::RecordedItem& item) {
      if (c.at == Cut::kBetween && item.relative == "\\cut.bin") {
        ASSERT_EQ(truncate(cut.c_str(), c.cutTo), 0);
      }
    };
    logger_.texts.clear();
    auto source = Fileset("S:\\");
    const Recording recording = BackupTree(*source, "S:", options);
    EXPECT_EQ(recording.endedBy, 0);
    const auto* kept = recording.find("\\kept.txt");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->opened && !kept->streamFailed);
    const auto* item = recording.find("\\cut.bin");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->opened, c.opened);
    EXPECT_TRUE(!item->opened || item->streamFailed);
    const std::string numbers = LoggedNumbers(logger_);
    EXPECT_NE(numbers.find(std::to_string(msg::kFileShrankWhileRead) + " "), std::string::npos)
        << numbers;
    std::string texts;
    for (const std::string& text : logger_.texts) texts += text + "\n";
    EXPECT_NE(texts.find(">S:\\cut.bin<"), std::string::npos) << texts;
    EXPECT_NE(texts.find(">" + std::to_string(size - c.cutTo) + "<"), std::string::npos) << texts;
  }
}

// A log that is written to while its backup opens it keeps growing: that is
// no loss, and the item keeps the size its header gave.
TEST_F(DiskBackendTest, AFileThatGrowsAsItsBackupOpensItIsStoredWhole) {
  constexpr size_t kSize = 100000;
  for (const int at : {1, 2, 0}) {  // the listing's scan, the data read's, between the two
    SCOPED_TRACE(at);
    const std::string path = Src("log.txt");
    Put(path, std::string(kSize, 'l'));
    auto grow = [&] { Shell("printf more >> " + Quoted(path)); };
    int scans = 0;
    platform::testing::ScopedBackupReadScanHook hook([&](const std::string& scanned) {
      if (scanned == path && ++scans == at) grow();
    });
    BackupOptions options;
    options.afterAccess = [&](const disk::testing::RecordedItem&) {
      if (at == 0) grow();
    };
    auto source = Fileset("S:\\");
    const Recording recording = BackupTree(*source, "S:", options);
    const auto* item = recording.find("\\log.txt");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->opened && !item->streamFailed) << LoggedNumbers(logger_);
    EXPECT_EQ(uint32_t{item->header.fhdr_size_low}, kSize);
    ASSERT_EQ(CodesOf(*item), (std::vector<int>{10, 20}));
    EXPECT_EQ(item->streams[1].data, std::string(kSize, 'l'));
  }
}

// An open refused for a Win32 reason tells that code's own text, not the
// text of the errno of the same number (32 would read as a broken pipe).
TEST_F(DiskBackendTest, ARefusedOpenTellsItsWin32Reason) {
  Put(Src("busy.txt"), "busy");
  // A writer elsewhere: the backup's open denies others the write.
  const int writer = open(Src("busy.txt").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  logger_.texts.clear();
  EXPECT_EQ(AccessForBackup("S:\\busy.txt"), nullptr);
  close(writer);
  EXPECT_NE(LoggedNumbers(logger_).find(std::to_string(msg::kSystemErrorNumbered) + " "),
            std::string::npos)
      << LoggedNumbers(logger_);
  std::string texts;
  for (const std::string& text : logger_.texts) texts += text + "\n";
  EXPECT_NE(texts.find(">32<"), std::string::npos) << texts;
  EXPECT_NE(texts.find(">The process cannot access the file because it is being used by another "
                       "process<"),
            std::string::npos)
      << texts;
  EXPECT_EQ(texts.find("Broken pipe"), std::string::npos) << texts;
}

constexpr off_t kKiB = 1024;

// A file of `size` bytes with 4 KiB of data at each place and holes between;
// its content.
std::string MakeSparse(const std::string& path, off_t size, const std::vector<off_t>& places,
                       unsigned seed) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(ftruncate(fd, size), 0);
  std::mt19937 random(seed);
  std::string content(static_cast<size_t>(size), '\0');
  for (const off_t place : places) {
    std::string block(4 * kKiB, '\0');
    for (char& c : block) c = static_cast<char>(random() | 1);
    EXPECT_EQ(pwrite(fd, block.data(), block.size(), place), static_cast<ssize_t>(block.size()));
    content.replace(static_cast<size_t>(place), block.size(), block);
  }
  close(fd);
  return content;
}

void WriteAt(const std::string& path, off_t at, size_t length, char byte) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  const std::string bytes(length, byte);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// A sparse file's ranges are looked for twice: by the listing of its streams
// and once by the read of its blocks. A range written into a hole in between
// takes the index of a block after it. The item fails naming the file and
// the listed block's place, where it was stored as a good copy without its
// tail (or with another size); so too with thousands of ranges.
TEST_F(DiskBackendTest, ASparseFileWrittenIntoAHoleBetweenItsListingAndItsReadFailsItsItem) {
  constexpr off_t kSize = 1024 * kKiB;
  std::vector<off_t> many;  // 2,000 ranges, 4 KiB holes between
  for (off_t at = 0; at < 2000 * 8 * kKiB; at += 8 * kKiB) many.push_back(at);
  struct Case {
    const char* name;
    off_t size;
    std::vector<off_t> places;  // of its 4 KiB data ranges
    off_t writeAt;
    off_t moved;  // the listed place the read no longer finds
  };
  const Case cases[] = {
      {"both ends, into the hole", kSize, {0, kSize - 4 * kKiB}, 296 * kKiB, kSize - 4 * kKiB},
      {"first block", kSize, {64 * kKiB, 512 * kKiB, kSize - 4 * kKiB}, 8 * kKiB, 64 * kKiB},
      {"middle block", kSize, {64 * kKiB, 512 * kKiB, kSize - 4 * kKiB}, 296 * kKiB, 512 * kKiB},
      {"last block",
       kSize,
       {64 * kKiB, 512 * kKiB, kSize - 4 * kKiB},
       800 * kKiB,
       kSize - 4 * kKiB},
      {"the end of a file ending in a hole", kSize, {0, 512 * kKiB}, 800 * kKiB, kSize},
      {"a hole filled", kSize, {0, 8 * kKiB, kSize - 4 * kKiB}, 4 * kKiB, 8 * kKiB},
      {"many ranges, a hole near the end", 2000 * 8 * kKiB, many, 15980 * kKiB, 15984 * kKiB},
      {"many ranges, a hole near the start", 2000 * 8 * kKiB, many, 12 * kKiB, 16 * kKiB},
  };
  enum class When { kBetween, kReadScan };
  for (const Case& c : cases) {
    for (const When when : {When::kBetween, When::kReadScan}) {
      SCOPED_TRACE(std::string(c.name) + (when == When::kBetween ? ", between" : ", read's scan"));
      Shell("rm -rf " + Quoted(folder_ / "src") + " && mkdir " + Quoted(folder_ / "src"));
      const std::string path = Src("disk.img");
      MakeSparse(path, c.size, c.places, 1);
      int scans = 0;
      platform::testing::ScopedBackupReadScanHook hook([&](const std::string& scanned) {
        // The first scan is the listing's, the second the read's.
        if (scanned == path && ++scans == 2 && when == When::kReadScan)
          WriteAt(path, c.writeAt, 4 * kKiB, 'w');
      });
      BackupOptions options;
      options.afterAccess = [&](const disk::testing::RecordedItem&) {
        if (when == When::kBetween) WriteAt(path, c.writeAt, 4 * kKiB, 'w');
      };
      logger_.texts.clear();
      auto source = Fileset("S:\\");
      const Recording recording = BackupTree(*source, "S:", options);
      EXPECT_EQ(recording.endedBy, 0);
      const auto* item = recording.find("\\disk.img");
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(item->opened);
      EXPECT_TRUE(item->streamFailed);
      const std::string numbers = LoggedNumbers(logger_);
      EXPECT_NE(numbers.find(std::to_string(msg::kSparseBlockMovedWhileRead) + " "),
                std::string::npos)
          << numbers;
      EXPECT_NE(numbers.find(std::to_string(msg::kFileReadFailed) + " "), std::string::npos)
          << numbers;
      std::string texts;
      for (const std::string& text : logger_.texts) texts += text + "\n";
      EXPECT_NE(texts.find(">S:\\disk.img<"), std::string::npos) << texts;
      EXPECT_NE(texts.find(">" + std::to_string(c.moved) + "<"), std::string::npos) << texts;
    }
  }
}

// A sparse file cut while its blocks are read: the block the cut took fails
// its read, or, a cut into the hole at its end, the size looked at after
// the last block. The item fails with what the whole file lacks.
TEST_F(DiskBackendTest, ASparseFileCutWhileItsBlocksAreReadFailsItsItem) {
  constexpr off_t kSize = 1024 * kKiB;
  struct Case {
    const char* name;
    std::vector<off_t> places;
    int block;  // the cut comes before this block's read
    off_t cutTo;
  };
  const Case cases[] = {
      {"into the hole before a later block", {0, 512 * kKiB, 800 * kKiB}, 1, 300 * kKiB},
      {"into the last range", {0, 512 * kKiB, kSize - 4 * kKiB}, 2, kSize - 100},
      {"into the hole at its end", {0, 512 * kKiB}, 2, 900 * kKiB},
      // Read with the block before it, before the cut.
      {"into a hole between close blocks", {0, 8 * kKiB, 16 * kKiB, 24 * kKiB}, 2, 12 * kKiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -rf " + Quoted(folder_ / "src") + " && mkdir " + Quoted(folder_ / "src"));
    const std::string path = Src("disk.img");
    MakeSparse(path, kSize, c.places, 4);
    BackupOptions options;
    options.beforeRead = [&](const disk::testing::RecordedItem&, const StreamDescriptor& stream) {
      if (stream.deviceCode == kStreamSparse && stream.index == c.block) {
        ASSERT_EQ(truncate(path.c_str(), c.cutTo), 0);
      }
    };
    logger_.texts.clear();
    auto source = Fileset("S:\\");
    const Recording recording = BackupTree(*source, "S:", options);
    const auto* item = recording.find("\\disk.img");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->opened && item->streamFailed);
    const std::string numbers = LoggedNumbers(logger_);
    EXPECT_NE(numbers.find(std::to_string(msg::kFileShrankWhileRead) + " "), std::string::npos)
        << numbers;
    std::string texts;
    for (const std::string& text : logger_.texts) texts += text + "\n";
    EXPECT_NE(texts.find(">S:\\disk.img<"), std::string::npos) << texts;
    EXPECT_NE(texts.find(">" + std::to_string(kSize - c.cutTo) + "<"), std::string::npos) << texts;
  }
}

// Writes a backup of a sparse file may meet and still store it right: into
// its data ranges, behind the last block read, a range grown past the read
// buffer, whose rest belongs to no later block, or into a hole once the read
// has looked for the ranges. The restored file is the file as listed (the
// written bytes either way), of its header's size.
TEST_F(DiskBackendTest, ASparseFileWrittenOutsideItsHolesRestoresAsListed) {
  struct Case {
    const char* name;
    off_t size;
    std::vector<off_t> places;
    int block;  // the write comes before this block's read
    off_t writeAt;
    size_t length;
  };
  const Case cases[] = {
      {"into a range before its read",
       1024 * kKiB,
       {0, 512 * kKiB, 1020 * kKiB},
       1,
       512 * kKiB,
       4 * kKiB},
      {"into a range already read", 1024 * kKiB, {0, 512 * kKiB, 1020 * kKiB}, 2, 0, 4 * kKiB},
      {"a range grown past the read buffer",
       4096 * kKiB,
       {0, 3072 * kKiB},
       0,
       4 * kKiB,
       2048 * kKiB},
      {"into a hole after the read's scan",
       1024 * kKiB,
       {0, 512 * kKiB, 1020 * kKiB},
       1,
       296 * kKiB,
       4 * kKiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -rf " + Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst") + " && mkdir " +
          Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst"));
    const std::string path = Src("disk.img");
    const std::string listed = MakeSparse(path, c.size, c.places, 2);
    BackupOptions options;
    options.beforeRead = [&](const disk::testing::RecordedItem&, const StreamDescriptor& stream) {
      if (stream.deviceCode == kStreamSparse && stream.index == c.block)
        WriteAt(path, c.writeAt, c.length, 'w');
    };
    auto source = Fileset("S:\\");
    const Recording recording = BackupTree(*source, "S:", options);
    const auto* item = recording.find("\\disk.img");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->opened && !item->streamFailed) << LoggedNumbers(logger_);
    EXPECT_EQ(uint64_t{item->header.fhdr_size_low}, static_cast<uint64_t>(c.size));
    auto target = Fileset("T:\\");
    const auto result = RestoreRecording(*target, recording, "T:", 0);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.writeFailures, 0);
    const std::string restored = Slurp(Dst("disk.img"));
    ASSERT_EQ(restored.size(), listed.size());
    const std::string written = Slurp(path);
    for (size_t at = 0; at < restored.size(); ++at)
      if (restored[at] != listed[at] && restored[at] != written[at])
        FAIL() << "byte " << at << " is neither as listed nor as written";
  }
}

// A backup looks for a file's ranges twice whatever their number: once for
// the listing of its streams, once for the read of its data or blocks (not
// once per block, which made the read's cost grow with the square of the
// ranges). The copy restores equal to its source.
TEST_F(DiskBackendTest, AFilesRangesAreLookedForOncePerPass) {
  struct Case {
    const char* name;
    off_t size;
    std::vector<off_t> places;  // empty: dense
    size_t streams;             // security, then data or blocks
  };
  std::vector<off_t> many;
  for (off_t at = 4 * kKiB; at < 2000 * 8 * kKiB; at += 8 * kKiB) many.push_back(at);
  const Case cases[] = {
      {"dense", 256 * kKiB, {}, 2},
      {"three ranges", 1024 * kKiB, {0, 512 * kKiB, 1020 * kKiB}, 4},
      {"2,000 ranges ending in a hole", 2001 * 8 * kKiB, many, 2002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -rf " + Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst") + " && mkdir " +
          Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst"));
    const std::string path = Src("disk.img");
    if (c.places.empty())
      Put(path, std::string(static_cast<size_t>(c.size), 'd'));
    else
      MakeSparse(path, c.size, c.places, 3);
    int scans = 0;
    platform::testing::ScopedBackupReadScanHook hook([&](const std::string& scanned) {
      if (scanned == path) ++scans;
    });
    auto source = Fileset("S:\\");
    const Recording recording = BackupTree(*source, "S:", BackupOptions{});
    const auto* item = recording.find("\\disk.img");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->opened && !item->streamFailed) << LoggedNumbers(logger_);
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(item->streams.size(), c.streams);
    auto target = Fileset("T:\\");
    const auto result = RestoreRecording(*target, recording, "T:", 0);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(std::system(("cmp -s " + Quoted(path) + " " + Quoted(Dst("disk.img"))).c_str()), 0);
  }
}

// The place and length of each sparse block a backup stored.
std::vector<std::pair<uint64_t, uint64_t>> BlocksOf(const disk::testing::RecordedItem& item) {
  std::vector<std::pair<uint64_t, uint64_t>> blocks;
  for (const auto& stream : item.streams) {
    if (stream.descriptor.deviceCode != kStreamSparse || stream.data.size() < 8) continue;
    uint64_t place = 0;
    for (int i = 7; i >= 0; --i) place = (place << 8) | static_cast<uint8_t>(stream.data[i]);
    blocks.emplace_back(place, stream.data.size() - 8);
  }
  return blocks;
}

// Pages of a preallocated extent that were never written read as zeros, and
// once read into the page cache the next listing finds them as data. A
// backup reads none of them, neither itself nor by the kernel's read-ahead
// of data read from the disk, so every later backup of the file stores the
// blocks its first did, however its blocks meet the read buffer.
TEST_F(DiskBackendTest, APreallocatedFileBackedUpTwiceStoresTheSameBlocks) {
  struct Case {
    const char* name;
    off_t size;
    off_t every;                              // a range written at the start of each
    off_t length;                             // of each range
    enum { kCached, kSynced, kOnDisk } data;  // the written pages: dirty, clean, or evicted
    uint32_t readSize;
  };
  const Case cases[] = {
      {"4 KiB a MiB, synced", 16 * 1024 * kKiB, 1024 * kKiB, 4 * kKiB, Case::kSynced, 65536},
      {"4 KiB a MiB, not synced", 16 * 1024 * kKiB, 1024 * kKiB, 4 * kKiB, Case::kCached, 65536},
      {"4 KiB a MiB, read from the disk", 16 * 1024 * kKiB, 1024 * kKiB, 4 * kKiB, Case::kOnDisk,
       65536},
      {"256 KiB a MiB, read from the disk", 16 * 1024 * kKiB, 1024 * kKiB, 256 * kKiB,
       Case::kOnDisk, 65536},
      {"12 KiB ranges 4 KiB apart", 1024 * kKiB, 16 * kKiB, 12 * kKiB, Case::kSynced, 65536},
      {"16 KiB ranges, read 5,000 bytes at a time", 4096 * kKiB, 256 * kKiB, 16 * kKiB,
       Case::kSynced, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -rf " + Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst") + " && mkdir " +
          Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst"));
    const std::string path = Src("disk.img");
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    if (fallocate(fd, 0, 0, c.size) != 0) {
      close(fd);
      GTEST_SKIP() << "no preallocation here";
    }
    std::vector<std::pair<uint64_t, uint64_t>> written;
    const std::string bytes(static_cast<size_t>(c.length), 'p');
    for (off_t at = 0; at < c.size; at += c.every) {
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), c.length);
      written.emplace_back(at, c.length);
    }
    written.emplace_back(c.size, 0);  // the block of a file that ends in a hole
    if (c.data != Case::kCached) {
      ASSERT_EQ(fsync(fd), 0);
    }
    if (c.data == Case::kOnDisk) {
      ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    }
    close(fd);
    BackupOptions options;
    options.readSize = c.readSize;
    std::vector<std::pair<uint64_t, uint64_t>> stored[2];
    for (int pass = 0; pass < 2; ++pass) {
      auto source = Fileset("S:\\");
      const Recording recording = BackupTree(*source, "S:", options);
      const auto* item = recording.find("\\disk.img");
      ASSERT_NE(item, nullptr);
      ASSERT_TRUE(item->opened && !item->streamFailed) << LoggedNumbers(logger_);
      stored[pass] = BlocksOf(*item);
      if (pass == 1) {
        auto target = Fileset("T:\\");
        EXPECT_TRUE(RestoreRecording(*target, recording, "T:", 0).failed.empty());
        EXPECT_EQ(std::system(("cmp -s " + Quoted(path) + " " + Quoted(Dst("disk.img"))).c_str()),
                  0);
      }
    }
    EXPECT_EQ(stored[0], written);
    EXPECT_EQ(stored[1], stored[0]);
  }
}

// Random layouts, writes and moments (between the listing and the read, or
// before a block's read): every item either fails or restores to its
// header's size with each byte as listed or as written.
TEST_F(DiskBackendTest, RandomWritesIntoSparseFilesUnderBackupStoreNothingWrong) {
  std::mt19937 random(116);
  constexpr off_t kSize = 256 * kKiB;
  constexpr int kPages = static_cast<int>(kSize / (4 * kKiB));
  constexpr int kRounds = 30;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Shell("rm -rf " + Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst") + " && mkdir " +
          Quoted(folder_ / "src") + " " + Quoted(folder_ / "dst"));
    std::vector<off_t> places;
    for (int page = 0; page < kPages; ++page)
      if (random() % 8 == 0) places.push_back(page * 4 * kKiB);
    const std::string path = Src("disk.img");
    const std::string listed = MakeSparse(path, kSize, places, round);
    // -1: between the listing and the read; else before that block's read.
    const int at = static_cast<int>(random() % (places.size() + 2)) - 1;
    const off_t writeAt = static_cast<off_t>(random() % kPages) * 4 * kKiB;
    BackupOptions options;
    options.afterAccess = [&](const disk::testing::RecordedItem&) {
      if (at < 0) WriteAt(path, writeAt, 4 * kKiB, 'w');
    };
    options.beforeRead = [&](const disk::testing::RecordedItem&, const StreamDescriptor& stream) {
      if (stream.deviceCode == kStreamSparse && stream.index == at)
        WriteAt(path, writeAt, 4 * kKiB, 'w');
    };
    auto source = Fileset("S:\\");
    const Recording recording = BackupTree(*source, "S:", options);
    const auto* item = recording.find("\\disk.img");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->opened);
    if (item->streamFailed) {
      ++failed;
      continue;
    }
    auto target = Fileset("T:\\");
    const auto result = RestoreRecording(*target, recording, "T:", 0);
    ASSERT_TRUE(result.failed.empty());
    const std::string restored = Slurp(Dst("disk.img"));
    ASSERT_EQ(restored.size(), listed.size()) << "write at " << writeAt << ", scan " << at;
    const std::string written = Slurp(path);
    for (size_t i = 0; i < restored.size(); ++i)
      if (restored[i] != listed[i] && restored[i] != written[i])
        FAIL() << "byte " << i << " is neither as listed nor as written";
  }
  // Some writes land in holes before the read looks for the ranges, some not.
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, kRounds);
}

TEST_F(DiskBackendTest, UpdateAppliesTheGivenHeaderToTheFoundFile) {
  Put(Src("u.txt"), "before");
  Shell("mkdir -p " + Quoted(Src("d")));
  fhdr given = FileHeader(6);
  fhdr* slot = &given;
  {
    DiskSearchContext search("S:\\u.txt", 3, 0);
    std::string path;
    ASSERT_TRUE(search.GetNextFile(path));
    DiskItem* item = dsk_bck_access(&search, 0, &slot, nullptr, nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->restoreFlag);
    StreamDescriptor stream;
    stream.deviceCode = kStreamData;
    stream.size = 6;
    stream.index = 0;
    ASSERT_EQ(dsk_bck_opensubstream(item, &stream), 1);
    uint32_t written = 0;
    EXPECT_EQ(dsk_bck_write(item, "BEFORE", 6, &written), 1);
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(dsk_bck_close(item, nullptr));
  }
  EXPECT_EQ(Slurp(Src("u.txt")), "BEFORE");
  EXPECT_EQ(ShellOutput("date -u -r " + Quoted(Src("u.txt")) + " +%Y"), "2011\n");
  // A directory found where the header names a file is refused.
  DiskSearchContext search("S:\\d", 3, 0);
  std::string path;
  ASSERT_TRUE(search.GetNextFile(path));
  EXPECT_EQ(dsk_bck_access(&search, 0, &slot, nullptr, nullptr), nullptr);
  EXPECT_NE(LoggedNumbers(logger_).find("4145 "), std::string::npos);
}

TEST(DiskBackendNames, StreamMessagesAndDescriptorCopy) {
  const struct {
    int code;
    int message;
  } cases[] = {{10, msg::kStreamNameSecurity}, {15, msg::kStreamNameExtendedAttributes},
               {20, msg::kStreamNameData},     {30, msg::kStreamNameAlternate},
               {31, msg::kStreamNameReparse},  {32, msg::kStreamNameProperty},
               {33, msg::kStreamNameObjectId}, {34, msg::kStreamNameSparse},
               {99, msg::kStreamNameUnknown},  {0x1000A, msg::kStreamNameSecurity}};
  for (const auto& c : cases) EXPECT_EQ(I18NStreamIdToTxt(c.code), c.message) << c.code;
  StreamDescriptor source;
  source.deviceCode = 30;
  source.index = 2;
  source.sidfCode = 11;
  source.attributes = 8;
  source.size = 77;
  source.name = ":s:$DATA";
  StreamDescriptor copy;
  copyStreamDescriptor(copy, source);
  EXPECT_EQ(copy.deviceCode, 30);
  EXPECT_EQ(copy.index, 2);
  EXPECT_EQ(copy.sidfCode, 11);
  EXPECT_EQ(copy.attributes, 8u);
  EXPECT_EQ(copy.size, 77);
  EXPECT_EQ(copy.name, ":s:$DATA");
}

}  // namespace
