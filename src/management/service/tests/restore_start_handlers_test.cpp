// Multi-job restore starts against the stand-in job engine: the per-request
// limit of global key 2060, the per-entry results and the merging of entries
// that restore the same job and safeset.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/process/testing/test_engine.h"
#include "csl/message_ids.h"
#include "csl/operator_request.h"
#include "csl/testing/recording_logger.h"
#include "management/service/restore_limit.h"
#include "management/service/tests/agent_with_info.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace vorm {
namespace {

using process_testing::ScopedTestIndex;
using process_testing::TestEngine;
using service_testing::AgentService;
using service_testing::InfoAgent;

constexpr int32_t kRenameIncoming = 3;

class RestoreStart : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ShellOutput("mkdir -p '" + folder_.path() + "/registry'");
    registry_ =
        std::make_unique<platform::testing::ScopedRegistryFolder>(folder_.path() + "/registry");
    index_ = std::make_unique<ScopedTestIndex>();
    engine_ =
        std::make_unique<TestEngine>(folder_.path() + "/engine", agent_.ConfigFolder(), *index_);
    engine_->Lifetime(30000);
    testkit::ShellOutput("ln -s '" + TestEngine::Program() + "' '" + agent_.AgentDirectory() +
                         "WYV.EXE'");
    config_testing::WriteJobFile(agent_.ConfigFolder() + "Daily.wyvc",
                                 {{"Backup.Destination", "Server2:"},
                                  {"TASK_ID", "6f1c2a1e-0000-4000-8000-00000000abcd"},
                                  {"TASK_COMPUTER_ID", "42"}});
    WriteLimit(std::nullopt);
  }
  void TearDown() override {
    for (const agentdata__jobRestoreResult& outcome : started_)
      if (outcome.processId > 0) signalGlobalEvent("Terminate", outcome.processId);
    engine_.reset();
    index_.reset();
    registry_.reset();
  }
  void WriteLimit(const std::optional<std::string>& limit) {
    std::string text = "Server2 {\n  COMPUTER_ID = 42\n}\n";
    if (limit) text += "Restore {\n  Maximum_Concurrent_Restore_Processes = " + *limit + "\n}\n";
    config_testing::WriteGlobalFile(agent_.Info().getGlobalConfigPath(), text);
  }
  // A valid entry of a file restore.
  agentdata__jobRestoreEntry Entry(const std::string& jobId, unsigned safeset) {
    agentdata__jobRestoreEntry entry;
    entry.soap_default(&service_);
    entry.jobId = jobId;
    entry.options.safesetId = safeset;
    entry.options.destination = "/restore";
    entry.options.existingFileActionCode = kRenameIncoming;
    entry.options.existingFileAction = "RENAME_INCOMING";
    agentdata__JobSource source;
    source.soap_default(&service_);
    source.dataSourceCode = 0;
    source.dataSourceToText();
    source.addIncludes({"/data/" + std::to_string(safeset)});
    source.addParameter("UseOriginalDirectories", "false");
    source.addParameter("CreateSubdirs", "true");
    entry.options.dataSources.push_back(source);
    return entry;
  }
  vorm__startJobsRestoreResponse Start(const std::vector<agentdata__jobRestoreEntry>& entries) {
    agentdata__startJobsRestoreRequest request;
    request.soap_default(&service_);
    request.restoreRequests = entries;
    vorm__startJobsRestoreResponse response;
    response.soap_default(&service_);
    service_.startJobsRestore(request, response);
    started_.insert(started_.end(), response.responses.begin(), response.responses.end());
    return response;
  }

  platform::testing::TempFolder folder_;
  InfoAgent agent_{folder_.path()};
  AgentService service_{agent_};
  std::unique_ptr<platform::testing::ScopedRegistryFolder> registry_;
  std::unique_ptr<ScopedTestIndex> index_;
  std::unique_ptr<TestEngine> engine_;
  std::vector<agentdata__jobRestoreResult> started_;
};

TEST_F(RestoreStart, TheLimitOfKey2060) {
  struct Case {
    const char* name;
    std::optional<std::string> limit;
    unsigned entries;
    int started;
    int32_t overall;
  } const cases[] = {
      {"no key", std::nullopt, 52, 50, 0},
      {"empty value refuses every start", "", 3, 0, -508},
      {"a limit of two", "2", 3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLimit(c.limit);
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger installed(&logger);
    std::vector<agentdata__jobRestoreEntry> entries;
    for (unsigned i = 1; i <= c.entries; ++i) entries.push_back(Entry("Daily", i));
    const vorm__startJobsRestoreResponse response = Start(entries);

    EXPECT_EQ(response.result.status, c.overall);
    ASSERT_EQ(response.responses.size(), c.entries);
    int started = 0;
    std::string limitedLog;
    for (unsigned i = 0; i < c.entries; ++i) {
      const agentdata__jobRestoreResult& outcome = response.responses[i];
      EXPECT_EQ(outcome.jobId, "Daily");
      EXPECT_EQ(outcome.safesetId, i + 1);
      if (static_cast<int>(i) < c.started) {
        EXPECT_EQ(outcome.result.status, 0) << i;
        EXPECT_GT(outcome.processId, 0) << i;
        ++started;
      } else {
        EXPECT_EQ(outcome.result.status, 515) << i;
        EXPECT_EQ(outcome.processId, 0) << i;
        limitedLog += std::to_string(msg::kProcessLimitExceeded) + " ";
      }
    }
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(csl::testing::LoggedNumbers(logger), limitedLog);
  }
}

TEST_F(RestoreStart, EntriesAreMergedCheckedAndRecorded) {
  // Records of every level reach the call log.
  agent_.CallLog().SetAllowedLevel(1);
  agentdata__jobRestoreEntry noJob = Entry("", 7);
  const vorm__startJobsRestoreResponse response =
      Start({Entry("Daily", 1), Entry("DAILY", 1), noJob, Entry("Daily", 2)});
  // The two entries of job Daily and safeset 1 make one restore.
  ASSERT_EQ(response.responses.size(), 3u);
  EXPECT_EQ(response.responses[0].result.status, 0);
  EXPECT_EQ(response.responses[1].result.status, -510);
  EXPECT_EQ(response.responses[1].safesetId, 7u);
  EXPECT_EQ(response.responses[2].result.status, 0);
  EXPECT_EQ(response.result.status, 0);
  // The refused entry has its own call-log record, level 1.
  const std::string log = testkit::ShellOutput("cat '" + agent_.CallLog().Path() + "'");
  EXPECT_NE(log.find("7580"), std::string::npos) << log;
}

TEST(RestoreLimitText, OnlyDigitsGiveANumber) {
  struct Case {
    const char* text;
    uint32_t limit;
  } const cases[] = {
      {"", 0},
      {"0", 0},
      {"7", 7},
      {"0012", 12},
      {"4294967295", 4294967295u},
      {"4294967296", kDefaultRestoreProcessLimit},
      {"-1", kDefaultRestoreProcessLimit},
      {" 5", kDefaultRestoreProcessLimit},
      {"5x", kDefaultRestoreProcessLimit},
  };
  for (const Case& c : cases) EXPECT_EQ(restoreProcessLimitFromText(c.text), c.limit) << c.text;
}

}  // namespace
}  // namespace vorm
