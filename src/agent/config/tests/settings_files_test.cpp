// The settings files a console saves ("pelmar.cfg", "Schedule.cfg",
// "update.xml"): a failed write names the file and the reason, and a reader
// removes what a writer that died left beside its file.
#include "agent/config/settings_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/testing/context_folder_test.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/status_of.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "platform/atomic_file.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "soapH.h"

namespace vorm::settings_files_test {

using config_testing::StatusOf;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fails the writer's open or its write with an errno value.
class FailingCalls : public platform::FileCalls {
 public:
  FailingCalls(bool atOpen, int code) : atOpen_(atOpen), code_(code) {}
  int Open(const char* path, int flags, mode_t mode) override {
    if (!atOpen_) return platform::FileCalls::Open(path, flags, mode);
    errno = code_;
    return -1;
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (atOpen_) return platform::FileCalls::Write(fd, data, size);
    errno = code_;
    return -1;
  }

 private:
  bool atOpen_;
  int code_;
};

class SettingsFiles : public config_testing::ContextFolderTest {
 protected:
  void SetUp() override {
    ContextFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string() + "/");
    config_testing::WriteGlobalFile(path("Global.wyvc"), "");
  }

  // Each writer with what it raises on a failed write.
  struct Writer {
    const char* file;
    int status;
    std::function<void()> save;
  };
  std::vector<Writer> writers() {
    return {
        {"pelmar.cfg", -1,
         [this] {
           agentdata__PelmarConfiguration config(&context_, info_.get());
           std::string signature;
           config.save(signature, true, "");
         }},
        {"Schedule.cfg", -758,
         [this] {
           agentdata__ScheduleEntryList list;
           list.setAgentInfo(info_.get());
           list.save("", 23);
         }},
        {"update.xml", -25,
         [this] {
           agentdata__UpdateSummary summary;
           summary.soap = &context_;
           summary.identifier = "kit";
           summary.save(path("update.xml"));
         }},
    };
  }

  // The readers that sweep the folder of their file.
  struct Reader {
    const char* file;
    std::function<void()> load;
  };
  std::vector<Reader> readers() {
    return {
        {"pelmar.cfg",
         [this] {
           agentdata__PelmarConfiguration config(&context_, info_.get());
           EXPECT_EQ(config.loadAll(""), 0);
         }},
        {"update.xml",
         [this] {
           agentdata__UpdateSummary summary;
           summary.soap = &context_;
           EXPECT_EQ(summary.load(path("update.xml")), 0);
         }},
    };
  }

  std::unique_ptr<AgentInfo> info_;
};

TEST_F(SettingsFiles, AFailedWriteIsLoggedWithTheFileAndTheReason) {
  const struct {
    bool atOpen;
    int code;
  } failures[] = {{true, EROFS}, {false, ENOSPC}};
  for (const Writer& writer : writers()) {
    writer.save();
    const std::string before = ReadFile(path(writer.file));
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(writer.file) + " " + std::strerror(failure.code));
      csl::testing::RecordingLogger logger;
      csl::testing::ScopedGlobalLogger scoped(&logger);
      {
        FailingCalls calls(failure.atOpen, failure.code);
        platform::testing::ScopedFileCalls installed(calls);
        EXPECT_EQ(StatusOf(writer.save), writer.status);
      }
      EXPECT_EQ(csl::testing::LoggedNumbers(logger),
                std::to_string(msg::kFileWriteFailedReason) + " ");
      ASSERT_EQ(logger.texts.size(), 1u);
      EXPECT_NE(logger.texts[0].find(path(writer.file)), std::string::npos) << logger.texts[0];
      EXPECT_NE(logger.texts[0].find(std::strerror(failure.code)), std::string::npos)
          << logger.texts[0];
      EXPECT_EQ(ReadFile(path(writer.file)), before);
    }
  }
}

TEST_F(SettingsFiles, ReadersRemoveWhatADeadWriterLeft) {
  // A process id that no longer runs.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

  for (const Writer& writer : writers()) writer.save();
  for (const Reader& reader : readers()) {
    const std::string left =
        path(std::string(".") + reader.file + ".1." + std::to_string(dead) + ".tmp");
    std::ofstream(left) << "half";
    ASSERT_TRUE(platform::IsTemporaryName(std::filesystem::path(left).filename().string()));
    // As in a process that has not used the folder yet.
    platform::SweepFolderAgain(dir_.string());
    reader.load();
    EXPECT_FALSE(std::filesystem::exists(left)) << reader.file;
  }
}

// The configuration folder holds every job file: a load reads its own file,
// and the folder is read for leftovers once, not on every load.
TEST_F(SettingsFiles, RepeatedLoadsReadTheFolderOnce) {
  for (const Writer& writer : writers()) writer.save();
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(reader.file);
    platform::SweepFolderAgain(dir_.string());
    platform::testing::RecordingFileCalls recorded;
    {
      platform::testing::ScopedFileCalls installed(recorded);
      for (int i = 0; i < 3; ++i) reader.load();
    }
    EXPECT_EQ(recorded.FolderReads(), std::vector<std::string>{dir_.string()});
  }
}

}  // namespace vorm::settings_files_test
