#include "coordinator/core/log_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "csl/i18n_message.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/rolling_out_stream.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/system_clock.h"
#include "patterns/xlog_writers.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace {

namespace fs = std::filesystem;

// The real folder, except that the job folders the test makes get their
// creation times from a manual clock, so their age order needs no waiting.
class StampedFileStorage : public patterns::win::FileStorage {
 public:
  StampedFileStorage(const std::string& root, const std::map<std::string, isotime>& stamps)
      : patterns::win::FileStorage(root), stamps_(stamps) {}
  patterns::ResourceInformationEnumeratorPtr EnumerateContainerInformation() override {
    auto infos = std::make_shared<std::vector<patterns::ResourceInformation>>();
    auto real = patterns::win::FileStorage::EnumerateContainerInformation();
    while (real->MoveNext()) {
      infos->push_back(real->Current());
      const auto stamp = stamps_.find(infos->back().name);
      if (stamp != stamps_.end()) infos->back().creation_time = stamp->second;
    }
    return std::make_unique<patterns::Enumerator<const patterns::ResourceInformation>::
                                STLEnumerator<std::vector<patterns::ResourceInformation>>>(infos);
  }

 private:
  const std::map<std::string, isotime>& stamps_;
};

// What the container's per-call factory builds: a stream writer over a
// numbered rolling file.
struct RollingWriter : patterns::XLogWriterInterface {
  RollingWriter(std::shared_ptr<patterns::AdvancedStorageInterface> s, const std::string& name,
                std::uint64_t size, std::uint64_t count)
      : storage(std::move(s)),
        stream(*storage, clock, name, 0, 0, size, static_cast<std::int32_t>(count)),
        writer(stream, clock) {}
  void Write(const I18NMessage::Message& m) override { writer.Write(m); }
  std::shared_ptr<patterns::AdvancedStorageInterface> storage;
  patterns::NullExceptionStrategy strategy;
  patterns::win::SystemClock clock{strategy};
  patterns::RollingOutStream stream;
  patterns::StreamXLogWriter writer;
};

using platform::testing::Slurp;

class LogRepositoryTest : public ::testing::Test {
 protected:
  std::unique_ptr<LogRepository> Make(std::uint64_t maxFolderSize = 1ull << 30) {
    storage = std::make_shared<StampedFileStorage>(root.string(), stamps);
    auto repository = std::make_unique<LogRepository>(
        lifetime, storage, serializer,
        [this](std::shared_ptr<patterns::AdvancedStorageInterface> s, const std::string& name,
               std::uint64_t size, std::uint64_t count) {
          ++created;
          return std::make_shared<RollingWriter>(std::move(s), name, size, count);
        },
        root.string() + "/", 1048576, 4, maxFolderSize);
    // The container's part: the repository's owner is a stand-in object.
    owner = std::make_shared<int>(0);
    lifetime.Own(owner);
    return repository;
  }

  void MakeContainer(const std::string& name, std::size_t bytes) {
    fs::create_directories(root / name / "inner");
    std::ofstream(root / name / "inner" / "a.XLOG") << std::string(bytes, 'x');
    // Each one a minute younger than the one before; all older than the
    // folders the repository makes itself.
    ++made;
    clock.Set(patterns::testing::At(2020, 1, 1, 0, made, 0));
    stamps[name] = clock.LocalNow();
  }

  platform::testing::TempFolder temp;
  fs::path root{temp.path()};
  patterns::testing::FakeClock clock{patterns::testing::At(2020, 1, 1, 0, 0, 0)};
  int made = 0;
  std::map<std::string, isotime> stamps;
  std::shared_ptr<void> owner;
  patterns::testing::TestLifetime lifetime;
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer serializer{plain,
                                                 patterns::JSONPropertySetSerializer::kIndented};
  std::shared_ptr<StampedFileStorage> storage;
  int created = 0;
};

TEST_F(LogRepositoryTest, OneWriterPerLogWhileHoldersLive) {
  auto repository = Make();
  auto first = repository->OpenLog("Backup-Summary", "job1", {"SUMMARY", "BACKUP"});
  auto second = repository->OpenLog("backup-summary", "JOB1", {});
  EXPECT_EQ(created, 1);
  EXPECT_NE(first, second);
  EXPECT_EQ(dynamic_cast<patterns::NamedEntityInterface&>(*first).GetName(),
            "job1/Backup-Summary.XLOG");
  first->Write(I18NMessage::Message(1));
  second->Write(I18NMessage::Message(2));
  const std::string text = Slurp(root / "job1" / "Backup-Summary.XLOG");
  EXPECT_NE(text.find("ID=\"1\""), std::string::npos);
  EXPECT_NE(text.find("ID=\"2\""), std::string::npos);
  first.reset();
  second.reset();
  auto third = repository->OpenLog("Backup-Summary", "job1", {});
  EXPECT_EQ(created, 2);
}

TEST_F(LogRepositoryTest, TagsGoToTheSideFileOnEveryCall) {
  auto repository = Make();
  auto holder = repository->OpenLog("Service-Ostravel", "", {"SERVICE"});
  EXPECT_TRUE(fs::exists(root / "Service-Ostravel.XLOG"));
  EXPECT_NE(Slurp(root / "Service-Ostravel.cfg").find("\"SERVICE\""), std::string::npos);
  auto again = repository->OpenLog("Job", "a/b", {"ONE", "TWO"});
  auto replaced = repository->OpenLog("Job", "a/b", {"THREE"});
  EXPECT_TRUE(fs::exists(root / "a" / "b" / "Job.XLOG"));
  const std::string tags = Slurp(root / "a" / "b" / "Job.cfg");
  EXPECT_NE(tags.find("THREE"), std::string::npos);
  EXPECT_EQ(tags.find("ONE"), std::string::npos);
  EXPECT_EQ(dynamic_cast<patterns::NamedEntityInterface&>(*again).GetName(), "a/b/Job.XLOG");
}

TEST_F(LogRepositoryTest, FolderLimitDeletesOldestContainers) {
  MakeContainer("oldest", 400);
  MakeContainer("older", 400);
  MakeContainer("newest", 400);
  std::ofstream(root / "top.XLOG") << std::string(5000, 'y');  // not counted
  auto repository = Make(1000);
  // 1200 bytes >= 1000: down to 800 or less, oldest first.
  EXPECT_FALSE(fs::exists(root / "oldest"));
  EXPECT_TRUE(fs::exists(root / "older"));
  EXPECT_TRUE(fs::exists(root / "newest"));
  EXPECT_TRUE(fs::exists(root / "top.XLOG"));

  MakeContainer("more", 400);
  auto holder = repository->OpenLog("x", "job", {});
  EXPECT_FALSE(fs::exists(root / "older"));
  EXPECT_TRUE(fs::exists(root / "newest"));
  EXPECT_TRUE(fs::exists(root / "more"));
}

// A side file being written by a live process is no log: it never pushes the
// folder over its limit.
TEST_F(LogRepositoryTest, FolderLimitLeavesTemporariesOut) {
  MakeContainer("job", 400);
  const std::string temporary =
      ".0f8fad5b-d9cb-469f-a165-70867728950e." + std::to_string(::getppid()) + ".tmp";
  std::ofstream(root / "job" / "inner" / temporary) << std::string(5000, 't');
  auto repository = Make(1000);
  EXPECT_TRUE(fs::exists(root / "job" / "inner" / "a.XLOG"));
  EXPECT_TRUE(fs::exists(root / "job" / "inner" / temporary));
}

TEST_F(LogRepositoryTest, SideFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"job-1.XLOG", "job.cfg"},
      {"job.XLOG", "job.cfg"},
      {"a-1.log", "a.cfg"},
      {"-1.log", "-1.cfg"},
      {"Backup-Summary.XLOG", "Backup-Summary.cfg"},
      {"plain", "plain.cfg"},
      {"x.y.log", "x.cfg"}};
  for (const auto& [file, side] : cases) EXPECT_EQ(LogRepository::SideFileName(file), side) << file;
}

std::vector<std::string> Names(patterns::ResourceInformationEnumeratorPtr e) {
  std::vector<std::string> names;
  while (e->MoveNext()) names.push_back(e->Current().name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(LogRepositoryTest, FindLogsByTags) {
  auto repository = Make();
  auto summary = repository->OpenLog("Backup-Summary", "job1", {"SUMMARY", "BACKUP"});
  summary->Write(I18NMessage::Message(1));
  summary->Write(I18NMessage::Message(2));
  auto other = repository->OpenLog("Restore-Summary", "job2", {"SUMMARY", "RESTORE"});
  auto untagged = repository->OpenLog("Quiet", "job3", {});
  // A worker's own log: job-1.XLOG takes its tags from job.cfg.
  auto uploaded = repository->OpenLogStream("job-1.XLOG", "upload", {"WORKER"});
  const std::string line = "<M ID=\"5\" T=\"2030-01-02T03:04:05.67+01:00\"></M>\n";
  uploaded->Write(line.data(), line.size());
  uploaded.reset();
  EXPECT_TRUE(fs::exists(root / "upload" / "job.cfg"));

  EXPECT_EQ(Names(repository->FindLogs({})),
            (std::vector<std::string>{"job1/Backup-Summary.XLOG", "job2/Restore-Summary.XLOG",
                                      "upload/job-1.XLOG"}));
  EXPECT_EQ(Names(repository->FindLogs({"summary"})),
            (std::vector<std::string>{"job1/Backup-Summary.XLOG", "job2/Restore-Summary.XLOG"}));
  EXPECT_EQ(Names(repository->FindLogs({"summary", "backup"})),
            (std::vector<std::string>{"job1/Backup-Summary.XLOG"}));
  EXPECT_TRUE(Names(repository->FindLogs({"NONE"})).empty());

  auto found = repository->FindLogs({"worker"});
  ASSERT_TRUE(found->MoveNext());
  const patterns::ResourceInformation& info = found->Current();
  ASSERT_TRUE(info.creation_time.has_value());
  EXPECT_EQ(info.creation_time->year, 2030);
  EXPECT_EQ(info.creation_time->hour, 3);
  EXPECT_EQ(info.creation_time->hundredths, 67);
  EXPECT_EQ(zoneOffsetOf(*info.creation_time), 60);
  EXPECT_EQ(VDateTime::Compare(&info.last_write_time, &*info.creation_time), 0);
}

TEST_F(LogRepositoryTest, UploadStreamWritesIntoTheTree) {
  auto repository = Make();
  auto stream = repository->OpenLogStream("w.log", "jobs/7", {});
  stream->Write("abc", 3);
  stream->SetSize(2);
  stream.reset();
  EXPECT_EQ(Slurp(root / "jobs" / "7" / "w.log"), "ab");
  EXPECT_FALSE(fs::exists(root / "jobs" / "7" / "w.cfg"));
}

}  // namespace
}  // namespace agent::coordinator
