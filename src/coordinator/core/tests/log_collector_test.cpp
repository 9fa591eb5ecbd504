#include "coordinator/core/log_collector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "coordinator/core/log_repository.h"
#include "csl/i18n_message.h"
#include "csl/v_error.h"
#include "messaging/protobuf_serializer.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/file_storage.h"
#include "publishing_broker.h"

namespace {

using agent::coordinator::LogCollector;
using agent::coordinator::LogRepository;
namespace fs = std::filesystem;

using patterns::testing::MakeOwned;
using patterns::testing::TestLifetime;

struct Log : patterns::XLogWriterInterface {
  void Write(const I18NMessage::Message& m) override { lines.push_back(m.Serialize()); }
  std::vector<std::string> lines;
};

class LogCollectorTest : public ::testing::Test {
 protected:
  LogCollectorTest()
      : top_(fs::temp_directory_path() /
             ("collector-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        logs_(top_ / "Data" / "Logs") {
    fs::create_directories(logs_);
    Build(1 << 30);
  }

  void Build(std::uint64_t maxFolderSize) {
    storage_ = std::make_shared<patterns::win::FileStorage>(logs_.string());
    repository_ = MakeOwned<LogRepository>([&](TestLifetime& lifetime) {
      return std::make_unique<LogRepository>(
          lifetime, storage_, json_,
          [](std::shared_ptr<patterns::AdvancedStorageInterface>, const std::string&, std::uint64_t,
             std::uint64_t) { return std::make_shared<patterns::NullXLogWriter>(); },
          logs_.string() + "/", 1 << 20, 2, maxFolderSize);
    });
    collector_ = MakeOwned<LogCollector>([&](TestLifetime& lifetime) {
      return std::make_unique<LogCollector>(*repository_, protobuf_, log_, trace_, strategy_,
                                            broker_, lifetime, kMaxLog,
                                            [r = repository_.get()] { r->EnforceFolderLimit(); });
    });
  }
  ~LogCollectorTest() override { fs::remove_all(top_); }

  // Uploads one block; true when answered with the empty reply.
  bool Upload(const std::string& container, const std::string& name, std::int64_t offset,
              const std::string& bytes, std::vector<std::string> tags = {}) {
    tavro::LogUploadRequestMessage request;
    request.container = container;
    request.logName = name;
    request.logOffset = offset;
    request.logContents = bytes;
    request.tags = std::move(tags);
    auto message = protobuf_.Serialize(request);
    try {
      auto reply = collector_->OnRequest("worker-7", message->Data(), message->Size());
      return reply && reply->Size() == 0;
    } catch (const VI18NError&) {
      return false;
    }
  }

  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static constexpr std::uint64_t kMaxLog = 4096;
  fs::path top_;
  fs::path logs_;
  std::shared_ptr<patterns::win::FileStorage> storage_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer json_{plain_, patterns::JSONPropertySetSerializer::kIndented};
  patterns::NullTraceWriter trace_;
  tavro::ProtobufSerializer protobuf_{trace_};
  Log log_;
  patterns::NullExceptionStrategy strategy_;
  agent::testing::PublishingBroker broker_;
  std::shared_ptr<LogRepository> repository_;
  std::shared_ptr<LogCollector> collector_;
};

TEST_F(LogCollectorTest, BlocksAreWrittenAndCutAtTheirEnd) {
  EXPECT_EQ(broker_.published, "LogUploads");
  EXPECT_EQ(broker_.concurrency, static_cast<std::size_t>(-1));
  ASSERT_TRUE(
      Upload("worker-7/job", "job-1.XLOG", 0, std::string(300, 'a'), {"BACKUP", "SUMMARY"}));
  ASSERT_TRUE(Upload("worker-7/job", "job-1.XLOG", 0, std::string(100, 'b')));
  EXPECT_EQ(Read(logs_ / "worker-7" / "job" / "job-1.XLOG"), std::string(100, 'b'));
  ASSERT_TRUE(Upload("worker-7/job", "job-1.XLOG", 100, "tail"));
  EXPECT_EQ(Read(logs_ / "worker-7" / "job" / "job-1.XLOG"), std::string(100, 'b') + "tail");
  // job-1.XLOG shares the side file job.cfg.
  EXPECT_NE(Read(logs_ / "worker-7" / "job" / "job.cfg").find("SUMMARY"), std::string::npos);
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(LogCollectorTest, HostileNamesAndOffsetsAreRefused) {
  struct Case {
    const char* container;
    const char* name;
    std::int64_t offset;
    std::size_t length;
  };
  const Case cases[] = {
      {"..", "x.XLOG", 0, 1},
      {"a/../..", "x.XLOG", 0, 1},
      {"/tmp", "x.XLOG", 0, 1},
      {"a//b", "x.XLOG", 0, 1},
      {"a", "../../x.XLOG", 0, 1},
      {"a", "..", 0, 1},
      {"a", "", 0, 1},
      {"a", "c:x.XLOG", 0, 1},
      {"a\x01", "x.XLOG", 0, 1},
      {"a", "x.XLOG", -1, 1},
      {"a", "x.XLOG", static_cast<std::int64_t>(kMaxLog), 1},
      {"a", "x.XLOG", INT64_MAX, 1},
      {"a", "x.XLOG", 0, kMaxLog + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.container) + " | " + c.name + " | " + std::to_string(c.offset));
    EXPECT_FALSE(Upload(c.container, c.name, c.offset, std::string(c.length, 'z')));
  }
  EXPECT_EQ(log_.lines.size(), std::size(cases));
  EXPECT_NE(log_.lines[0].find("Failed to collect log contents from worker, 'worker-7'."),
            std::string::npos);
  // Nothing outside the logs folder, and no file anywhere in it.
  for (const auto& entry : fs::recursive_directory_iterator(top_)) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
    const bool insideLogs = entry.path().string().rfind(logs_.string(), 0) == 0;
    EXPECT_TRUE(insideLogs || entry.path() == top_ / "Data") << entry.path();
  }
}

TEST_F(LogCollectorTest, UploadsKeepTheFolderLimit) {
  Build(1000);
  fs::create_directories(logs_ / "old-job");
  std::ofstream(logs_ / "old-job" / "a.XLOG") << std::string(1500, 'o');
  ASSERT_TRUE(Upload("new-job", "b.XLOG", 0, "fresh"));
  EXPECT_FALSE(fs::exists(logs_ / "old-job"));
  EXPECT_EQ(Read(logs_ / "new-job" / "b.XLOG"), "fresh");
}

TEST_F(LogCollectorTest, UndecodableRequestIsLoggedAndAnsweredWithAnError) {
  const char garbage[] = "\xff\xff\xff\xff";
  EXPECT_ANY_THROW(collector_->OnRequest("worker-7", garbage, 4));
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find("C=\"OSTV\" S=\"E\""), std::string::npos);
}

}  // namespace
