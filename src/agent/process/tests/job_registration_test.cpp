// Saving a new job registers it with its vault: the real vault connection
// against the Python vault peer, with the scripted registration client.
#include "agent/config/job_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/vault_settings.h"
#include "agent/process/job_registration_session.h"
#include "agent/process/testing/scripted_registration.h"
#include "cipher/cipher_settings.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/scoped_hooks.h"
#include "disk/device_client.h"
#include "formats/task_data.h"
#include "management/schema/job_config_operations.h"
#include "management/schema/notification_context.h"
#include "platform/registry.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"

namespace vorm::job_registration_test {

namespace fs = std::filesystem;
using process_testing::Script;
using process_testing::ScriptedSubsystem;
using vault_test::VaultPeer;

constexpr char kSecret[] = "pa55-word!";
constexpr int kTaskVaultId = 210;
constexpr int kTaskComputerId = 211;
constexpr int kTaskId = 212;

std::string Scenario() {
  return std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
         kSecret + R"("}], "vaultId": "VAULT-1"})";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

vault_test::TempFolder* clientData = nullptr;

int ResolveClientData(const std::string&, std::string& value, const std::string&) {
  value = clientData->path() + "/";
  return 1;
}

class NewJobRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
    disk::InstallDeviceClient();
    vault_test::trustPeerCertificate(peer_);
    clientData = &clientData_;
    info_ = std::make_unique<AgentInfo>(config_.path() + "/");
    vorn::SetupNotificationContext(&proxy_);
    installJobDefinitionOperations(vaultJobRegistrationSessions(subsystem_));
    WriteVaultSlot();
    script_.featuresResult = 1;
    script_.features = {{"SupportTaskIpBinding", "1"}};
    script_.boundAddress = "10.1.2.3";
  }
  void TearDown() override {
    installJobConfigOperations(JobConfigOperations{});
    disk::UninstallDeviceClient();
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
    clientData = nullptr;
  }
  // Slot 3 of "Global.wyvc" names the peer's vault.
  void WriteVaultSlot() {
    using namespace vault_slot_keys;
    const std::string global = info_->getGlobalConfigPath();
    config_testing::WriteGlobalFile(global, "");
    VTaskData data(global);
    ASSERT_EQ(data.LoadFromFile(global), 1);
    const int slot = 3;
    data.SetValue(kComputerId + slot, "COMP-1");
    data.SetValue(kVaultId + slot, "VAULT-GUID");
    data.SetValue(kNetAddress + slot, "127.0.0.1");
    data.SetValue(kServiceNumber + slot, std::to_string(peer_.vaultPort()));
    data.SetValue(kAccount + slot, "acct");
    data.SetValue(kUsername + slot, "operator");
    ASSERT_EQ(data.SetEncryptedValueCString(kPassword + slot, kSecret), 1);
    data.SetBool(kEncrypted + slot, true);
    ASSERT_GE(data.SaveToFile(global), 1);
  }
  std::unique_ptr<agentdata__JobConfig> NewJob(const std::string& name) {
    auto job = std::make_unique<agentdata__JobConfig>();
    job->soap = &proxy_;
    job->agentInfo = info_.get();
    job->name = name;
    job->typeCode = 0;
    job->vaultComputerId = "COMP-1";
    agentdata__JobSource source;
    source.soap_default(&proxy_);
    source.dataSourceCode = 0;
    source.addIncludes({"C:\\Data\\"});
    job->sources.push_back(source);
    return job;
  }
  std::string JobFile(const std::string& name) { return config_.path() + "/" + name + ".wyvc"; }
  std::string Stored(const std::string& name, int key) {
    return config_testing::StoredValue(JobFile(name), key);
  }

  vault_test::TempFolder registry_;
  vault_test::TempFolder config_;
  vault_test::TempFolder clientData_;
  VaultPeer peer_{Scenario()};
  Script script_;
  ScriptedSubsystem subsystem_{script_};
  pelmar_notificationProxy proxy_;
  std::unique_ptr<AgentInfo> info_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  csl::testing::ScopedClientDirectoryResolver resolver_{&ResolveClientData};
};

TEST_F(NewJobRegistration, WritesTheTaskKeysTheJobIdAndTheBindingFile) {
  auto job = NewJob("Daily");
  ASSERT_EQ(job->save(false, true), 0);

  EXPECT_EQ(Stored("Daily", kTaskId), "TASK-9");
  EXPECT_EQ(Stored("Daily", kTaskComputerId), "COMP-1");
  EXPECT_EQ(Stored("Daily", kTaskVaultId), "VAULT-GUID");
  EXPECT_EQ(job->jobId, "Daily:TASK-9");
  EXPECT_EQ(job->local.jobGuid, "TASK-9");
  EXPECT_EQ(job->local.vaultGuid, "VAULT-GUID");
  EXPECT_EQ(job->processing.deltaBlockSize, 32768);
  EXPECT_EQ(Stored("Daily", 1017), "32768");
  EXPECT_EQ(job->m_signature.size(), 40u);

  // One list-file line: the vault node the connection reached, the address.
  EXPECT_EQ(ReadFile(clientData_.path() + "/Daily/Daily.binding"), "127.0.0.1|10.1.2.3\r\n");
  EXPECT_NE(std::find(script_.calls.begin(), script_.calls.end(), "createTask COMP-1 Daily"),
            script_.calls.end());
  EXPECT_NE(
      std::find(script_.calls.begin(), script_.calls.end(), "getTaskBoundAddress COMP-1 TASK-9"),
      script_.calls.end());
  EXPECT_NE(csl::testing::LoggedNumbers(logger_).find("8878 "), std::string::npos)
      << csl::testing::LoggedNumbers(logger_);
  for (const std::string& text : logger_.texts)
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
}

TEST_F(NewJobRegistration, WithoutAnAddressOrTheFeatureNoBindingFileIsWritten) {
  script_.boundAddress.clear();
  ASSERT_EQ(NewJob("Daily")->save(false, true), 0);
  script_.boundAddress = "10.1.2.3";
  script_.features.clear();
  ASSERT_EQ(NewJob("Weekly")->save(false, true), 0);
  EXPECT_TRUE(FilesUnder(clientData_.path()).empty());
  EXPECT_EQ(Stored("Weekly", kTaskId), "TASK-9");
}

TEST_F(NewJobRegistration, AFailingScheduleSaveRemovesTheNewJob) {
  auto job = NewJob("Daily");
  // A script that is no name in "ScheduleScripts" is left out of the file:
  // the schedule save reports it.
  agentdata__ScheduleEntry entry;
  entry.soap_default(&proxy_);
  entry.operationCode = 1;
  entry.identifier = "/tmp/not-a-script name.sh";
  job->schedule.push_back(entry);
  const std::vector<std::string> before = FilesUnder(config_.path());
  EXPECT_EQ(config_testing::StatusOf([&] { job->save(true, true); }), -756);
  EXPECT_FALSE(fs::exists(JobFile("Daily")));
  std::vector<std::string> after = FilesUnder(config_.path());
  after.erase(std::remove(after.begin(), after.end(), "Schedule.cfg"), after.end());
  EXPECT_EQ(after, before);
}

TEST_F(NewJobRegistration, AVaultThatCannotBeReachedRemovesTheNewJob) {
  auto job = NewJob("Daily");
  {
    // The vault is gone before the job is registered.
    VTaskData data(info_->getGlobalConfigPath());
    ASSERT_EQ(data.LoadFromFile(info_->getGlobalConfigPath()), 1);
    data.SetValue(vault_slot_keys::kServiceNumber + 3, "1");
    ASSERT_GE(data.SaveToFile(info_->getGlobalConfigPath()), 1);
  }
  EXPECT_LT(config_testing::StatusOf([&] { job->save(false, true); }), 0);
  EXPECT_FALSE(fs::exists(JobFile("Daily")));
}

}  // namespace vorm::job_registration_test
