#include "coordinator/workers/remote_configuration_worker_decorator.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

#include "coordinator/core/agent_identity.h"
#include "coordinator/core/coordinator_settings.h"
#include "coordinator/core/null_operation.h"
#include "coordinator/workers/tests/hyperv_operation_test_support.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/persistent_configuration.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace decorator_test {

using hyperv_testing::ScriptedVault;

// Keeps a copy of the task each operation was made for.
class CapturingFactory : public OperationFactoryInterface {
 public:
  std::shared_ptr<OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface& p) override {
    return Capture(p, BACKUP);
  }
  std::shared_ptr<OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface& p) override {
    return Capture(p, RESTORE);
  }
  std::vector<patterns::InMemoryPropertySet> tasks;
  std::mutex mutex;

 private:
  std::shared_ptr<OperationInterface> Capture(const patterns::PropertyReaderInterface& p,
                                              OperationType type) {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.emplace_back();
    patterns::CopyProperties(p, tasks.back());
    return std::make_shared<NullOperation>("made", type, COMPLETE);
  }
};

// The severity and the text of each error logged.
struct TextLog : patterns::ExceptionStrategyInterface {
  void HandleException(std::exception_ptr error, std::int32_t) override {
    try {
      std::rethrow_exception(error);
    } catch (const VI18NError& e) {
      std::lock_guard<std::mutex> hold(mutex);
      lines.emplace_back(e.GetMessage()->GetSeverity(),
                         e.GetMessage()->GetParameters().at(0).GetText());
    }
  }
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
};

VaultProfile Profile(const std::string& computerId, const std::string& vaultId) {
  VaultProfile p;
  p.account = "ACME";
  p.bufferSize = 32768;
  p.encrypted = true;
  p.name = "Vault " + vaultId;
  p.retryDelay = 15;
  p.retryPeriod = 120;
  p.userName = "operator";
  p.password = patterns::SecureString("s3cret-" + vaultId);
  p.vaultId = vaultId;
  p.computerId = computerId;
  p.computerName = "COORD1";
  p.networkAddresses = {"192.0.2.5", "vault.example"};
  p.serviceNumbers = {2546, 808};
  return p;
}

class DecoratorTest : public ::testing::Test {
 protected:
  DecoratorTest() {
    configuration_ = std::make_shared<patterns::PersistentConfiguration>(
        lifetime_, storage_, serializer_, lock_, strategy_, "ProtectedSettings.cfg");
    lifetime_.Own(configuration_);
    vault_->reachedId = "VAULT-B";
    vault_->alternates = {{"198.51.100.7", 2546}};
    StoreProfiles({Profile("COMP-A", "VAULT-A"), Profile("Comp-B", "VAULT-B")});

    RetentionPolicyList policies;
    policies.lastRetentionId = 4;
    policies.policies = {{"gold", 3, "Gold", 30, 7, 14}, {"Silver", 4, "Silver keep", 10, 2, 5}};
    patterns::InMemoryPropertySet retention;
    writeRetentionPolicies(policies, retention);
    configuration_->WriteSection("RetentionPolicies", retention);
  }

  void StoreProfiles(const std::list<VaultProfile>& profiles) {
    patterns::InMemoryPropertySet section;
    WriteVaultProfiles(profiles, section);
    configuration_->WriteSection("VaultProfiles", section);
  }
  void StoreIdentity() {
    AgentIdentity identity{"COORD1", "agent-id-1", "Linux", "12", "lab.test", "192.0.2.1"};
    patterns::InMemoryPropertySet section;
    writeAgentIdentity(identity, section);
    configuration_->WriteSection("Identity", section);
  }
  AlternatrIvavus StoredAlternates() {
    patterns::InMemoryPropertySet section;
    configuration_->ReadSection("AlternatrIvavus", section);
    return ReadAlternatrIvavus(section);
  }

  RemoteConfigurationWorkerDecorator Decorator() {
    return RemoteConfigurationWorkerDecorator(
        inner_,
        [this](const VaultProfile& profile) {
          opened_.push_back(profile.vaultId);
          return vault_;
        },
        *configuration_, trace_, log_);
  }
  static patterns::InMemoryPropertySet Task(const std::string& computerId,
                                            const std::string& retention) {
    patterns::InMemoryPropertySet task;
    patterns::WriteString(task, "BACKUP_PLAN_ID", "plan-1");
    if (!computerId.empty()) patterns::WriteString(task, "TASK_COMPUTER_ID", computerId);
    if (!retention.empty()) patterns::WriteString(task, "Backup.Retention", retention);
    patterns::WriteString(task, "Server0.Name", "left by the plan");
    return task;
  }
  static std::string ErrorText(const std::function<void()>& call) {
    try {
      call();
    } catch (const VI18NError& e) {
      return e.GetMessage()->GetParameters().at(0).GetText();
    }
    return "no error";
  }

  platform::testing::TempFolder folder_;
  patterns::testing::RecordingStrategy strategy_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  patterns::win::CriticalSection lock_;
  patterns::testing::TestLifetime lifetime_;
  patterns::win::FileStorage storage_{folder_.path()};
  std::shared_ptr<patterns::PersistentConfiguration> configuration_;
  std::shared_ptr<CapturingFactory> inner_ = std::make_shared<CapturingFactory>();
  std::shared_ptr<ScriptedVault> vault_ = std::make_shared<ScriptedVault>();
  std::vector<std::string> opened_;
  patterns::testing::RecordingTrace trace_;
  TextLog log_;
};

TEST_F(DecoratorTest, ABackupCarriesVaultRetentionIdentityAndAdvancedSettings) {
  StoreIdentity();
  const patterns::InMemoryPropertySet task = Task("comp-b", "GOLD");
  patterns::InMemoryPropertySet before;
  patterns::CopyProperties(task, before);

  ASSERT_TRUE(Decorator().createBackupOperation(task));

  // The task handed in is left as it was.
  EXPECT_TRUE(patterns::PropertySetsEqual(task, before));
  ASSERT_EQ(inner_->tasks.size(), 1u);
  const patterns::InMemoryPropertySet& sent = inner_->tasks[0];
  // The second profile matches by letter case only.
  EXPECT_EQ(opened_, (std::vector<std::string>{"VAULT-B"}));
  EXPECT_EQ(patterns::ReadString(sent, "Backup.Destination"), "Server0:");
  EXPECT_EQ(patterns::ReadString(sent, "TASK_VAULT_ID"), "VAULT-B");
  EXPECT_EQ(patterns::ReadString(sent, "BACKUP_PLAN_ID"), "plan-1");

  const std::vector<std::pair<const char*, const char*>> texts = {
      {"Server0.Account", "ACME"},
      {"Server0.Name", "Vault VAULT-B"},
      {"Server0.Username", "operator"},
      {"Server0.VAULT_ID", "VAULT-B"},
      {"Server0.COMPUTER_ID", "Comp-B"},
      {"Server0.Computername", "COORD1"},
      {"Server0.Net_Address", "192.0.2.5,vault.example"},
      {"Server0.Service_Number", "2546,808"},
      {"Retention0.Name", "Gold"},
      {"Backup.Retention", "Gold"},
      {"RegisteredComputer.SystemName", "COORD1"},
      {"RegisteredComputer.OsType", "Linux"},
      {"RegisteredComputer.OsVersion", "12"},
      {"RegisteredComputer.Domain", "lab.test"},
      {"RegisteredComputer.IpAddress", "192.0.2.1"},
  };
  for (const auto& [key, value] : texts) EXPECT_EQ(patterns::ReadString(sent, key), value) << key;
  const std::vector<std::pair<const char*, std::int32_t>> integers = {
      {"Server0.BufferSize", 32768},   {"Server0.Retry_Delay", 15},
      {"Server0.Retry_Period", 120},   {"Retention0.Archive_Days", 30},
      {"Retention0.Online_Copies", 7}, {"Retention0.Online_Days", 14},
      {"Retention0.Retention_Id", 3},
  };
  for (const auto& [key, value] : integers)
    EXPECT_EQ(patterns::ReadInteger(sent, key), value) << key;
  EXPECT_TRUE(patterns::ReadBool(sent, "Server0.Encrypted"));
  patterns::SecureString password;
  ASSERT_TRUE(patterns::ConvertToSecureString("Server0.Password", password,
                                              *sent.Find("Server0.Password")));
  EXPECT_EQ(password, patterns::SecureString("s3cret-VAULT-B"));
  EXPECT_EQ(sent.Find("RegisteredComputer.AgentId"), nullptr);

  // "Advanced" holds the built-in defaults when the section is absent.
  patterns::InMemoryPropertySet defaults;
  writeCoordinatorSettings(CoordinatorSettings(), defaults);
  const patterns::PropertySetInterface& config = patterns::ReadPropertySet(sent, "__Config");
  EXPECT_TRUE(patterns::PropertySetsEqual(patterns::ReadPropertySet(config, "Advanced"), defaults));

  // The reached vault's entry holds the vault's alternates, in the task and
  // in the section.
  const AlternatrIvavus sentAlternates =
      ReadAlternatrIvavus(patterns::ReadPropertySet(sent, "AlternatrIvavus"));
  ASSERT_EQ(sentAlternates.count("VAULT-B"), 1u);
  EXPECT_EQ(sentAlternates.at("VAULT-B")[0].ip, "198.51.100.7");
  EXPECT_EQ(StoredAlternates().at("VAULT-B")[0].port, 2546);

  // The reached vault is the profile's own: nothing traced, and no secret
  // anywhere in the trace.
  for (const auto& [level, text] : trace_.lines) {
    EXPECT_EQ(text.find("Connected to alternate vault"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
  }
}

TEST_F(DecoratorTest, ARestoreCarriesNoRetentionNorAdvancedSettingsAndIdentityMayBeAbsent) {
  ASSERT_TRUE(Decorator().createRestoreOperation(Task("COMP-A", "")));
  ASSERT_EQ(inner_->tasks.size(), 1u);
  const patterns::InMemoryPropertySet& sent = inner_->tasks[0];
  EXPECT_EQ(patterns::ReadString(sent, "Server0.VAULT_ID"), "VAULT-A");
  EXPECT_EQ(patterns::ReadString(sent, "Backup.Destination"), "Server0:");
  EXPECT_NE(sent.Find("AlternatrIvavus"), nullptr);
  for (const char* key :
       {"Retention0.Archive_Days", "Retention0.Name", "Retention0.Online_Copies",
        "Retention0.Online_Days", "Retention0.Retention_Id", "Backup.Retention", "__Config"})
    EXPECT_EQ(sent.Find(key), nullptr) << key;
  for (const char* key : {"RegisteredComputer.SystemName", "RegisteredComputer.OsType",
                          "RegisteredComputer.OsVersion", "RegisteredComputer.Domain",
                          "RegisteredComputer.IpAddress"})
    EXPECT_EQ(patterns::ReadString(sent, key), "") << key;
}

TEST_F(DecoratorTest, AnAlternateVaultReachedIsTracedAndItsEntryUpdated) {
  AlternatrIvavus stored = {{"VAULT-A", {{"203.0.113.1", 1}}}, {"alt-9", {{"203.0.113.2", 2}}}};
  patterns::InMemoryPropertySet section;
  WriteAlternatrIvavus(stored, section);
  configuration_->WriteSection("AlternatrIvavus", section);
  vault_->reachedId = "ALT-9";

  ASSERT_TRUE(Decorator().createRestoreOperation(Task("comp-a", "")));

  EXPECT_TRUE(trace_.Has("Connected to alternate vault [ALT-9]"));
  const AlternatrIvavus after = StoredAlternates();
  // The entry is found without regard to case and replaced; the profile's
  // own vault keeps its list.
  ASSERT_EQ(after.size(), 2u);
  ASSERT_EQ(after.at("alt-9").size(), 1u);
  EXPECT_EQ(after.at("alt-9")[0].ip, "198.51.100.7");
  EXPECT_EQ(after.at("VAULT-A")[0].ip, "203.0.113.1");
  EXPECT_EQ(patterns::ReadString(inner_->tasks.at(0), "TASK_VAULT_ID"), "VAULT-A");
}

// A backup that meets a settings file being corrected by hand goes on with
// the alternates the vault gave; the file keeps every byte and the service
// log says what was not stored, naming the file.
TEST_F(DecoratorTest, AlternatesAreLoggedNotWrittenOverAFileThatWouldNotLoad) {
  const std::string file = folder_ / "ProtectedSettings.cfg";
  const std::string broken = "{\"AlternatrIvavus\": {},, \"New\": 1}";
  platform::testing::Put(file, broken);

  ASSERT_TRUE(Decorator().createBackupOperation(Task("comp-b", "gold")));

  EXPECT_EQ(platform::testing::Slurp(file), broken);
  ASSERT_EQ(inner_->tasks.size(), 1u);
  const AlternatrIvavus sent =
      ReadAlternatrIvavus(patterns::ReadPropertySet(inner_->tasks[0], "AlternatrIvavus"));
  EXPECT_EQ(sent.at("VAULT-B").at(0).ip, "198.51.100.7");
  EXPECT_TRUE(StoredAlternates().empty());
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].first, csl::kSeverityWarning);
  const std::string& text = log_.lines[0].second;
  EXPECT_EQ(
      text.rfind("The alternate vaults of vault 'VAULT-B' are not stored. The settings file '" +
                     file + "' is not valid: ",
                 0),
      0u)
      << text;
}

TEST_F(DecoratorTest, MissingSettingsFailBeforeAnyOperationIsMade) {
  struct Row {
    const char* computerId;
    const char* retention;
    bool backup;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"", "gold", true,
       "Unable to continue operation; the backup plan does not specify a vault ID."},
      {"COMP-X", "gold", false, "No connection information is available for the vault 'COMP-X'."},
      {"COMP-A", "", true,
       "Unable to continue operation; the backup plan does not specify a retention setting."},
      {"COMP-A", "bronze", true, "The retention policy 'bronze' does not exist."},
  };
  for (const Row& row : rows) {
    const patterns::InMemoryPropertySet task = Task(row.computerId, row.retention);
    auto decorator = Decorator();
    EXPECT_EQ(ErrorText([&] {
                if (row.backup)
                  decorator.createBackupOperation(task);
                else
                  decorator.createRestoreOperation(task);
              }),
              row.expected);
  }
  EXPECT_TRUE(inner_->tasks.empty());
}

TEST_F(DecoratorTest, ConcurrentCallsForDifferentComputersKeepEveryEntry) {
  constexpr int kThreads = 8;
  std::list<VaultProfile> profiles;
  std::map<std::string, std::shared_ptr<ScriptedVault>> vaults;
  std::latch together(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    const std::string n = std::to_string(i);
    profiles.push_back(Profile("COMP-" + n, "VAULT-" + n));
    auto vault = std::make_shared<ScriptedVault>();
    vault->reachedId = "VAULT-" + n;
    vault->alternates = {{"198.51.100." + n, 2500 + i}};
    vault->together = &together;
    vaults["VAULT-" + n] = vault;
  }
  StoreProfiles(profiles);

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      RemoteConfigurationWorkerDecorator decorator(
          inner_, [&](const VaultProfile& p) { return vaults.at(p.vaultId); }, *configuration_,
          trace_, log_);
      decorator.createBackupOperation(Task("COMP-" + std::to_string(i), "silver"));
    });
  }
  for (auto& t : threads) t.join();

  const AlternatrIvavus stored = StoredAlternates();
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kThreads));
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(stored.at("VAULT-" + std::to_string(i))[0].port, 2500 + i);
  patterns::InMemoryPropertySet section;
  configuration_->ReadSection("VaultProfiles", section);
  EXPECT_EQ(ReadVaultProfiles(section).size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(inner_->tasks.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace decorator_test
}  // namespace agent::coordinator
