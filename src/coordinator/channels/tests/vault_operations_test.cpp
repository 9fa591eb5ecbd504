#include "coordinator/channels/vault_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "agent/config/status.h"
#include "coordinator/channels/schema_conversions.h"
#include "coordinator/channels/tests/plans_lock.h"
#include "coordinator/core/agent_identity.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/vault_name.h"
#include "coordinator/workers/remote_configuration_worker_decorator.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/persistent_configuration.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace vault_operations_test {

using namespace agent;
using namespace agent::coordinator;

// A vault that answers from its fields and records what it was asked.
class FieldVault : public VaultInterface {
 public:
  std::vector<AlternatrIvavu> getAlternatrIvavus() override {
    calls.push_back("alternates");
    if (!alternatesAnswer) throw std::runtime_error("the connection was reset");
    return alternates;
  }
  std::vector<VaultJob> listJobs(const std::string& computerId) override {
    calls.push_back("jobs " + computerId);
    if (!reachable) throw std::runtime_error("cannot connect");
    return jobs;
  }
  std::string getVaultId() override {
    calls.push_back("connect");
    if (!reachable) throw std::runtime_error("cannot connect");
    return vaultId;
  }
  std::string registerJob(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }
  std::vector<ComputerRegistration> getComputers() override {
    calls.push_back("computers");
    return computers;
  }
  std::string registerComputer(const std::optional<std::string>& name,
                               const std::optional<std::string>& osType,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&) override {
    calls.push_back("register " + name.value_or("") + " " + osType.value_or(""));
    return "NEW-COMPUTER";
  }
  std::vector<VSynchEntry> getSafesets(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }
  bool validateJob(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }

  bool reachable = true;
  bool alternatesAnswer = true;
  std::string vaultId = "VAULT-1";
  std::vector<AlternatrIvavu> alternates;
  std::vector<ComputerRegistration> computers;
  std::vector<VaultJob> jobs;
  std::vector<std::string> calls;
};

VaultProfile Stored(const std::string& computerId) {
  VaultProfile p;
  p.account = "ACME";
  p.name = "Vault one";
  p.userName = "operator";
  p.password = patterns::SecureString("stored-secret");
  p.vaultId = "VAULT-1";
  p.computerId = computerId;
  // Stored names are the vault's form of the console's text.
  p.computerName = CleanVaultName("COORD1");
  p.networkAddresses = {"192.0.2.5", "vault.example"};
  p.serviceNumbers = {2546, 808};
  return p;
}

// The settings a console sends for a stored profile, password unchanged.
agentdata__VaultSettings SettingsOf(const VaultProfile& profile) {
  agentdata__VaultSettings settings;
  vaultSettingsFromProfile(profile, settings);
  return settings;
}

class VaultOperationsTest : public ::testing::Test {
 protected:
  VaultOperationsTest() { lifetime_.Own(configuration_); }

  VaultChannelServices& services() { return services_; }
  void store(const std::list<VaultProfile>& profiles) {
    patterns::InMemoryPropertySet section;
    WriteVaultProfiles(profiles, section);
    configuration_->WriteSection("VaultProfiles", section);
  }
  std::list<VaultProfile> stored() {
    patterns::InMemoryPropertySet section;
    configuration_->ReadSection("VaultProfiles", section);
    return ReadVaultProfiles(section);
  }
  void storeIdentity(const std::string& agentName) {
    AgentIdentity identity{agentName, "agent-id-1", "Linux", "12", "lab.test", "192.0.2.1"};
    patterns::InMemoryPropertySet section;
    writeAgentIdentity(identity, section);
    configuration_->WriteSection("Identity", section);
  }
  AlternatrIvavus storedAlternates() {
    patterns::InMemoryPropertySet section;
    configuration_->ReadSection("AlternatrIvavus", section);
    return ReadAlternatrIvavus(section);
  }

  platform::testing::TempFolder folder_;
  patterns::testing::RecordingStrategy strategy_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  patterns::win::CriticalSection lock_;
  patterns::testing::TestLifetime lifetime_;
  patterns::win::FileStorage storage_{folder_.path()};
  std::shared_ptr<patterns::PersistentConfiguration> configuration_ =
      std::make_shared<patterns::PersistentConfiguration>(lifetime_, storage_, serializer_, lock_,
                                                          strategy_, "ProtectedSettings.cfg");
  std::shared_ptr<FieldVault> vault_ = std::make_shared<FieldVault>();
  // The profiles each factory was asked for, with their passwords.
  std::vector<std::string> cachedFor_, newFor_;
  std::vector<std::string> planIds_;
  std::vector<bool> plansListedUnderTheirLock_;
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> tasks_;
  patterns::testing::RecordingXLog log_;
  VaultChannelServices services_{
      *configuration_,
      [this](const VaultProfile& p) {
        cachedFor_.push_back(p.computerId);
        return vault_;
      },
      [this](const VaultProfile& p) {
        newFor_.push_back(std::string(p.password.view()));
        return vault_;
      },
      [this] {
        // The plan files are read here: under their lock, or another
        // console's delete of a plan could meet one open.
        plansListedUnderTheirLock_.push_back(plans_lock::Held());
        return planIds_;
      },
      [this](const std::string& computer, const std::string& machine, const std::string& job,
             const std::string& name) { tasks_.emplace_back(computer, machine, job, name); }};
};

TEST_F(VaultOperationsTest, LoadVaultsLeavesPasswordsOutAndSignsEachProfile) {
  vorm__loadVaultsResponse empty;
  loadVaultProfiles(services(), empty);
  EXPECT_TRUE(empty.vaultList.empty());

  VaultProfile other = Stored("COMP-B");
  other.account = "OTHER";
  store({Stored("COMP-A"), other});
  vorm__loadVaultsResponse response;
  loadVaultProfiles(services(), response);
  ASSERT_EQ(response.vaultList.size(), 2u);
  for (const agentdata__VaultSettings& settings : response.vaultList) {
    EXPECT_EQ(settings.password, "");
    EXPECT_FALSE(settings.passwordChanged);
    EXPECT_EQ(settings.signature.size(), 40u);
    EXPECT_EQ(settings.signature.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(response.vaultList[0].vaultComputerId, "COMP-A");
  EXPECT_NE(response.vaultList[0].signature, response.vaultList[1].signature);
}

TEST_F(VaultOperationsTest, SaveVaultKeepsTheStoredPasswordOnlyForTheSameServer) {
  struct Case {
    const char* name;
    bool passwordChanged;
    std::string password;
    bool moveAddress;
    std::int32_t status;
    std::string storedPassword;  // afterwards
    std::vector<std::string> connectedWith;
  };
  const std::vector<Case> cases = {
      {"account change only", false, "", false, 0, "stored-secret", {"stored-secret"}},
      {"address change without password", false, "", true, -252, "stored-secret", {}},
      {"address change carrying a password",
       true,
       "new-secret",
       true,
       0,
       "new-secret",
       {"new-secret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store({Stored("COMP-A"), Stored("COMP-B")});
    newFor_.clear();
    agentdata__VaultSettings settings = SettingsOf(Stored("comp-a"));
    settings.account = "NEWACCT";
    settings.passwordChanged = c.passwordChanged;
    settings.password = c.password;
    if (c.moveAddress) settings.networkAddresses = {"203.0.113.9"};
    vorm__savrIvavuResponse response;
    saveVaultProfile(services(), settings, response);
    EXPECT_EQ(response.result.status, c.status);
    EXPECT_EQ(newFor_, c.connectedWith);
    const std::list<VaultProfile> after = stored();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(std::string(after.front().password.view()), c.storedPassword);
    EXPECT_EQ(after.front().account, c.status == 0 ? "NEWACCT" : "ACME");
    EXPECT_EQ(response.signature.empty(), c.status != 0);
    EXPECT_EQ(after.back().account, "ACME");
  }
}

TEST_F(VaultOperationsTest, SaveVaultWritesNothingForAnUnknownOrUnreachableVault) {
  store({Stored("COMP-A")});
  vorm__savrIvavuResponse unknown;
  saveVaultProfile(services(), SettingsOf(Stored("COMP-X")), unknown);
  EXPECT_EQ(unknown.result.status, -806);
  EXPECT_TRUE(newFor_.empty());

  vault_->reachable = false;
  agentdata__VaultSettings settings = SettingsOf(Stored("COMP-A"));
  settings.account = "NEWACCT";
  vorm__savrIvavuResponse response;
  EXPECT_THROW(saveVaultProfile(services(), settings, response), std::runtime_error);
  EXPECT_EQ(stored().front().account, "ACME");
}

TEST_F(VaultOperationsTest, DeleteVaultRefusesWhileAPlanUsesIt) {
  store({Stored("COMP-A"), Stored("COMP-B"), Stored("COMP-C")});
  planIds_ = {"", "comp-b"};
  vorm__deletrIvavuResponse refused;
  deleteVaultProfile(services(), "COMP-B", refused);
  EXPECT_EQ(refused.result.status, -818);
  EXPECT_EQ(stored().size(), 3u);

  planIds_.clear();
  vorm__deletrIvavuResponse removed;
  deleteVaultProfile(services(), "comp-b", removed);
  EXPECT_EQ(removed.result.status, 0);
  std::vector<std::string> left;
  for (const VaultProfile& p : stored()) left.push_back(p.computerId);
  EXPECT_EQ(left, (std::vector<std::string>{"COMP-A", "COMP-C"}));

  vorm__deletrIvavuResponse unknown;
  deleteVaultProfile(services(), "COMP-X", unknown);
  EXPECT_EQ(unknown.result.status, 0);
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(plansListedUnderTheirLock_, std::vector<bool>(3, true));
}

TEST_F(VaultOperationsTest, CreateVaultRegistersUnderTheAgentNameAndListsAlternatesOnce) {
  storeIdentity("Coord One");
  vault_->alternates = {{"198.51.100.7", 2546}, {"198.51.100.8", 2546}};
  VaultProfile requested = Stored("");
  requested.computerName = "";
  agentdata__VaultSettings settings = SettingsOf(requested);
  settings.password = "given-secret";
  settings.passwordChanged = true;

  vorm__creatrIvavuResponse first;
  createVaultProfile(services(), log_, settings, first);
  EXPECT_EQ(first.result.status, 0);
  EXPECT_EQ(first.vaultComputerId, "NEW-COMPUTER");
  EXPECT_EQ(first.signature.size(), 40u);
  const std::string name = CleanVaultName("Coord One");
  EXPECT_NE(std::find(vault_->calls.begin(), vault_->calls.end(), "register " + name + " Linux"),
            vault_->calls.end());
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored().front().computerName, name);
  EXPECT_EQ(std::string(stored().front().password.view()), "given-secret");

  // The same registration again: the vault still lists the computer, so it
  // is adopted with a warning and stays one profile; the alternates are
  // not listed twice.
  vault_->computers = {{name + "x", "OTHER", ""}, {name, "NEW-COMPUTER", "lab"}};
  vault_->calls.clear();
  vorm__creatrIvavuResponse second;
  createVaultProfile(services(), log_, settings, second);
  EXPECT_EQ(second.vaultComputerId, "NEW-COMPUTER");
  for (const std::string& call : vault_->calls)
    EXPECT_EQ(call.rfind("register", 0), std::string::npos);
  EXPECT_EQ(stored().size(), 1u);
  const auto messages = log_.Snapshot();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().GetNumber(), msg::kFreeText);
  EXPECT_EQ(messages.back().GetSeverity(), csl::kSeverityWarning);
  EXPECT_EQ(messages.back().GetParameters().at(0).GetText(),
            "Returning an already existing vault registration for vault id VAULT-1");
  EXPECT_EQ(storedAlternates()["VAULT-1"].size(), 2u);
}

TEST_F(VaultOperationsTest, CreateVaultRegistersAgainWhenTheVaultLostTheComputer) {
  storeIdentity("COORD1");
  store({Stored("OLD-COMPUTER")});
  agentdata__VaultSettings settings = SettingsOf(Stored(""));
  settings.computerName = "COORD1";  // as the console's user typed it
  vorm__creatrIvavuResponse response;
  createVaultProfile(services(), log_, settings, response);
  EXPECT_EQ(response.vaultComputerId, "NEW-COMPUTER");
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored().front().computerId, "NEW-COMPUTER");
  EXPECT_EQ(log_.Snapshot().back().GetSeverity(), csl::kSeverityInformation);
}

// A console retries a creatrIvavu that timed out or lost its connection: a
// repeated registration whose last vault call fails changes nothing stored,
// so the profile the plans name keeps its password.
TEST_F(VaultOperationsTest, ARepeatedRegistrationWhoseLastVaultCallFailsKeepsTheProfile) {
  struct Case {
    const char* name;
    std::vector<ComputerRegistration> listed;  // the vault's computers
  };
  const std::vector<Case> cases = {
      {"the registration adopted", {{CleanVaultName("COORD1"), "COMP-A", "lab"}}},
      {"registered again", {}},
  };
  storeIdentity("COORD1");
  const std::string file = folder_ / "ProtectedSettings.cfg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VaultProfile other = Stored("COMP-B");
    other.account = "OTHER";
    store({Stored("COMP-A"), other});
    const std::string before = platform::testing::Slurp(file);
    vault_->computers = c.listed;
    vault_->alternatesAnswer = false;
    agentdata__VaultSettings settings = SettingsOf(Stored(""));
    settings.password = "retyped-secret";
    settings.passwordChanged = true;
    vorm__creatrIvavuResponse response;
    EXPECT_THROW(createVaultProfile(services(), log_, settings, response), std::runtime_error);
    EXPECT_EQ(vault_->calls.back(), "alternates");
    EXPECT_EQ(platform::testing::Slurp(file), before);
    vorm__loadVaultsResponse listed;
    loadVaultProfiles(services(), listed);
    ASSERT_EQ(listed.vaultList.size(), 2u);
    EXPECT_EQ(listed.vaultList[0].vaultComputerId, "COMP-A");
    EXPECT_EQ(std::string(stored().front().password.view()), "stored-secret");

    // The retry that gets through replaces the profile, once.
    vault_->alternatesAnswer = true;
    vorm__creatrIvavuResponse retried;
    createVaultProfile(services(), log_, settings, retried);
    const std::list<VaultProfile> after = stored();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.front().computerId, "COMP-B");
    EXPECT_EQ(after.back().computerId, retried.vaultComputerId);
    EXPECT_EQ(std::string(after.back().password.view()), "retyped-secret");
  }
}

// Whatever an earlier call left stored for the vault computer the vault
// answers, creatrIvavu leaves one profile for it: a profile whose vault id
// was lost is adopted as the same registration, and one of the same
// computer id is replaced.
TEST_F(VaultOperationsTest, CreateVaultLeavesOneProfilePerVaultComputer) {
  struct Case {
    const char* name;
    std::function<void(VaultProfile&)> earlier;  // the stored profile, from Stored("NEW-COMPUTER")
    bool registers;
  };
  const std::vector<Case> cases = {
      {"the same registration", [](VaultProfile&) {}, false},
      {"its vault id emptied", [](VaultProfile& p) { p.vaultId.clear(); }, false},
      {"its vault id lost and its computer id in other letter case",
       [](VaultProfile& p) {
         p.vaultId.clear();
         p.computerId = "new-computer";
       },
       false},
      {"another account", [](VaultProfile& p) { p.account = "OTHER"; }, true},
      {"its vault id emptied, another name typed",
       [](VaultProfile& p) {
         p.vaultId.clear();
         p.computerName = "COORD2";
       },
       true},
  };
  storeIdentity("COORD1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VaultProfile earlier = Stored("NEW-COMPUTER");
    c.earlier(earlier);
    VaultProfile other = Stored("OTHER-COMPUTER");
    other.account = "ELSE";
    store({other, earlier});
    vault_->computers = {{CleanVaultName("COORD1"), "NEW-COMPUTER", "lab"}};
    vault_->calls.clear();
    agentdata__VaultSettings settings = SettingsOf(Stored(""));
    settings.vaultGuid.clear();
    settings.password = "given-secret";
    settings.passwordChanged = true;
    vorm__creatrIvavuResponse response;
    createVaultProfile(services(), log_, settings, response);
    EXPECT_EQ(response.vaultComputerId, "NEW-COMPUTER");
    EXPECT_EQ(std::count(vault_->calls.begin(), vault_->calls.end(), "register COORD1 Linux"),
              c.registers ? 1 : 0);
    const std::list<VaultProfile> after = stored();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.front().computerId, "OTHER-COMPUTER");
    EXPECT_EQ(after.back().computerId, "NEW-COMPUTER");
    EXPECT_EQ(after.back().vaultId, "VAULT-1");
    EXPECT_EQ(after.back().computerName, CleanVaultName("COORD1"));
    EXPECT_EQ(std::string(after.back().password.view()), "given-secret");
  }
}

// A console that sends no vault id (as the guide's requests do) keeps the
// stored one, which backups and registrations go by; one it sends is taken.
// A restore whose vault fails keeps what it stored.
TEST_F(VaultOperationsTest, SaveAndRestoreWithoutVaultIdKeepTheStoredOne) {
  const std::vector<std::pair<const char*, std::function<void(const agentdata__VaultSettings&)>>>
      calls = {{"savrIvavu",
                [&](const agentdata__VaultSettings& settings) {
                  vorm__savrIvavuResponse response;
                  saveVaultProfile(services(), settings, response);
                  EXPECT_EQ(response.result.status, 0);
                }},
               {"restorrIvavu", [&](const agentdata__VaultSettings& settings) {
                  vorm__restorrIvavuResponse response;
                  restoreVaultProfile(services(), settings, response);
                }}};
  for (const auto& [name, call] : calls) {
    for (const std::string sent : {"", "VAULT-2"}) {
      SCOPED_TRACE(std::string(name) + " '" + sent + "'");
      store({Stored("COMP-A")});
      agentdata__VaultSettings settings = SettingsOf(Stored("COMP-A"));
      settings.vaultGuid = sent;
      settings.serverName = "Renamed";
      call(settings);
      EXPECT_EQ(stored().front().vaultId, sent.empty() ? "VAULT-1" : sent);
      EXPECT_EQ(stored().front().name, "Renamed");
    }
  }

  store({Stored("COMP-A")});
  vault_->reachable = false;
  agentdata__VaultSettings settings = SettingsOf(Stored("COMP-A"));
  settings.vaultGuid.clear();
  settings.serverName = "Renamed";
  vorm__restorrIvavuResponse response;
  EXPECT_THROW(restoreVaultProfile(services(), settings, response), std::runtime_error);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored().front().name, "Renamed");
  EXPECT_EQ(stored().front().vaultId, "VAULT-1");
}

TEST_F(VaultOperationsTest, RestoreVaultKeepsThePasswordAndRecordsTheMachinesJobs) {
  store({Stored("COMP-A")});
  const std::string uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  vault_->jobs = {{hyperVJobName(uuid), "JOB-1", "VAULT-1", "COMP-A"},
                  {"files of the host", "JOB-2", "VAULT-1", "COMP-A"},
                  {"HV_SHORT", "JOB-3", "VAULT-1", "COMP-A"}};
  agentdata__VaultSettings settings = SettingsOf(Stored("COMP-A"));
  settings.serverName = "Renamed";
  vorm__restorrIvavuResponse response;
  restoreVaultProfile(services(), settings, response);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored().front().name, "Renamed");
  EXPECT_EQ(std::string(stored().front().password.view()), "stored-secret");
  ASSERT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(tasks_[0], std::make_tuple(std::string("COMP-A"), uuid, std::string("JOB-1"),
                                       hyperVJobName(uuid)));
}

// A password that did not decipher under this machine's key stays in its
// stored form: a save or a restore without a password keeps it (and the
// connection, which needs it, refuses), one carrying a password replaces it.
TEST_F(VaultOperationsTest, APasswordStoredUnderAnotherKeyStaysUntilOneIsSet) {
  VaultProfile kept = Stored("COMP-A");
  kept.setPassword(patterns::SecureString());
  kept.keptPassword = std::make_shared<const std::vector<patterns::SecureString>>(
      std::vector<patterns::SecureString>{patterns::SecureString("stored-blob")});
  store({kept});
  services_.newConnection = [this](const VaultProfile& p) -> std::shared_ptr<VaultInterface> {
    newFor_.push_back(std::string(p.usablePassword().view()));
    return vault_;
  };
  const auto storedForm = [this] {
    const VaultProfile profile = stored().front();
    return profile.keptPassword ? std::string(profile.keptPassword->at(0).view())
                                : "deciphered " + std::string(profile.password.view());
  };

  agentdata__VaultSettings unchanged = SettingsOf(Stored("COMP-A"));
  unchanged.account = "NEWACCT";
  vorm__savrIvavuResponse refused;
  EXPECT_THROW(saveVaultProfile(services(), unchanged, refused), VI18NError);
  EXPECT_TRUE(newFor_.empty());
  EXPECT_EQ(stored().front().account, "ACME");
  EXPECT_EQ(storedForm(), "stored-blob");

  agentdata__VaultSettings renamed = SettingsOf(Stored("COMP-A"));
  renamed.serverName = "Renamed";
  vorm__restorrIvavuResponse restored;
  restoreVaultProfile(services(), renamed, restored);
  EXPECT_EQ(stored().front().name, "Renamed");
  EXPECT_EQ(storedForm(), "stored-blob");

  agentdata__VaultSettings anew = unchanged;
  anew.password = "anew";
  anew.passwordChanged = true;
  vorm__savrIvavuResponse saved;
  saveVaultProfile(services(), anew, saved);
  EXPECT_EQ(saved.result.status, 0);
  EXPECT_EQ(newFor_, std::vector<std::string>{"anew"});
  EXPECT_EQ(stored().front().account, "NEWACCT");
  EXPECT_EQ(storedForm(), "deciphered anew");
}

// While the settings file would not load, neither a new vault profile nor a
// changed one is written over it: the writer is refused naming the file,
// and no byte of it changes.
TEST_F(VaultOperationsTest, ProfilesWaitForASettingsFileThatWouldNotLoad) {
  store({Stored("COMP-A")});
  const std::string file = folder_ / "ProtectedSettings.cfg";
  const std::string broken = "{\"VaultProfiles\": {},, \"New\": 1}";
  platform::testing::Put(file, broken);
  // creatrIvavu is refused before it reaches the vault, where a
  // registration would outlive the refusal; savrIvavu only tries the
  // connection first.
  const std::vector<std::tuple<const char*, std::function<void()>, std::vector<std::string>>>
      calls = {
          {"creatrIvavu",
           [&] {
             agentdata__VaultSettings settings = SettingsOf(Stored(""));
             settings.computerName = "COORD2";
             vorm__creatrIvavuResponse response;
             createVaultProfile(services(), log_, settings, response);
           },
           {}},
          {"savrIvavu",
           [&] {
             agentdata__VaultSettings settings = SettingsOf(Stored("COMP-A"));
             settings.account = "OTHER";
             vorm__savrIvavuResponse response;
             saveVaultProfile(services(), settings, response);
           },
           {"connect"}},
      };
  for (const auto& [name, call, vaultCalls] : calls) {
    SCOPED_TRACE(name);
    vault_->calls.clear();
    try {
      call();
      ADD_FAILURE() << "written";
    } catch (const patterns::ConfigurationWriteRefused& refused) {
      EXPECT_EQ(refused.Text().rfind("The settings file '" + file + "' is not valid: ", 0), 0u)
          << refused.Text();
    }
    EXPECT_EQ(platform::testing::Slurp(file), broken);
    EXPECT_EQ(vault_->calls, vaultCalls);
  }
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored().front().account, "ACME");
}

// A backup's decorator and savrIvavu rewrite "VaultProfiles" at the same
// time; each must keep the other's change.
TEST_F(VaultOperationsTest, ABackupAndASaveWritingProfilesTogetherKeepBothChanges) {
  store({Stored("COMP-A"), Stored("COMP-B")});
  // The backup's own vault: the two threads share no double.
  auto backupVault = std::make_shared<FieldVault>();
  backupVault->alternates = {{"198.51.100.7", 2546}};
  patterns::testing::RecordingTrace trace;
  patterns::testing::RecordingStrategy log;
  std::shared_ptr<OperationFactoryInterface> inner;  // never reached: the task fails later
  RemoteConfigurationWorkerDecorator decorator(
      inner, [backupVault](const VaultProfile&) { return backupVault; }, *configuration_, trace,
      log);
  constexpr int kRounds = 200;
  std::thread saver([&] {
    for (int i = 0; i < kRounds; ++i) {
      agentdata__VaultSettings settings = SettingsOf(Stored("COMP-A"));
      settings.account = "ACCT" + std::to_string(i);
      vorm__savrIvavuResponse response;
      saveVaultProfile(services(), settings, response);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    patterns::InMemoryPropertySet task;
    patterns::WriteString(task, "TASK_COMPUTER_ID", "COMP-B");
    try {
      decorator.createBackupOperation(task);
    } catch (...) {
      // No retention: the vault sections were written before that.
    }
  }
  saver.join();
  EXPECT_EQ(stored().front().account, "ACCT" + std::to_string(kRounds - 1));
  EXPECT_EQ(storedAlternates()["VAULT-1"].size(), 1u);
}

}  // namespace vault_operations_test
