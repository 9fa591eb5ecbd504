// The coordinator-wide settings as the console reads and writes them: the
// round trip without passwords, the signature, the mail port text, refused
// saves that leave every section as it was, the protected hosts' user
// names and the feature options.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/config/pair_texts.h"
#include "coordinator/channels/tests/configuration_operations_harness.h"
#include "coordinator/core/agent_identity.h"
#include "coordinator/core/protected_hosts.h"
#include "management/enumerations/data_source_enumerations.h"
#include "patterns/in_memory_property_set.h"
#include "soapH.h"

namespace configuration_operations_test {

using configuration_operations_harness::FilesBelow;
using configuration_operations_harness::Harness;

constexpr std::int32_t kPassword = 0;
constexpr std::int32_t kSmtp = 6;

agentdata__CustomObject Pairs(const vorm::PairTexts& pairs) {
  return agentdata__CustomObject(vorm::CustomObjectId::from_str("PairList"),
                                 vorm::PairListXmlText(pairs));
}

agentdata__NodeCredentials Node(const std::string& id, const std::string& address,
                                const std::string& domain, const std::string& user,
                                const std::string& password = "") {
  agentdata__NodeCredentials node;
  node.node.nodeId = id;
  node.node.dnsHostName = address;
  node.credentials.methodCode = kPassword;
  node.credentials.consumerCode = 3;
  node.credentials.domain = domain;
  node.credentials.username = user;
  node.credentials.password = password;
  node.credentials.passwordChanged = !password.empty();
  return node;
}

// A complete console configuration: one policy, mail over SMTP with a new
// password, one host with a new password.
agentdata__CoordinatorConfiguration Request() {
  agentdata__CoordinatorConfiguration config;
  agentdata__RetentionSettings gold;
  gold.id = "GOLD";
  gold.name = "Gold";
  gold.onlineDays = 30;
  gold.onlineCopies = 7;
  gold.archiveDays = 365;
  config.retentions.push_back(gold);
  config.bandwidthThrottling.disabled = false;
  config.bandwidthThrottling.daysOfWeek = "0111110";
  config.bandwidthThrottling.startTime = "08:00";
  config.bandwidthThrottling.endTime = "18:00";
  config.bandwidthThrottling.maxBandwidth = 512;
  agentdata__NotificationSettings& mail = config.notification;
  mail.mailOnSuccess = true;
  mail.mailOnFailure = true;
  mail.fromAddress = "agent@lab.test";
  mail.recipients = {"ops@lab.test", "oncall@lab.test"};
  mail.mailServerAddress = "smtp.lab.test";
  mail.credentials.methodCode = kPassword;
  mail.credentials.consumerCode = kSmtp;
  mail.credentials.username = "mailer";
  mail.credentials.password = "mail-secret";
  mail.credentials.passwordChanged = true;
  mail.customInfo.push_back(Pairs({{"PORT", "587"}, {"MailOnError", "YES"}}));
  config.nodeCredentials.push_back(Node("HOST-1", "hv1.lab.test", "LAB", "admin", "host-secret"));
  return config;
}

std::string Save(Harness& harness, const agentdata__CoordinatorConfiguration& config,
                 int expectedStatus = 0) {
  vorm__saveCoordinatorConfigurationResponse response;
  harness.Channel().saveCoordinatorConfiguration(config, response);
  EXPECT_EQ(response.result.status, expectedStatus);
  return response.signature;
}

vorm__loadCoordinatorConfigurationResponse Load(Harness& harness) {
  vorm__loadCoordinatorConfigurationResponse response;
  harness.Channel().loadCoordinatorConfiguration(response);
  EXPECT_EQ(response.result.status, 0);
  return response;
}

agent::coordinator::EmailNotificationSettings StoredMail(Harness& harness) {
  return agent::coordinator::readEmailNotificationSettings(harness.ReadSection("Notification"));
}

agent::coordinator::ProtectedHosts StoredHosts(Harness& harness) {
  return agent::coordinator::readProtectedHosts(harness.ReadSection("ProtectedHosts"));
}

TEST(CoordinatorConfigurationTest, RoundTripKeepsPasswordsOnTheCoordinator) {
  Harness harness;
  const std::string saved = Save(harness, Request());
  EXPECT_EQ(StoredMail(harness).credentials.password.view(), "mail-secret");
  EXPECT_EQ(StoredHosts(harness).hosts.at("HOST-1").password.view(), "host-secret");
  EXPECT_EQ(harness.uploads_, 1);

  vorm__loadCoordinatorConfigurationResponse loaded = Load(harness);
  const agentdata__CoordinatorConfiguration& config = loaded.coordinatorConfig;
  EXPECT_EQ(config.signature, saved);
  ASSERT_EQ(config.retentions.size(), 1u);
  EXPECT_EQ(config.retentions[0].id, "GOLD");
  EXPECT_EQ(config.retentions[0].onlineCopies, 7);
  EXPECT_FALSE(config.bandwidthThrottling.disabled);
  EXPECT_EQ(config.bandwidthThrottling.daysOfWeek, "0111110");
  EXPECT_EQ(config.bandwidthThrottling.maxBandwidth, 512);
  const agentdata__Credentials& mail = config.notification.credentials;
  EXPECT_EQ(mail.methodCode, kPassword);
  EXPECT_EQ(mail.consumerCode, kSmtp);
  EXPECT_EQ(mail.username, "mailer");
  EXPECT_EQ(mail.password, "");
  EXPECT_FALSE(mail.passwordChanged);
  ASSERT_EQ(config.notification.customInfo.size(), 1u);
  vorm::PairTexts pairs;
  ASSERT_TRUE(vorm::PairListFromXmlText(config.notification.customInfo[0].xmlObject, pairs));
  EXPECT_EQ(pairs, (vorm::PairTexts{{"MAILONERROR", "true"}, {"PORT", "587"}}));
  ASSERT_EQ(config.nodeCredentials.size(), 1u);
  EXPECT_EQ(config.nodeCredentials[0].node.nodeId, "HOST-1");
  EXPECT_EQ(config.nodeCredentials[0].credentials.domain, "LAB");
  EXPECT_EQ(config.nodeCredentials[0].credentials.username, "admin");
  EXPECT_EQ(config.nodeCredentials[0].credentials.password, "");
  EXPECT_FALSE(config.nodeCredentials[0].credentials.passwordChanged);

  // What the console got back, saved as it is, keeps both stored passwords
  // and asks for no upload.
  EXPECT_EQ(Save(harness, config), saved);
  EXPECT_EQ(StoredMail(harness).credentials.password.view(), "mail-secret");
  EXPECT_EQ(StoredHosts(harness).hosts.at("HOST-1").password.view(), "host-secret");
  EXPECT_EQ(harness.uploads_, 1);
  EXPECT_EQ(Load(harness).coordinatorConfig.signature, saved);
}

TEST(CoordinatorConfigurationTest, AFreshCoordinatorLoadsEmptySettings) {
  Harness harness;
  vorm__loadCoordinatorConfigurationResponse loaded;
  harness.Channel().loadCoordinatorConfiguration(loaded);
  ASSERT_EQ(loaded.result.status, 0) << loaded.result.messageParams.size();
  EXPECT_TRUE(loaded.coordinatorConfig.retentions.empty());
  EXPECT_TRUE(loaded.coordinatorConfig.nodeCredentials.empty());
  EXPECT_EQ(loaded.coordinatorConfig.signature.size(), 40u);
  // Saved back as it came, with no recipient and no policy, it stays loadable.
  EXPECT_EQ(Save(harness, loaded.coordinatorConfig), loaded.coordinatorConfig.signature);
  EXPECT_EQ(Load(harness).coordinatorConfig.signature, loaded.coordinatorConfig.signature);
}

TEST(CoordinatorConfigurationTest, SignatureFollowsTheThreeSignedRecordsOnly) {
  struct Change {
    const char* name;
    std::function<void(agentdata__CoordinatorConfiguration&)> apply;
    bool signed_;
  };
  const std::vector<Change> changes = {
      {"retention days", [](auto& c) { c.retentions[0].onlineDays = 31; }, true},
      {"mail recipient", [](auto& c) { c.notification.recipients.pop_back(); }, true},
      {"host address", [](auto& c) { c.nodeCredentials[0].node.dnsHostName = "hv9"; }, true},
      {"bandwidth", [](auto& c) { c.bandwidthThrottling.maxBandwidth = 64; }, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Harness harness;
    const std::string before = Save(harness, Request());
    EXPECT_EQ(before.size(), 40u);
    EXPECT_EQ(before.find_first_not_of("0123456789abcdef"), std::string::npos);
    agentdata__CoordinatorConfiguration changed = Request();
    change.apply(changed);
    const std::string after = Save(harness, changed);
    EXPECT_EQ(after != before, change.signed_);
    EXPECT_EQ(Load(harness).coordinatorConfig.signature, after);
  }
}

TEST(CoordinatorConfigurationTest, MailPortAndErrorFlagFromThePairList) {
  struct Case {
    std::vector<agentdata__CustomObject> customInfo;
    std::int32_t port;
    bool mailOnError;
  };
  const std::vector<Case> cases = {
      {{}, -1, false},
      {{Pairs({{"PORT", ""}})}, 25, false},
      {{Pairs({{"port", "2525x"}})}, 2525, false},
      {{Pairs({{"PORT", "abc"}})}, 0, false},
      {{Pairs({{"PORT", "  465"}, {"mailonerror", "True"}})}, 465, true},
      {{Pairs({{"MAILONERROR", "no"}})}, -1, false},
      // Only the last custom object counts.
      {{Pairs({{"PORT", "1"}}), Pairs({{"PORT", "2"}})}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.port));
    Harness harness;
    agentdata__CoordinatorConfiguration config = Request();
    config.notification.customInfo = c.customInfo;
    Save(harness, config);
    EXPECT_EQ(StoredMail(harness).mailServerPort, c.port);
    EXPECT_EQ(StoredMail(harness).mailOnError, c.mailOnError);
    vorm::PairTexts pairs;
    vorm::PairListFromXmlText(
        Load(harness).coordinatorConfig.notification.customInfo.at(0).xmlObject, pairs);
    EXPECT_EQ(pairs, (vorm::PairTexts{{"MAILONERROR", c.mailOnError ? "true" : "false"},
                                      {"PORT", std::to_string(c.port)}}));
  }
}

TEST(CoordinatorConfigurationTest, RefusedSaveLeavesEverySectionAsItWas) {
  struct Case {
    const char* name;
    std::function<void(agentdata__CoordinatorConfiguration&)> spoil;
    std::int32_t status;
    // What is done to the stored settings first; the message names it.
    std::function<void(Harness&)> prepare = [](Harness&) {};
    const char* message = "";
  };
  const std::string file = "Coordinator.cfg";
  const std::vector<Case> cases = {
      {"method 2", [](auto& c) { c.notification.credentials.methodCode = 2; }, -1},
      {"consumer 9", [](auto& c) { c.notification.credentials.consumerCode = 9; }, -1},
      {"empty node id",
       [](auto& c) { c.nodeCredentials.push_back(Node("", "hv2.lab.test", "", "root", "x")); }, -6},
      {"node id of the interval key",
       [](auto& c) {
         c.nodeCredentials.push_back(
             Node("vcenterinventoryuploadintervalinseconds", "hv2", "", "root", "x"));
       },
       -6},
      {"node id the file cannot name (written last)",
       [](auto& c) { c.nodeCredentials.push_back(Node("HOST$", "hv2", "", "root", "x")); }, -1},
      {"a day that is no 0 or 1", [](auto& c) { c.bandwidthThrottling.daysOfWeek = "01x0000"; },
       -6},
      {"six days", [](auto& c) { c.bandwidthThrottling.daysOfWeek = "011111"; }, -6},
      {"a stored host entry that is no host", [](auto&) {}, -1,
       [](Harness& h) {
         patterns::InMemoryPropertySet hosts = h.ReadSection("ProtectedHosts");
         patterns::WriteInteger(hosts, "HOST-9", 5);
         h.WriteSection("ProtectedHosts", hosts);
       }},
      {"the file does not parse", [](auto&) {}, -1,
       [](Harness& h) {
         platform::testing::Put(h.configFolder_ + "/Coordinator.cfg", "{\"Notification\": {,");
       },
       "Coordinator.cfg' is not valid: Failed to parse JSON data; error on line 1 column 19."},
      {"the file cannot be read", [](auto&) {}, -1,
       [](Harness& h) {
         std::filesystem::remove(h.configFolder_ + "/Coordinator.cfg");
         std::filesystem::create_directory(h.configFolder_ + "/Coordinator.cfg");
       },
       "Coordinator.cfg' cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    Save(harness, Request());
    c.prepare(harness);
    const auto before = FilesBelow(harness.configFolder_);
    agentdata__CoordinatorConfiguration spoilt = Request();
    spoilt.retentions[0].onlineDays = 99;
    spoilt.bandwidthThrottling.disabled = true;
    spoilt.notification.mailServerAddress = "other.lab.test";
    c.spoil(spoilt);
    vorm__saveCoordinatorConfigurationResponse response;
    harness.Channel().saveCoordinatorConfiguration(spoilt, response);
    EXPECT_EQ(response.result.status, c.status);
    EXPECT_EQ(response.signature, "");
    if (*c.message != '\0') {
      // -1 carries its message as the error object's text.
      ASSERT_EQ(response.result.customInfo.size(), 1u);
      const std::string& text = response.result.customInfo[0].xmlObject;
      EXPECT_NE(text.find(harness.configFolder_ + "/" + file), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    EXPECT_EQ(FilesBelow(harness.configFolder_), before);
    EXPECT_EQ(harness.uploads_, 1);
  }
}

// A stored day set the agent reads (a shorter text an earlier version
// stored, one read as no day) loads as the days a start uses, and the
// console's save of what it loaded is accepted.
TEST(CoordinatorConfigurationTest, ALoadedDaySetSavesUnchanged) {
  const struct {
    const char* stored;
    const char* loaded;
  } cases[] = {{"0111", "0000111"}, {"01x0000", "0000000"}, {"", ""}, {"0111110", "0111110"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Harness harness;
    Save(harness, Request());
    patterns::InMemoryPropertySet bandwidth = harness.ReadSection("BandwidthThrottling");
    patterns::WriteString(bandwidth, "DaysOfWeek", c.stored);
    harness.WriteSection("BandwidthThrottling", bandwidth);

    const agentdata__CoordinatorConfiguration loaded = Load(harness).coordinatorConfig;
    EXPECT_EQ(loaded.bandwidthThrottling.daysOfWeek, c.loaded);
    Save(harness, loaded);
    EXPECT_EQ(patterns::ReadString(harness.ReadSection("BandwidthThrottling"), "DaysOfWeek"),
              c.loaded);
  }
}

// While the file would not load (a hand edit being corrected), a console
// call that writes the settings is refused naming the file, even one that
// changes nothing, and no byte of it changes; a pause refused stops nothing.
TEST(CoordinatorConfigurationTest, WritesWaitForAFileThatWouldNotLoad) {
  Harness harness;
  Save(harness, Request());
  const std::string file = harness.configFolder_ + "/Coordinator.cfg";
  platform::testing::Put(file, "{\"RetentionPolicies\": {},, \"New\": 1, \"Other\": 2}");
  const auto before = FilesBelow(harness.configFolder_);
  const auto refused = [&](const agentdata__Result& result) {
    EXPECT_EQ(result.status, -1);
    ASSERT_EQ(result.customInfo.size(), 1u);
    const std::string& text = result.customInfo[0].xmlObject;
    EXPECT_NE(text.find("The settings file '" + file + "' is not valid: Failed to parse"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("The settings are not saved until it is corrected."), std::string::npos)
        << text;
    EXPECT_EQ(FilesBelow(harness.configFolder_), before);
  };
  {
    SCOPED_TRACE("an unchanged save");
    vorm__saveCoordinatorConfigurationResponse response;
    harness.Channel().saveCoordinatorConfiguration(Request(), response);
    refused(response.result);
  }
  for (const char* state : {"paused", "active"}) {
    SCOPED_TRACE(state);
    vorm__SetSchedulerStateResponse response;
    harness.Channel().SetSchedulerState(state, response);
    refused(response.result);
  }
  EXPECT_TRUE(harness.scheduler_.calls.empty());
  EXPECT_EQ(harness.uploads_, 1);

  // Corrected, the pause goes through.
  platform::testing::Put(file, "{}");
  vorm__SetSchedulerStateResponse response;
  harness.Channel().SetSchedulerState("paused", response);
  EXPECT_EQ(response.result.status, 0);
  EXPECT_EQ(harness.scheduler_.calls, std::vector<std::string>{"Stop"});
}

// Secrets read under another machine key are null values that keep their
// stored form: a load and a save of the other settings keep them as they
// were stored, and a password set anew replaces one.
TEST(CoordinatorConfigurationTest, PasswordsStoredUnderAnotherKeyStayAsStored) {
  Harness harness;
  Save(harness, Request());
  const auto kept = [](const char* stored) {
    return patterns::PropertyValue::KeptSecret({patterns::SecureString(stored)});
  };
  patterns::InMemoryPropertySet hosts = harness.ReadSection("ProtectedHosts");
  patterns::ReadPropertySet(hosts, "HOST-1").Set("Password", kept("host-blob"));
  harness.WriteSection("ProtectedHosts", hosts);
  patterns::InMemoryPropertySet mail = harness.ReadSection("Notification");
  auto credentials = std::make_shared<patterns::InMemoryPropertySet>(
      patterns::ReadPropertySet(mail, "Credentials"));
  credentials->Set("Password", kept("mail-blob"));
  patterns::WritePropertySet(mail, "Credentials", credentials);
  harness.WriteSection("Notification", mail);

  const auto storedForm = [&](const char* section, const char* host) -> std::string {
    patterns::InMemoryPropertySet read = harness.ReadSection(section);
    const patterns::PropertyValue* value = patterns::ReadPropertySet(read, host).Find("Password");
    if (value == nullptr || value->Kept() == nullptr) return "none";
    return std::string(value->Kept()->at(0).view());
  };
  agentdata__CoordinatorConfiguration config = Load(harness).coordinatorConfig;
  config.retentions.at(0).onlineDays = 12;
  Save(harness, config);
  EXPECT_EQ(storedForm("ProtectedHosts", "HOST-1"), "host-blob");
  EXPECT_EQ(storedForm("Notification", "Credentials"), "mail-blob");
  EXPECT_EQ(harness.ReadSection("RetentionPolicies")
                .Find("Policies")
                ->GetPropertySet(0)
                ->Find("OnlineDays")
                ->GetInteger(0),
            12);

  config.nodeCredentials = {Node("HOST-1", "hv1.lab.test", "LAB", "admin", "anew")};
  Save(harness, config);
  EXPECT_EQ(storedForm("ProtectedHosts", "HOST-1"), "none");
  EXPECT_EQ(StoredHosts(harness).hosts.at("HOST-1").password.view(), "anew");
  EXPECT_EQ(storedForm("Notification", "Credentials"), "mail-blob");
}

TEST(CoordinatorConfigurationTest, ProtectedHostUserNamesAndTheUploadOnChange) {
  Harness harness;
  agentdata__CoordinatorConfiguration config = Request();
  config.nodeCredentials = {Node("HOST-1", "hv1", "", "admin", "a"),
                            Node("HOST-2", "hv2", "CORP", "admin", "b")};
  Save(harness, config);
  agent::coordinator::ProtectedHosts hosts = StoredHosts(harness);
  EXPECT_EQ(hosts.hosts.at("HOST-1").userName, "admin");
  EXPECT_EQ(hosts.hosts.at("HOST-2").userName, "CORP\\admin");
  EXPECT_EQ(harness.uploads_, 1);

  struct Step {
    const char* name;
    agentdata__NodeCredentials node;
    int uploads;
  };
  const std::vector<Step> steps = {
      {"same values, no password", Node("host-2", "hv2", "CORP", "admin"), 1},
      {"only a new password", Node("HOST-2", "hv2", "CORP", "admin", "c"), 2},
      {"domain dropped", Node("HOST-2", "hv2", "", "admin"), 3},
      {"same again", Node("HOST-2", "hv2", "", "admin"), 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    config.nodeCredentials = {step.node};
    Save(harness, config);
    EXPECT_EQ(harness.uploads_, step.uploads);
  }
  hosts = StoredHosts(harness);
  EXPECT_EQ(hosts.hosts.size(), 2u);  // names compared without case
  EXPECT_EQ(hosts.hosts.at("HOST-2").userName, "admin");
  EXPECT_EQ(hosts.hosts.at("HOST-2").password.view(), "c");
  EXPECT_EQ(hosts.hosts.at("HOST-1").password.view(), "a");

  // A stored name without a backslash loads with an empty domain.
  for (const agentdata__NodeCredentials& node : Load(harness).coordinatorConfig.nodeCredentials) {
    EXPECT_EQ(node.credentials.domain, "");
    EXPECT_EQ(node.credentials.username, "admin");
  }
}

TEST(CoordinatorConfigurationTest, FeatureOptionsAndUnknownDataSources) {
  Harness harness;
  vorm__getFeatureOptionsResponse backupTypes;
  harness.Channel().getFeatureOptions("vault_backup_type", backupTypes);
  EXPECT_EQ(backupTypes.result.status, 0);
  EXPECT_EQ(backupTypes.items, (std::vector<std::string>{"FULL", "INCREMENTAL", "DIFFERENTIAL"}));
  for (const char* name : {"compression", "no such feature"}) {
    vorm__getFeatureOptionsResponse unknown;
    harness.Channel().getFeatureOptions(name, unknown);
    EXPECT_EQ(unknown.result.status, -8) << name;
    EXPECT_TRUE(unknown.items.empty());
  }

  vorm__VerifyDataSourceCredentialsResponse verify;
  harness.Channel().VerifyDataSourceCredentials("sql_server", agentdata__Credentials(),
                                                agentdata__NamedList(), verify);
  EXPECT_EQ(verify.result.status, -10000);
  EXPECT_EQ(verify.result.messageParams, (std::vector<std::string>{"sql_server"}));
}

}  // namespace configuration_operations_test
