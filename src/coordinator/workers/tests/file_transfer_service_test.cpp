#include "coordinator/workers/file_transfer_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "coordinator/workers/tests/fake_worker_process.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/testing/broker_fixture.h"
#include "ovccl/base64.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/new_guid_string.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace file_transfer_service_test {

namespace fs = std::filesystem;
using std::chrono::minutes;

struct Answer {
  std::int32_t result = -1;
  std::string id;
  std::uint64_t size = 0;
  std::string contents;
};

std::string Sha256Of(const std::string& path) {
  std::string command = "sha256sum '" + path + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[128] = {};
  const std::size_t n = std::fread(buffer, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(buffer, n);
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

class FileTransferServiceTest : public ::testing::Test {
 protected:
  FileTransferServiceTest() {
    isotime now{};
    VDateTime::SetToNow(&now);
    clock_.Set(now);
    now_ = now;
  }

  void TearDown() override {
    workers_.clear();
    broker_.broker->Stop();
    broker_.pump->Stop();
    broker_.pool.Shutdown();
    service_.reset();
  }

  std::string Folder() const { return folder_.path() + "/FileTransfers"; }
  std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }
  bool Exists(const std::string& name) const { return fs::exists(PathOf(name)); }
  void Store(const std::string& name, const std::string& bytes) {
    fs::create_directories(Folder());
    platform::testing::Put(PathOf(name), bytes);
  }
  std::string Stored(const std::string& name) const {
    return platform::testing::Slurp(PathOf(name));
  }

  void Build(RetainBy retainBy = RetainByDate, std::int32_t maximum = 2,
             std::int32_t timeout = 30) {
    FileTransferSettings settings;
    settings.retainBy = retainBy;
    settings.maximumFileVersions = maximum;
    settings.uploadTimeoutInMinutes = timeout;
    storage_ = std::make_shared<patterns::win::FileStorage>(Folder());
    // A service name is published once per client: each build gets its own.
    coordinator_ =
        broker_.Local(builds_++ == 0 ? "__COORDINATOR" : "__COORDINATOR" + std::to_string(builds_));
    service_ = patterns::testing::MakeOwned<FileTransferService>([&](auto& lifetime) {
      return std::make_unique<FileTransferService>(clock_, *coordinator_, serializer_, storage_,
                                                   lifetime, pool_, strategy_, xlog_, trace_,
                                                   &patterns::win::NewGuidString, settings);
    });
  }

  // One request straight to the handler, as the broker hands it over.
  std::shared_ptr<tavro::FileTransferMessage> Call(tavro::FileTransferMessage& request,
                                                   const std::string& sender) {
    auto bytes = serializer_.Serialize(request);
    auto reply = service_->OnRequest(sender, bytes->Data(), bytes->Size());
    std::shared_ptr<tavro::FileTransferMessage> response;
    serializer_.Deserialize(reply->Data(), reply->Size(), &response);
    return response;
  }
  Answer BeginUpload(const std::string& name, std::uint32_t version, std::uint64_t size,
                     const std::string& sender = "w1") {
    tavro::BeginFileUploadRequest request;
    request.fileName = name;
    request.versionNumber = version;
    request.fileSize = size;
    auto reply = Call(request, sender);
    return {reply->result, static_cast<tavro::BeginFileUploadResponse&>(*reply).uploadId, 0, ""};
  }
  std::int32_t Block(const std::string& id, const std::string& contents,
                     const std::string& sender = "w1") {
    tavro::UploadFileBlockRequest request;
    request.uploadId = id;
    request.contents = contents;
    return Call(request, sender)->result;
  }
  // Begins and sends the whole file in one block; the block's answer.
  std::int32_t Upload(const std::string& name, std::uint32_t version, const std::string& bytes) {
    Answer begin = BeginUpload(name, version, bytes.size());
    if (begin.result != tavro::kFileTransferOK) return begin.result;
    return Block(begin.id, bytes);
  }
  Answer BeginDownload(const std::string& name, std::uint32_t version,
                       const std::string& sender = "w1") {
    tavro::BeginFileDownloadRequest request;
    request.fileName = name;
    request.versionNumber = version;
    auto reply = Call(request, sender);
    auto& response = static_cast<tavro::BeginFileDownloadResponse&>(*reply);
    return {reply->result, response.downloadId, response.fileSize, ""};
  }
  Answer DownloadBlock(const std::string& id, std::uint64_t length,
                       const std::string& sender = "w1") {
    tavro::DownloadFileBlockRequest request;
    request.downloadId = id;
    request.length = length;
    auto reply = Call(request, sender);
    return {reply->result, "", 0, static_cast<tavro::DownloadFileBlockResponse&>(*reply).contents};
  }
  void Advance(minutes duration) {
    VDateTime::AddSeconds(&now_, static_cast<std::uint32_t>(duration.count() * 60));
    clock_.Set(now_);
    pool_.Advance(duration);
  }

  // The fake worker agent as a client over TCP and TLS.
  agent::testing::FakeWorkerProcess& Worker(const std::string& identity) {
    EXPECT_TRUE(broker_.observer->WaitFor("published __COORDINATOR FileTransfers"));
    workers_.push_back(std::make_unique<agent::testing::FakeWorkerProcess>(
        broker_.TcpEndpoint(), identity, "{}", folder_.path()));
    EXPECT_TRUE(workers_.back()->Ready());
    return *workers_.back();
  }
  // Sends one FileTransfers request and returns the worker's line for the answer.
  std::string FileCommand(agent::testing::FakeWorkerProcess& worker, const std::string& message,
                          const std::string& fields) {
    worker.Command(R"({"cmd": "file", "message": ")" + message + R"(", "fields": )" + fields + "}");
    // Only answers to file requests carry fields; the worker reports other
    // frames as replies too.
    return worker.WaitForNth({R"("event": "reply", "fields")"}, ++answered_[&worker]);
  }
  // A text field of the worker's JSON line (no escapes occur in them).
  static std::string Field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    const std::size_t start = line.find(key);
    if (start == std::string::npos) return "";
    const std::size_t end = line.find('"', start + key.size());
    return line.substr(start + key.size(), end - start - key.size());
  }

  platform::testing::TempFolder folder_;
  tavro::test::BrokerFixture broker_;
  std::shared_ptr<tavro::BrokerInterface> coordinator_;
  int builds_ = 0;
  patterns::NullTraceWriter discarded_;
  tavro::ProtobufSerializer serializer_{discarded_};
  patterns::testing::FakeClock clock_{patterns::testing::At(2026, 1, 1, 0, 0, 0)};
  isotime now_{};
  patterns::testing::VirtualTimeThreadpool pool_;
  patterns::testing::RecordingStrategy strategy_;
  patterns::testing::RecordingXLog xlog_;
  patterns::testing::RecordingTrace trace_;
  std::shared_ptr<patterns::win::FileStorage> storage_;
  std::shared_ptr<FileTransferService> service_;
  std::vector<std::unique_ptr<agent::testing::FakeWorkerProcess>> workers_;
  std::map<agent::testing::FakeWorkerProcess*, std::size_t> answered_;
};

TEST_F(FileTransferServiceTest, TenMebibytesGoUpInMebibyteBlocksAndComeDownInOtherBlocks) {
  Build();
  const std::string source = RandomBytes(10 * 1024 * 1024, 7);
  platform::testing::Put(folder_.path() + "/source", source);
  auto& worker = Worker("worker1");

  std::string line = FileCommand(worker, "BeginFileUploadRequest",
                                 R"({"file_name": "report", "version_number": 7, "file_size": )" +
                                     std::to_string(source.size()) + "}");
  ASSERT_EQ(Field(line, "result"), "kOK") << line;
  const std::string uploadId = Field(line, "uploadId");
  ASSERT_FALSE(uploadId.empty());
  for (std::size_t offset = 0; offset < source.size(); offset += 1024 * 1024) {
    std::string encoded;
    ASSERT_TRUE(ovccl::Base64::encode(source.substr(offset, 1024 * 1024), encoded, 0));
    line = FileCommand(worker, "UploadFileBlockRequest",
                       R"({"upload_id": ")" + uploadId + R"(", "contents": ")" + encoded + "\"}");
    const bool last = offset + 1024 * 1024 >= source.size();
    ASSERT_EQ(Field(line, "result"), last ? "kComplete" : "kOK") << offset;
  }
  EXPECT_FALSE(Exists("report#7-partial"));

  line = FileCommand(worker, "BeginFileDownloadRequest",
                     R"({"file_name": "report", "version_number": 7})");
  ASSERT_EQ(Field(line, "result"), "kOK") << line;
  EXPECT_NE(line.find(R"("fileSize": ")" + std::to_string(source.size())), std::string::npos)
      << line;
  const std::string downloadId = Field(line, "downloadId");
  std::string downloaded;
  for (int blocks = 0; blocks < 20; ++blocks) {
    line = FileCommand(worker, "DownloadFileBlockRequest",
                       R"({"download_id": ")" + downloadId + R"(", "length": 716800})");
    const std::string text = Field(line, "contents");
    int status = ovccl::Base64::kStatusOk;
    const std::vector<unsigned char> bytes =
        ovccl::Base64::decodeBuffer(text.data(), text.size(), &status);
    ASSERT_EQ(status, ovccl::Base64::kStatusOk);
    const std::string contents(bytes.begin(), bytes.end());
    downloaded += contents;
    if (Field(line, "result") == "kComplete") break;
    ASSERT_EQ(Field(line, "result"), "kOK");
    ASSERT_EQ(contents.size(), 716800u);
  }
  platform::testing::Put(folder_.path() + "/download", downloaded);

  const std::string expected = Sha256Of(folder_.path() + "/source");
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(Sha256Of(PathOf("report#7")), expected);
  EXPECT_EQ(Sha256Of(folder_.path() + "/download"), expected);
}

TEST_F(FileTransferServiceTest, HostileNamesStayOutsideTheFolder) {
  Build();
  Store("x#1", "inside");
  for (const std::string& name :
       std::vector<std::string>{"../x", "..", ".", "a/b", "a\\b", "C:x", "", "x-partial",
                                std::string("a\0b", 3), "tab\tname"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(BeginUpload(name, 1, 4).result, tavro::kFileTransferDeclined);
    Answer download = BeginDownload(name, 1);
    EXPECT_EQ(download.result, tavro::kFileTransferNotFound);
    EXPECT_TRUE(download.id.empty());
  }
  // Over the wire as well: the worker's names reach the service unchanged.
  auto& worker = Worker("worker1");
  EXPECT_EQ(
      Field(FileCommand(worker, "BeginFileUploadRequest",
                        R"({"file_name": "../escaped", "version_number": 1, "file_size": 3})"),
            "result"),
      "kDeclined");
  EXPECT_EQ(Field(FileCommand(worker, "BeginFileDownloadRequest",
                              R"({"file_name": "../FileTransfers/x", "version_number": 1})"),
                  "result"),
            "kNotFound");

  std::vector<std::string> outside;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    if (path.rfind(Folder() + "/", 0) != 0 && path.find("worker1-") == std::string::npos)
      outside.push_back(path);
  }
  EXPECT_TRUE(outside.empty()) << outside.front();
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator(Folder()))
    inside.push_back(entry.path().filename().string());
  EXPECT_EQ(inside, std::vector<std::string>{"x#1"});
}

TEST_F(FileTransferServiceTest, RetainByVersionAcceptsOnlyUploadsThatWouldBeKept) {
  Store("report#5", "five");
  Store("report#4", "four");
  Build(RetainByVersion, 2);
  struct Case {
    std::uint32_t version;
    std::int32_t result;
  };
  for (const Case& c :
       {Case{6, tavro::kFileTransferOK}, Case{5, tavro::kFileTransferDeclined},
        Case{4, tavro::kFileTransferDeclined}, Case{3, tavro::kFileTransferDeclined}}) {
    SCOPED_TRACE(c.version);
    Answer begin = BeginUpload("report", c.version, 3);
    EXPECT_EQ(begin.result, c.result);
    EXPECT_EQ(begin.id.empty(), c.result != tavro::kFileTransferOK);
    EXPECT_EQ(Exists("report#" + std::to_string(c.version) + "-partial"),
              c.result == tavro::kFileTransferOK);
  }
}

TEST_F(FileTransferServiceTest, APartialUploadCountsAsAVersionButIsNeverCleanedUp) {
  Store("report#5", "five");
  Store("report#4", "four");
  Build(RetainByVersion, 2);
  Answer seven = BeginUpload("report", 7, 10);
  ASSERT_EQ(seven.result, tavro::kFileTransferOK);
  // 7 (partial) and 5 are the two kept: 4 would not be kept.
  EXPECT_EQ(BeginUpload("report", 4, 3).result, tavro::kFileTransferDeclined);
  ASSERT_EQ(Upload("report", 6, "six"), tavro::kFileTransferComplete);
  EXPECT_EQ(Stored("report#6"), "six");
  EXPECT_TRUE(Exists("report#5"));
  EXPECT_FALSE(Exists("report#4"));
  EXPECT_TRUE(Exists("report#7-partial"));
  EXPECT_EQ(Block(seven.id, "0123456789"), tavro::kFileTransferComplete);
  EXPECT_TRUE(Exists("report#7") && Exists("report#6") && !Exists("report#5"));
}

TEST_F(FileTransferServiceTest, VersionCountsAndNames) {
  struct Case {
    const char* title;
    std::int32_t maximum;
    std::vector<std::string> stored;
    std::string name;
    std::uint32_t version;
    std::vector<std::string> after;  // every file of the folder, sorted
  };
  const std::vector<Case> cases = {
      {"fewer versions: a re-upload replaces its version",
       3,
       {"report#4", "report#2"},
       "report",
       4,
       {"report#2", "report#4"}},
      {"no limit never declines nor deletes",
       0,
       {"report#5", "report#4", "report#3"},
       "report",
       1,
       {"report#1", "report#3", "report#4", "report#5"}},
      {"a name holding '#'", 2, {"a#b#1"}, "a#b", 2, {"a#b#1", "a#b#2"}},
      {"letter case keeps the stored spelling", 3, {"Report#3"}, "REPORT", 3, {"Report#3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(Folder());
    for (const std::string& name : c.stored) Store(name, "old");
    Build(RetainByVersion, c.maximum);
    ASSERT_EQ(Upload(c.name, c.version, "new content"), tavro::kFileTransferComplete);
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(Folder()))
      after.push_back(entry.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.after);
    Answer download = BeginDownload(c.name, c.version);
    ASSERT_EQ(download.result, tavro::kFileTransferOK);
    EXPECT_EQ(DownloadBlock(download.id, 100).contents, "new content");
  }
}

TEST_F(FileTransferServiceTest, OverflowingBlockDeletesThePartialFile) {
  Build();
  Answer begin = BeginUpload("report", 1, 5);
  ASSERT_EQ(Block(begin.id, "abc"), tavro::kFileTransferOK);
  EXPECT_EQ(Block(begin.id, "def"), tavro::kFileTransferInvalidLength);
  EXPECT_FALSE(Exists("report#1-partial"));
  EXPECT_EQ(Block(begin.id, "de"), tavro::kFileTransferRestart);
}

TEST_F(FileTransferServiceTest, ZeroLengthFiles) {
  Build();
  Answer begin = BeginUpload("empty", 1, 0);
  ASSERT_EQ(begin.result, tavro::kFileTransferOK);
  EXPECT_TRUE(Exists("empty#1-partial"));
  EXPECT_EQ(fs::file_size(PathOf("empty#1-partial")), 0u);
  EXPECT_EQ(Block(begin.id, ""), tavro::kFileTransferComplete);
  EXPECT_TRUE(Exists("empty#1"));

  Answer download = BeginDownload("empty", 1);
  ASSERT_EQ(download.result, tavro::kFileTransferOK);
  EXPECT_EQ(download.size, 0u);
  EXPECT_EQ(DownloadBlock(download.id, 0).result, tavro::kFileTransferOK);
  Answer block = DownloadBlock(download.id, 10);
  EXPECT_EQ(block.result, tavro::kFileTransferComplete);
  EXPECT_TRUE(block.contents.empty());
}

TEST_F(FileTransferServiceTest, IdleTransfersExpire) {
  Build(RetainByDate, 2, 30);
  Store("report#1", "0123456789");
  Answer upload = BeginUpload("report", 2, 10);
  ASSERT_EQ(Block(upload.id, "01234"), tavro::kFileTransferOK);
  Answer refreshed = BeginDownload("report", 1);
  Answer idle = BeginDownload("report", 1);
  Advance(minutes(20));
  ASSERT_EQ(DownloadBlock(refreshed.id, 2).result, tavro::kFileTransferOK);
  // A block of length 0 moves nothing and leaves the transfer idle.
  ASSERT_EQ(DownloadBlock(idle.id, 0).result, tavro::kFileTransferOK);
  Advance(minutes(10));

  EXPECT_FALSE(Exists("report#2-partial"));
  EXPECT_EQ(Block(upload.id, "56789"), tavro::kFileTransferRestart);
  EXPECT_EQ(DownloadBlock(idle.id, 2).result, tavro::kFileTransferRestart);
  Answer block = DownloadBlock(refreshed.id, 2);
  EXPECT_EQ(block.result, tavro::kFileTransferOK);
  EXPECT_EQ(block.contents, "23");
  // The timer runs while transfers remain and stops with the last one.
  Advance(minutes(30));
  EXPECT_EQ(DownloadBlock(refreshed.id, 2).result, tavro::kFileTransferRestart);
  EXPECT_EQ(pool_.Pending(), 0u);
}

TEST_F(FileTransferServiceTest, ATransferAnswersOnlyItsOwnerInItsOwnDirection) {
  Build();
  Store("report#7", "stored version");
  const std::string before = Sha256Of(PathOf("report#7"));
  Answer upload = BeginUpload("report", 8, 6, "worker1");
  Answer download = BeginDownload("report", 7, "worker1");

  EXPECT_EQ(Block(upload.id, "abc", "worker2"), tavro::kFileTransferRestart);
  EXPECT_TRUE(
      trace_.Has("A block from 'worker2' names the transfer " + upload.id + " of 'worker1'."));
  EXPECT_EQ(DownloadBlock(download.id, 4, "worker2").result, tavro::kFileTransferRestart);
  EXPECT_EQ(Block(download.id, "overwrite", "worker1"), tavro::kFileTransferRestart);
  EXPECT_EQ(DownloadBlock(upload.id, 4, "worker1").result, tavro::kFileTransferRestart);

  EXPECT_EQ(Sha256Of(PathOf("report#7")), before);
  EXPECT_EQ(DownloadBlock(download.id, 100, "worker1").contents, "stored version");
  EXPECT_EQ(Block(upload.id, "abcdef", "worker1"), tavro::kFileTransferComplete);
}

TEST_F(FileTransferServiceTest, AnotherWorkersBlockIsRefusedOverTheBroker) {
  Build();
  auto& first = Worker("worker1");
  auto& second = Worker("worker2");
  std::string line = FileCommand(first, "BeginFileUploadRequest",
                                 R"({"file_name": "report", "version_number": 7, "file_size": 4})");
  const std::string id = Field(line, "uploadId");
  ASSERT_FALSE(id.empty()) << line;
  // "abcd" in Base64.
  EXPECT_EQ(Field(FileCommand(second, "UploadFileBlockRequest",
                              R"({"upload_id": ")" + id + R"(", "contents": "YWJjZA=="})"),
                  "result"),
            "kRestart");
  EXPECT_EQ(Field(FileCommand(first, "UploadFileBlockRequest",
                              R"({"upload_id": ")" + id + R"(", "contents": "YWJjZA=="})"),
                  "result"),
            "kComplete");
  EXPECT_EQ(Stored("report#7"), "abcd");
}

TEST_F(FileTransferServiceTest, ANewUploadOfTheSameVersionDeclinesTheEarlierOne) {
  Build();
  Answer earlier = BeginUpload("report", 7, 8);
  ASSERT_EQ(Block(earlier.id, "AAAA"), tavro::kFileTransferOK);
  Answer later = BeginUpload("Report", 7, 8, "w2");
  ASSERT_EQ(later.result, tavro::kFileTransferOK);
  ASSERT_EQ(Block(later.id, "bbbb", "w2"), tavro::kFileTransferOK);
  EXPECT_EQ(Block(earlier.id, "CCCC"), tavro::kFileTransferDeclined);
  EXPECT_EQ(Block(earlier.id, "CCCC"), tavro::kFileTransferRestart);
  // The declined one's overflow must not take the later one's file with it.
  Answer third = BeginUpload("report", 7, 2);
  Answer fourth = BeginUpload("report", 7, 8, "w2");
  EXPECT_EQ(Block(third.id, "toolong"), tavro::kFileTransferInvalidLength);
  ASSERT_EQ(Block(fourth.id, "bbbb", "w2"), tavro::kFileTransferOK);
  EXPECT_EQ(Block(fourth.id, "dddd", "w2"), tavro::kFileTransferComplete);
  EXPECT_EQ(Stored("report#7"), "bbbbdddd");
  EXPECT_FALSE(Exists("report#7-partial"));
}

TEST_F(FileTransferServiceTest, AFailedRenameKeepsTheOldVersionAndTheLastBlockCanBeSentAgain) {
  Store("report#7", "old!");
  Build(RetainByVersion, 3);
  Answer begin = BeginUpload("report", 7, 8);
  ASSERT_EQ(Block(begin.id, "new-"), tavro::kFileTransferOK);
  {
    // An open stored file cannot be replaced.
    auto reader = storage_->OpenResource("report#7");
    ASSERT_TRUE(reader);
    EXPECT_EQ(Block(begin.id, "data"), tavro::kFileTransferError);
    EXPECT_EQ(Stored("report#7"), "old!");
    EXPECT_EQ(strategy_.Count(), 1u);
  }
  EXPECT_EQ(Block(begin.id, "data"), tavro::kFileTransferComplete);
  EXPECT_EQ(Stored("report#7"), "new-data");
}

TEST_F(FileTransferServiceTest, PartialFilesOfAnEarlierRunArePurgedAndOddRequestsFail) {
  Store("report#3-partial", "left over");
  Store("report#3", "kept");
  Store("-partial", "too short to be partial");
  Build();
  EXPECT_FALSE(Exists("report#3-partial"));
  EXPECT_TRUE(Exists("report#3") && Exists("-partial"));
  EXPECT_TRUE(broker_.observer->WaitFor("published __COORDINATOR FileTransfers"));

  tavro::BeginFileUploadResponse notARequest;
  auto bytes = serializer_.Serialize(notARequest);
  EXPECT_THROW(service_->OnRequest("w1", bytes->Data(), bytes->Size()), VI18NError);
  EXPECT_ANY_THROW(service_->OnRequest("w1", "junk", 4));
  EXPECT_EQ(Block("never-issued", "x"), tavro::kFileTransferRestart);
  EXPECT_EQ(DownloadBlock("never-issued", 1).result, tavro::kFileTransferRestart);
  EXPECT_EQ(BeginDownload("report", 4).result, tavro::kFileTransferNotFound);
}

}  // namespace file_transfer_service_test
}  // namespace agent::coordinator
