// The coordinator rebuilt from what the console holds: protected settings,
// hosts, configuration, vaults and plans written in order, the scheduler
// switched on, and a failing step that leaves the earlier ones in place.

#include "coordinator/channels/coordinator_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/pair_texts.h"
#include "agent/config/status.h"
#include "coordinator/channels/schema_conversions.h"
#include "coordinator/channels/tests/configuration_operations_harness.h"
#include "coordinator/core/protected_configuration.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/vault_profile.h"
#include "csl/message_ids.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/stream_interface.h"
#include "soapH.h"

namespace coordinator_recovery_test {

// Keeps what each restore hands over.
class ProtectedCopies : public agent::coordinator::ProtectedConfigurationInterface {
 public:
  void Restore(const std::string&, patterns::InStreamInterface& stream) override {
    std::string bytes(4096, '\0');
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    restored.push_back(bytes);
  }
  std::vector<std::string> restored;
};

class Recovery {
 public:
  Recovery() {
    agent::coordinator::BindCoordinatorRecovery(
        *harness.made_,
        std::make_shared<agent::coordinator::CoordinatorRecoveryServices>(
            agent::coordinator::CoordinatorRecoveryServices{
                copies, *harness.configuration_, [this] {
                  // The harness owns the inventory.
                  return std::shared_ptr<agent::coordinator::BackupPlanInventoryInterface>(
                      std::shared_ptr<void>(), &harness.plainPlans_);
                }}));
  }

  vorm__recoverCoordinatorResponse Recover(
      const std::vector<agentdata__EnvironmentRegistration>& environments,
      const std::vector<agentdata__VaultSettings>& vaults,
      const std::vector<agentdata__JobConfig>& jobs, const std::string& privateXml = "") {
    agentdata__CustomObject privateData(vorm::CustomObjectId::from_str("PairList"), privateXml);
    vorm__recoverCoordinatorResponse response;
    harness.Channel().recoverCoordinator(environments, Configuration(), privateData, vaults, jobs,
                                         response);
    return response;
  }

  // One policy, throttling on weekdays, mail over SMTP without a password,
  // no host.
  static agentdata__CoordinatorConfiguration Configuration() {
    agentdata__CoordinatorConfiguration config;
    agentdata__RetentionSettings gold;
    gold.id = "GOLD";
    gold.name = "Gold";
    gold.onlineDays = 30;
    gold.onlineCopies = 7;
    config.retentions.push_back(gold);
    config.bandwidthThrottling.daysOfWeek = "0111110";
    config.bandwidthThrottling.startTime = "08:00";
    config.bandwidthThrottling.endTime = "18:00";
    config.bandwidthThrottling.maxBandwidth = 512;
    config.notification.fromAddress = "agent@lab.test";
    config.notification.recipients = {"ops@lab.test"};
    config.notification.mailServerAddress = "smtp.lab.test";
    config.notification.credentials.methodCode = 0;
    config.notification.credentials.consumerCode = 6;
    return config;
  }

  static agentdata__EnvironmentRegistration Host(const std::string& id, const std::string& name,
                                                 const std::string& password, bool changed) {
    agentdata__EnvironmentRegistration host;
    host.id = id;
    host.name = name;
    host.credentials.domain = "LAB";
    host.credentials.username = "admin";
    host.credentials.password = password;
    host.credentials.passwordChanged = changed;
    return host;
  }

  static agentdata__VaultSettings Vault(const std::string& computerId, const std::string& name,
                                        const std::string& password, bool changed) {
    agent::VaultProfile profile;
    profile.account = "ACME";
    profile.name = name;
    profile.userName = "operator";
    profile.vaultId = "VAULT-1";
    profile.computerId = computerId;
    profile.computerName = "COORD1";
    profile.networkAddresses = {"192.0.2.5"};
    profile.serviceNumbers = {2546};
    agentdata__VaultSettings settings;
    agent::coordinator::vaultSettingsFromProfile(profile, settings);
    settings.password = password;
    settings.passwordChanged = changed;
    return settings;
  }

  static agentdata__JobConfig Plan(const std::string& id, const std::string& schedule) {
    agentdata__JobConfig plan;
    plan.name = "Nightly " + id;
    plan.jobId = id;
    plan.typeCode = vorm::JobType::from_str("HYPERV");
    plan.vaultComputerId = "COMP-1";
    plan.encryption.methodCode = vorm::EncryptionMethod::from_str("NONE");
    agentdata__JobSource source;
    source.dataSourceCode = vorm::DataSourceType::from_str("HYPERV");
    agentdata__ObjectSelector include;
    include.startLocation = "vm-a";
    source.include.push_back(include);
    plan.sources.push_back(source);
    agentdata__ScheduleEntry entry;
    entry.operationCode = vorm::ScheduleOperation::from_str("BACKUP");
    entry.identifier = schedule;
    entry.enabled = true;
    entry.cycle.typeCode = vorm::ScheduleCycleType::from_str("WEEKLY");
    entry.cycle.daysOfWeek = "0111110";
    entry.cycle.hour = 22;
    plan.schedule.push_back(entry);
    return plan;
  }

  agent::coordinator::ProtectedHosts Hosts() {
    return agent::coordinator::readProtectedHostsSection(*harness.configuration_);
  }
  std::list<agent::VaultProfile> Vaults() {
    return agent::ReadVaultProfiles(harness.ReadSection("VaultProfiles"));
  }
  bool SchedulerEnabled() {
    // An absent key means the scheduler runs.
    patterns::InMemoryPropertySet section = harness.ReadSection("Scheduler");
    return section.Find("Enabled") == nullptr || patterns::ReadBool(section, "Enabled");
  }
  std::vector<std::string> FreeTexts() {
    std::vector<std::string> texts;
    for (const auto& message : harness.log_.Snapshot())
      if (message.GetNumber() == msg::kFreeText)
        texts.push_back(std::string(message.GetParameters().at(0).GetText()));
    return texts;
  }
  void PauseScheduler() {
    vorm__SetSchedulerStateResponse paused;
    harness.Channel().SetSchedulerState("PAUSED", paused);
    ASSERT_EQ(paused.result.status, 0);
    ASSERT_FALSE(SchedulerEnabled());
  }

  configuration_operations_harness::Harness harness;
  ProtectedCopies copies;
};

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(CoordinatorRecoveryTest, RebuildsEverySectionAndSwitchesTheSchedulerOn) {
  Recovery recovery;
  recovery.PauseScheduler();
  const std::string privateXml =
      vorm::PairListXmlText({{"first", "protected-bytes-1"}, {"second", "protected-bytes-2"}});
  const auto response = recovery.Recover(
      {Recovery::Host("HOST-1", "hv1.lab.test", "one", true),
       Recovery::Host("HOST-2", "hv2.lab.test", "two", true)},
      {Recovery::Vault("COMP-1", "Vault one", "vault-secret", true)},
      {Recovery::Plan("PLAN-1", "S1"), Recovery::Plan("PLAN-2", "S2")}, privateXml);

  EXPECT_EQ(response.result.status, 0);
  EXPECT_EQ(recovery.copies.restored,
            (std::vector<std::string>{"protected-bytes-1", "protected-bytes-2"}));
  const agent::coordinator::ProtectedHosts hosts = recovery.Hosts();
  ASSERT_EQ(hosts.hosts.size(), 2u);
  EXPECT_EQ(hosts.hosts.at("HOST-1").address, "hv1.lab.test");
  EXPECT_EQ(hosts.hosts.at("HOST-1").userName, "LAB\\admin");
  EXPECT_EQ(std::string(hosts.hosts.at("HOST-2").password.view()), "two");
  ASSERT_EQ(recovery.Vaults().size(), 1u);
  EXPECT_EQ(std::string(recovery.Vaults().front().password.view()), "vault-secret");
  // The plans run against the first host.
  for (const char* id : {"PLAN-1", "PLAN-2"}) {
    SCOPED_TRACE(id);
    patterns::PropertySetPtr plan = recovery.harness.plainPlans_.get(id);
    ASSERT_TRUE(plan);
    EXPECT_EQ(patterns::ReadString(*plan, "HyperV.HostOrClusterAddress"), "HOST-1");
  }
  EXPECT_TRUE(recovery.SchedulerEnabled());
  EXPECT_TRUE(Has(recovery.FreeTexts(), "Service recovery complete."));
}

TEST(CoordinatorRecoveryTest, PrivateDataThatIsNoPairListRestoresNothingAndGoesOn) {
  for (const std::string& xml :
       {std::string(), std::string("not a pair list"), vorm::PairListXmlText({})}) {
    SCOPED_TRACE(xml);
    Recovery recovery;
    const auto response =
        recovery.Recover({Recovery::Host("HOST-1", "hv1.lab.test", "one", true)}, {}, {}, xml);
    EXPECT_EQ(response.result.status, 0);
    EXPECT_TRUE(recovery.copies.restored.empty());
    EXPECT_EQ(recovery.Hosts().hosts.size(), 1u);
  }
}

// A stored password stays only with the host it was stored for.
TEST(CoordinatorRecoveryTest, StoredHostPasswordsFollowTheirAddress) {
  Recovery recovery;
  agent::coordinator::updateProtectedHostsSection(
      *recovery.harness.configuration_, [](agent::coordinator::ProtectedHosts& hosts) {
        for (const char* id : {"SAME", "MOVED"}) {
          agent::coordinator::ProtectedHost& host = hosts.host(id);
          host.address = std::string(id) == "SAME" ? "hv1.lab.test" : "hv2.lab.test";
          host.password = patterns::SecureString("stored");
        }
      });
  const auto response = recovery.Recover({Recovery::Host("SAME", "HV1.lab.test", "", false),
                                          Recovery::Host("MOVED", "elsewhere.test", "", false),
                                          Recovery::Host("NEW", "hv3.lab.test", "", false),
                                          Recovery::Host("TWICE", "a.test", "first", true),
                                          Recovery::Host("TWICE", "b.test", "second", true)},
                                         {}, {});
  ASSERT_EQ(response.result.status, 0);
  const agent::coordinator::ProtectedHosts hosts = recovery.Hosts();
  struct Row {
    const char* id;
    const char* address;
    const char* password;
  };
  for (const Row& row : {Row{"SAME", "HV1.lab.test", "stored"}, Row{"MOVED", "elsewhere.test", ""},
                         Row{"NEW", "hv3.lab.test", ""}, Row{"TWICE", "b.test", "second"}}) {
    SCOPED_TRACE(row.id);
    const agent::coordinator::ProtectedHost& host = hosts.hosts.at(row.id);
    EXPECT_EQ(host.address, row.address);
    EXPECT_EQ(std::string(host.password.view()), row.password);
  }
  EXPECT_EQ(hosts.hosts.size(), 4u);
}

TEST(CoordinatorRecoveryTest, AVaultAlreadyPresentIsReplacedNotDuplicated) {
  Recovery recovery;
  patterns::InMemoryPropertySet section;
  agent::VaultProfile stored = agent::coordinator::profileFromVaultSettings(
      Recovery::Vault("COMP-1", "Old name", "stored-secret", true));
  agent::WriteVaultProfiles({stored}, section);
  recovery.harness.WriteSection("VaultProfiles", section);

  const auto response =
      recovery.Recover({},
                       {Recovery::Vault("comp-1", "New name", "", false),
                        Recovery::Vault("COMP-2", "Second", "second-secret", true)},
                       {});
  ASSERT_EQ(response.result.status, 0);
  const std::list<agent::VaultProfile> vaults = recovery.Vaults();
  ASSERT_EQ(vaults.size(), 2u);
  EXPECT_EQ(vaults.front().name, "New name");
  EXPECT_EQ(std::string(vaults.front().password.view()), "stored-secret");
  EXPECT_EQ(vaults.back().computerId, "COMP-2");
}

TEST(CoordinatorRecoveryTest, AFailingStepStopsTheRecoveryAndKeepsTheEarlierSteps) {
  // No id, or the section's interval key, which names no host.
  for (const char* id : {"", "VCENTERINVENTORYUPLOADINTERVALINSECONDS"}) {
    SCOPED_TRACE(std::string("a registration with id '") + id + "'");
    Recovery recovery;
    const auto response = recovery.Recover(
        {Recovery::Host("HOST-1", "hv1.lab.test", "one", true), Recovery::Host(id, "x", "", true)},
        {Recovery::Vault("COMP-1", "Vault one", "s", true)}, {},
        vorm::PairListXmlText({{"p", "bytes"}}));
    EXPECT_EQ(response.result.status, -vorm::Status::BAD_PARAMETER_VALUE);
    EXPECT_EQ(recovery.copies.restored.size(), 1u);
    EXPECT_TRUE(recovery.Hosts().hosts.empty());
    EXPECT_TRUE(recovery.Vaults().empty());
  }
  {
    SCOPED_TRACE("a plan the plan save refuses");
    Recovery recovery;
    recovery.PauseScheduler();
    agentdata__JobConfig refused = Recovery::Plan("", "S9");
    const auto response =
        recovery.Recover({Recovery::Host("HOST-1", "hv1.lab.test", "one", true)},
                         {Recovery::Vault("COMP-1", "Vault one", "s", true)},
                         {Recovery::Plan("PLAN-1", "S1"), refused, Recovery::Plan("PLAN-3", "S3")});
    EXPECT_EQ(response.result.status, -1);
    ASSERT_EQ(response.result.customInfo.size(), 1u);
    EXPECT_EQ(response.result.customInfo[0].objectId, "ErrorXml");
    EXPECT_NE(response.result.customInfo[0].xmlObject.find(
                  "Failed to recover service state due to an error while saving backup plans."),
              std::string::npos)
        << response.result.customInfo[0].xmlObject;
    // Hosts, vaults and the plan before the refused one stay; nothing after.
    EXPECT_EQ(recovery.Hosts().hosts.size(), 1u);
    EXPECT_EQ(recovery.Vaults().size(), 1u);
    EXPECT_TRUE(recovery.harness.plainPlans_.get("PLAN-1"));
    EXPECT_FALSE(recovery.harness.plainPlans_.get("PLAN-3"));
    EXPECT_FALSE(recovery.SchedulerEnabled());
    EXPECT_FALSE(Has(recovery.FreeTexts(), "Service recovery complete."));
  }
}

}  // namespace coordinator_recovery_test
