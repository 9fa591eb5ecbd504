#pragma once
// What the process manager's start tests share: a configuration folder and
// an agent directory of the test's own, a registry, a process index and the
// stand-in job engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/fake_agent_info.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/config/testing/status_of.h"
#include "agent/process/process_manager.h"
#include "agent/process/testing/test_engine.h"
#include "csl/agent_registry.h"
#include "csl/operator_request.h"
#include "csl/sys_spawn.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/task_data.h"
#include "jobsupport/process_index.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/user_account.h"
#include "soapH.h"

namespace vorm::process_manager_test {

namespace fs = std::filesystem;
using config_testing::FakeAgentInfo;
using config_testing::StatusOf;
using process_testing::ScopedTestIndex;
using process_testing::TestEngine;

// Task-data keys the tests write.
inline constexpr int kPluginsKey = 14;
inline constexpr int kSqlRestoreUserIdKey = 2106;
inline constexpr int kRunAsUserKey = 3501;
inline constexpr int kRunAsPasswordKey = 3502;
inline constexpr int kRunAsDomainKey = 3503;
inline constexpr int kPluginCodeKey = 13110;
inline constexpr int kPluginAccountKey = 13140;

class EngineAgentInfo : public FakeAgentInfo {
 public:
  EngineAgentInfo(std::string configFolder, std::string agentDirectory)
      : FakeAgentInfo(std::move(configFolder)), agentDirectory_(std::move(agentDirectory)) {}
  std::string getAgentDirectory() const override { return agentDirectory_; }

 private:
  std::string agentDirectory_;
};

inline agentdata__JobSource Source(const std::string& dataSource) {
  agentdata__JobSource source;
  source.dataSource = dataSource;
  source.dataSourceFromText();
  return source;
}

inline vorm__JobStartParameters Restore(unsigned int safesetId, const std::string& dataSource) {
  vorm__JobStartParameters parameters;
  parameters.restore.emplace_back();
  parameters.restore.back().safesetId = safesetId;
  parameters.restore.back().dataSources.push_back(Source(dataSource));
  return parameters;
}

inline vorm__JobStartParameters Backup(const std::string& dataSource) {
  vorm__JobStartParameters parameters;
  parameters.backup.emplace_back();
  parameters.backup.back().sources.push_back(Source(dataSource));
  return parameters;
}

inline void WriteTaskData(const std::string& path, const std::map<int, std::string>& values,
                          const std::string& password = "") {
  VTaskData data(path);
  for (const auto& [key, value] : values) ASSERT_GT(data.SetValue(key, value), 0) << key;
  if (!password.empty()) {
    ASSERT_EQ(data.SetEncryptedValueCString(kRunAsPasswordKey, password.c_str()), 1);
  }
  ASSERT_GT(data.SaveToFile(path), 0) << path;
}

class ProcessManagerStartTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    config_ = path("config") + "/";
    agent_ = path("agent") + "/";
    fs::create_directories(config_);
    fs::create_directories(agent_ + "bin32");
    fs::create_directories(path("registry"));
    registry_ = std::make_unique<platform::testing::ScopedRegistryFolder>(path("registry"));
    index_ = std::make_unique<ScopedTestIndex>();
    engine_ = std::make_unique<TestEngine>(path("engine"), config_, *index_);
    engine_->Lifetime(30000);
    info_ = std::make_unique<EngineAgentInfo>(config_, agent_);
  }
  void TearDown() override {
    for (uint32_t pid : started_) signalGlobalEvent("Terminate", pid);
    engine_.reset();
    index_.reset();
    registry_.reset();
    TempFolderTest::TearDown();
  }

  // A job whose parameter files can be written: its file and the vault
  // slot its destination names.
  void WriteJob(const std::string& name) {
    config_testing::WriteJobFile(config_ + name + ".wyvc",
                                 {{"Backup.Destination", "Server2:"},
                                  {"TASK_ID", "6f1c2a1e-0000-4000-8000-00000000abcd"},
                                  {"TASK_COMPUTER_ID", "42"}});
    config_testing::WriteGlobalFile(config_ + "Global.wyvc", "Server2 {\n  COMPUTER_ID = 42\n}\n");
  }
  void InstallEngine(const std::string& where) { fs::create_symlink(TestEngine::Program(), where); }
  // Points the agent registry's engine value at another program.
  static void UseEngineProgram(const std::string& program) {
    ASSERT_EQ(writeAgentRegistryValue(kJobEngineValue, program.c_str(), program.size() + 1), 1);
  }
  uint32_t Start(const std::string& jobId, const std::string& operation,
                 const vorm__JobStartParameters& parameters, const std::string& extra = "",
                 const std::string& agentId = "", const std::string& eventGuid = "") {
    ProcessManager manager(info_.get());
    const uint32_t pid = manager.startJob(jobId, operation, parameters, extra, agentId, eventGuid);
    started_.push_back(pid);
    return pid;
  }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      names.insert(fs::relative(entry.path(), dir_).string());
    return names;
  }
  csl::PROCESS_INFO Record(uint32_t pid) {
    csl::PROCESS_INFO info{};
    std::unique_ptr<csl::ProcessEntry> entry = index_->Index().findProcess(pid);
    EXPECT_TRUE(entry) << pid;
    if (entry) entry->get(info);
    return info;
  }
  size_t IndexEntries() {
    std::vector<std::unique_ptr<csl::ProcessEntry>> list;
    index_->Index().getProcessList(list, false);
    return list.size();
  }

  std::string config_;
  std::string agent_;
  std::unique_ptr<platform::testing::ScopedRegistryFolder> registry_;
  std::unique_ptr<ScopedTestIndex> index_;
  std::unique_ptr<TestEngine> engine_;
  std::unique_ptr<EngineAgentInfo> info_;
  std::vector<uint32_t> started_;
};

}  // namespace vorm::process_manager_test
