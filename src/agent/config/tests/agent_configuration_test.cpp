// "Global.wyvc" as the agent configuration document, on copies of a fixture
// written from the key table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/status_of.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "system/helpers/testing/scoped_os_version.h"

namespace vorm::agent_configuration_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

const char kFixture[] = OSTRAVEL_SOURCE_DIR "/tests/fixtures/taskdata/global.wyvc";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text after the comment header (the lines up to the first blank one).
std::string Body(const std::string& text) {
  const size_t end = text.find("\r\n\r\n");
  return end == std::string::npos ? text : text.substr(end + 4);
}

// {number, parameter} of a VI18NError thrown by pointer; {0, ""} when the
// call returns, {-1, status} for a PelmarException.
std::pair<int, std::string> UtilErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    auto* i18n = dynamic_cast<VI18NError*>(error);
    if (i18n == nullptr || i18n->GetMessage() == nullptr) return {-2, ""};
    std::string parameter;
    const auto& parameters = i18n->GetMessage()->GetParameters();
    if (!parameters.empty()) parameter = parameters[0].GetText();
    return {i18n->GetMessage()->GetNumber(), parameter};
  } catch (const PelmarException& e) {
    return {-1, std::to_string(e.code)};
  }
  return {0, ""};
}

class AgentConfigurationTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&proxy_);
    info_ = std::make_unique<AgentInfo>(dir_.string());
  }
  std::string global() const { return path("Global.wyvc"); }
  void UseFixture() const { std::filesystem::copy_file(kFixture, global()); }
  void WriteGlobal(const std::string& text) const {
    config_testing::WriteGlobalFile(global(), text);
  }
  agentdata__AgentConfiguration Loaded() {
    agentdata__AgentConfiguration configuration;
    configuration.soap_default(&proxy_);
    configuration.agentInfo = info_.get();
    EXPECT_EQ(configuration.load(), 0);
    return configuration;
  }
  std::string Sha1() const { return ShellOutput("sha1sum < '" + global() + "'"); }
  std::string Value(int key) const { return config_testing::StoredValue(global(), key); }
  bool Has(int key) const { return config_testing::HasStoredKey(global(), key); }

  pelmar_notificationProxy proxy_;
  std::unique_ptr<AgentInfo> info_;
};

PairTexts PairsOf(const agentdata__CustomObject& object) {
  PairTexts pairs;
  EXPECT_TRUE(PairListFromXmlText(object.xmlObject, pairs)) << object.xmlObject;
  return pairs;
}

TEST_F(AgentConfigurationTest, LoadFillsEveryMemberFromItsKeys) {
  UseFixture();
  agentdata__AgentConfiguration c = Loaded();
  ASSERT_EQ(c.retentions.size(), 2u);
  EXPECT_EQ(c.retentions[1].id, "1");
  EXPECT_EQ(c.retentions[1].name, "Monthly");
  EXPECT_EQ(c.retentions[1].onlineDays, 365);
  EXPECT_EQ(c.retentions[1].onlineCopies, 12);
  EXPECT_EQ(c.retentions[0].archiveDays, 365);

  ASSERT_EQ(c.plugins.size(), 2u);
  EXPECT_EQ(c.plugins[0].id, "VSPHERE");
  EXPECT_EQ(c.plugins[0].retryTimeout, 30);
  EXPECT_EQ(c.plugins[0].credentials.username, "vcadmin");
  EXPECT_EQ(c.plugins[0].credentials.domain, "VCDOM");
  EXPECT_EQ(c.plugins[0].credentials.consumerCode, 8);
  ASSERT_EQ(c.plugins[0].customInfo.size(), 1u);
  EXPECT_EQ(
      PairsOf(c.plugins[0].customInfo[0]),
      (PairTexts{{"AUTHENTICATION_SERVER_ADDRESS", "vc.example.com"}, {"ENABLE_CBT", "true"}}));
  EXPECT_EQ(c.plugins[1].id, "EXCHMAPI");
  EXPECT_EQ(c.plugins[1].credentials.profile, "Outlook");
  EXPECT_EQ(c.plugins[1].credentials.consumerCode, 0);
  EXPECT_TRUE(c.plugins[1].customInfo.empty());

  const agentdata__NotificationSettings& n = c.notification;
  EXPECT_TRUE(n.mailOnFailure);
  EXPECT_FALSE(n.mailOnSuccess);
  EXPECT_EQ(n.fromAddress, "agent@example.com");
  EXPECT_EQ(n.mailServerAddress, "mail.example.com");
  EXPECT_EQ(n.recipients, (std::vector<std::string>{"ops@example.com", "backup@example.com"}));
  EXPECT_EQ(n.credentials.username, "mailer");
  EXPECT_EQ(n.credentials.domain, "CORP");
  EXPECT_EQ(n.credentials.consumerCode, 6);
  EXPECT_EQ(n.credentials.password, "") << "passwords are never loaded";
  ASSERT_EQ(n.customInfo.size(), 1u);
  EXPECT_EQ(PairsOf(n.customInfo[0]), (PairTexts{{"PORT", "587"}, {"MAILONERROR", "True"}}));

  EXPECT_EQ(c.fileLockManager.name, "SnapFiles");
  EXPECT_EQ(c.fileLockManager.cacheSize, 300);
  EXPECT_EQ(c.fileLockManager.cacheFileLocationCode, 0);
  EXPECT_EQ(c.fileLockManager.abortOptionsCode, 1);
  EXPECT_EQ(c.fileLockManager.quiescentWaitPeriod, 5);
  EXPECT_EQ(c.fileLockManager.activityTimeout, 10);

  EXPECT_TRUE(c.agentBehavior.restartMissedJobs);
  EXPECT_FALSE(c.agentBehavior.restartFailedJobs);
  EXPECT_TRUE(c.agentBehavior.promptRestartFailedJobs);
  EXPECT_TRUE(c.agentBehavior.preventShutdown);
  EXPECT_TRUE(c.agentBehavior.preventSleep);
  EXPECT_EQ(c.agentBehavior.networkDetectionInterval, 15u);
  EXPECT_FALSE(c.bandwidthThrottling.disabled);
  EXPECT_EQ(c.bandwidthThrottling.daysOfWeek, "0111110");
  EXPECT_EQ(c.bandwidthThrottling.startTime, "08:00");
  EXPECT_EQ(c.bandwidthThrottling.maxBandwidth, 512);
  EXPECT_TRUE(c.autoUpgradeSettings.autoUpgrade);
  EXPECT_EQ(c.servicePriority, 2);
  EXPECT_EQ(c.local.buildVersion, "8.60.8791");
  ASSERT_EQ(c.customInfo.size(), 1u);
  EXPECT_EQ(PairsOf(c.customInfo[0]),
            (PairTexts{{"ApplianceManagementConsoleURL", "https://console.example.com/app"}}));
  EXPECT_EQ(c.m_signature.size(), 40u);
  EXPECT_EQ(c.getSignature(), c.m_signature);
}

TEST_F(AgentConfigurationTest, SavingUnchangedKeepsEveryKeyAndWritesTheHeader) {
  UseFixture();
  agentdata__AgentConfiguration c = Loaded();
  const std::string before = c.m_signature;
  ASSERT_EQ(c.save(), 0);
  const std::string saved = ReadFile(global());
  EXPECT_EQ(Body(saved), Body(ReadFile(kFixture)));
  EXPECT_EQ(c.m_signature, before);

  // Five lines, each ended by CR LF, the last one empty.
  EXPECT_EQ(ShellOutput("head -c 46 '" + global() + "' | od -An -c -w64 | tr -s ' '"),
            " / / G l o b a l . w y v c g e n e r a t e d b y P e l m a r 8 . 6 0 . 8 7 9 1 \\r "
            "\\n");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    for (size_t at = 0; out.size() < 5;) {
      const size_t end = saved.find("\r\n", at);
      out.push_back(saved.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }();
  EXPECT_EQ(lines[0], "// Global.wyvc generated by Pelmar 8.60.8791");
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      lines[1],
      "// Last modified: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}\\+00:00"))
      << lines[1];
  EXPECT_EQ(lines[2], "// Global configuration.");
  EXPECT_EQ(lines[3], "// ** Do NOT manually edit this file. ***");
  EXPECT_EQ(lines[4], "");
}

TEST_F(AgentConfigurationTest, SignatureLeavesOutTheVaultServersOnly) {
  UseFixture();
  agentdata__AgentConfiguration c = Loaded();
  // A vault registration rewrote a server key: the console's save goes on.
  ShellOutput("sed -i 's/Name = Vault One/Name = Vault Two/' '" + global() + "'");
  c.servicePriority = 4;
  EXPECT_EQ(c.save(), 0);
  EXPECT_EQ(Value(107), "4");
  EXPECT_EQ(Value(10010), "Vault Two");

  // Another change in the file refuses the save and leaves the file alone.
  agentdata__AgentConfiguration stale = Loaded();
  ShellOutput("sed -i 's/SMTP_Server = mail.example.com/SMTP_Server = other.example.com/' '" +
              global() + "'");
  const std::string sha1 = Sha1();
  stale.servicePriority = 9;
  EXPECT_EQ(StatusOf([&] { stale.save(); }), -5);
  EXPECT_EQ(Sha1(), sha1);
  // A configuration sent without a signature is refused as well.
  agentdata__AgentConfiguration unsigned_;
  unsigned_.soap_default(&proxy_);
  unsigned_.agentInfo = info_.get();
  EXPECT_EQ(StatusOf([&] { unsigned_.save(); }), -5);
  EXPECT_EQ(Sha1(), sha1);
}

TEST_F(AgentConfigurationTest, RetentionIdentifiers) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> retentions;  // id, name
    std::pair<int, std::string> error;                            // UTIL number, parameter
    std::vector<std::string> writtenIds;                          // slots 0.. (empty: none)
  } cases[] = {
      {"two new after 0 and 1",
       {{"0", "Daily"}, {"1", "Monthly"}, {"-1", "New A"}, {"-1", "New B"}},
       {0, ""},
       {"0", "1", "2", "3"}},
      {"an empty name leaves its slot empty",
       {{"0", "Daily"}, {"1", ""}, {"-1", "X"}},
       {0, ""},
       {"0", "", "2"}},
      {"identifier 15", {{"15", "Daily"}}, {msg::kTooManyEntries, "15"}, {}},
      {"negative other than -1", {{"-2", "Daily"}}, {msg::kTooManyEntries, "15"}, {}},
      {"duplicate in the request", {{"1", "A"}, {"1", "B"}}, {msg::kNumberInUse, "1"}, {}},
      {"eleven retentions",
       {{"-1", "1"},
        {"-1", "2"},
        {"-1", "3"},
        {"-1", "4"},
        {"-1", "5"},
        {"-1", "6"},
        {"-1", "7"},
        {"-1", "8"},
        {"-1", "9"},
        {"-1", "10"},
        {"-1", "11"}},
       {msg::kTooManyEntries, "10"},
       {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(global());
    UseFixture();
    const std::string sha1 = Sha1();
    agentdata__AgentConfiguration configuration = Loaded();
    configuration.retentions.clear();
    for (const auto& [id, name] : c.retentions) {
      agentdata__RetentionSettings r;
      r.soap_default(&proxy_);
      r.id = id;
      r.name = name;
      configuration.retentions.push_back(r);
    }
    EXPECT_EQ(UtilErrorOf([&] { configuration.save(); }), c.error) << c.label;
    if (c.error.first != 0) {
      EXPECT_EQ(Sha1(), sha1) << c.label;
      continue;
    }
    for (size_t k = 0; k < c.writtenIds.size(); ++k) {
      EXPECT_EQ(Value(11070 + static_cast<int>(k)), c.writtenIds[k]) << c.label << " slot " << k;
      EXPECT_EQ(Has(11010 + static_cast<int>(k)), !c.writtenIds[k].empty()) << c.label;
    }
    EXPECT_FALSE(Has(11010 + static_cast<int>(c.writtenIds.size()))) << c.label;
  }
}

TEST_F(AgentConfigurationTest, StoredRetentionSlotsLoadInOrderAndSaveCompacted) {
  WriteGlobal(
      "Retention0 {\n  Name = A\n  Retention_Id = 4\n}\nRetention2 {\n  Name = C\n}\n"
      "Retention3 {\n  Name = D\n  Retention_Id = 4\n}\n");
  agentdata__AgentConfiguration c = Loaded();
  ASSERT_EQ(c.retentions.size(), 3u);
  EXPECT_EQ(c.retentions[1].id, "2") << "no identifier: the slot number";
  EXPECT_TRUE(c.validRetention("a"));
  EXPECT_TRUE(c.validRetention("D"));
  EXPECT_FALSE(c.validRetention("B"));
  // Two stored slots share an identifier: the save refuses.
  EXPECT_EQ(UtilErrorOf([&] { c.save(); }),
            std::make_pair(int(msg::kNumberInUse), std::string("4")));

  WriteGlobal("Retention0 {\n  Name = A\n}\nRetention2 {\n  Name = C\n}\n");
  agentdata__AgentConfiguration two = Loaded();
  ASSERT_EQ(two.save(), 0);
  EXPECT_EQ(Value(11010), "A");
  EXPECT_EQ(Value(11011), "C");
  EXPECT_FALSE(Has(11012));
}

TEST_F(AgentConfigurationTest, DaysOfWeekBothWays) {
  // Loaded, saved unchanged and loaded again: the same days.
  struct Case {
    const char* stored;  // null: key absent
    const char* loaded;
    const char* saved;
  } cases[] = {
      {"1-5", "0111110", "1-5"}, {"0,6", "1000001", "0,6"}, {"*", "1111111", "0-6"},
      {nullptr, "0000000", ""},  {"", "0000000", ""},       {"0", "1000000", "0"},
  };
  for (const Case& c : cases) {
    WriteGlobal(c.stored ? std::string("BandwidthThrottling {\n  DOW = ") + c.stored + "\n}\n"
                         : std::string("Priority = 1\n"));
    agentdata__AgentConfiguration configuration = Loaded();
    EXPECT_EQ(configuration.bandwidthThrottling.daysOfWeek, c.loaded) << c.loaded;
    ASSERT_EQ(configuration.save(), 0);
    EXPECT_EQ(Value(235), c.saved) << c.loaded;
    EXPECT_EQ(Loaded().bandwidthThrottling.daysOfWeek, c.loaded) << c.loaded;
  }
  // Seven zeros are no day, never Sunday.
  WriteGlobal("Priority = 1\n");
  agentdata__AgentConfiguration none = Loaded();
  none.bandwidthThrottling.daysOfWeek = "0000000";
  ASSERT_EQ(none.save(), 0);
  EXPECT_TRUE(Has(235));
  EXPECT_EQ(Value(235), "");
  EXPECT_EQ(Loaded().bandwidthThrottling.daysOfWeek, "0000000");

  for (const char* bad : {"0111112", "01111", "01111100", "abcdefg"}) {
    agentdata__AgentConfiguration c = Loaded();
    const std::string sha1 = Sha1();
    c.bandwidthThrottling.daysOfWeek = bad;
    try {
      c.save();
      ADD_FAILURE() << bad;
    } catch (const PelmarException& e) {
      EXPECT_EQ(e.code, -6) << bad;
      EXPECT_EQ(e.args, std::vector<std::string>{"daysOfWeek"});
    }
    EXPECT_EQ(Sha1(), sha1) << bad;
  }
}

TEST_F(AgentConfigurationTest, RefusedRequestsLeaveTheFileUntouched) {
  UseFixture();
  const std::string sha1 = Sha1();
  struct Case {
    const char* label;
    std::function<void(agentdata__AgentConfiguration&)> change;
    int status;
  } cases[] = {
      {"recipient with a line break",
       [](auto& c) { c.notification.recipients.push_back("x@example.com\r\nRCPT"); }, -6},
      {"server with a NUL",
       [](auto& c) { c.notification.mailServerAddress = std::string("mail\0x", 6); }, -6},
      {"retention name with LF", [](auto& c) { c.retentions[0].name = "Daily\nPriority = 1"; }, -6},
      {"plug-in without a slot",
       [](auto& c) {
         c.plugins.emplace_back();
         c.plugins.back().id = "SQL_SERVER";
       },
       -16},
      {"plug-in that names no plug-in",
       [](auto& c) {
         c.plugins.emplace_back();
         c.plugins.back().id = "LOCAL_FILE";
       },
       -16},
  };
  for (const Case& c : cases) {
    agentdata__AgentConfiguration configuration = Loaded();
    c.change(configuration);
    EXPECT_EQ(StatusOf([&] { configuration.save(); }), c.status) << c.label;
    EXPECT_EQ(Sha1(), sha1) << c.label;
  }
}

TEST_F(AgentConfigurationTest, PluginsAndPairsAreWrittenIntoTheirKeys) {
  UseFixture();
  agentdata__AgentConfiguration c = Loaded();
  c.plugins[1].credentials.profile = "Other";
  c.plugins[1].credentials.password = "mapi-secret";
  c.plugins[1].credentials.passwordChanged = true;
  c.plugins[0].customInfo.back().xmlObject = PairListXmlText(
      {{"AUTHENTICATION_SERVER_ADDRESS_CONFIGURABLE", "vc2.example.com"}, {"enable_cbt", "yes"}});
  c.notification.customInfo.back().xmlObject =
      PairListXmlText({{"port", ""}, {"MailOnError", "no"}});
  c.fileLockManager.name = "VSS";
  c.customInfo.back().xmlObject =
      PairListXmlText({{"ApplianceManagementConsoleURL", "https://new-console/x"}});
  ASSERT_EQ(c.save(), 0);

  EXPECT_EQ(Value(13171), "Other");
  EXPECT_EQ(Value(13121), "EXCHMAPI");
  EXPECT_EQ(Value(13181), "WyvExchMapiPlg.dll");
  VTaskData data(global());
  ASSERT_EQ(data.LoadFromFile(global()), 1);
  std::string secret;
  ASSERT_EQ(data.GetEncryptedValue(13151, secret), 1);
  EXPECT_EQ(secret, "mapi-secret");
  EXPECT_NE(Value(13151), "mapi-secret") << "stored enciphered";
  EXPECT_EQ(Value(1401), "vc2.example.com");
  EXPECT_EQ(Value(1402), "True");
  EXPECT_EQ(Value(609), "25");
  EXPECT_EQ(Value(610), "False");
  EXPECT_EQ(Value(607), "stored-secret") << "unchanged password kept";
  // "VSS" drops the product name and keeps the other open-file keys.
  EXPECT_FALSE(Has(701));
  EXPECT_EQ(Value(703), "300");
  EXPECT_EQ(Value(1501), "https:^2f^2fnew^2dconsole^2fx");
  EXPECT_EQ(Loaded().fileLockManager.name, "VSS");
}

TEST_F(AgentConfigurationTest, AFileWithoutSlotsLoadsEmptyAndSavesNone) {
  WriteGlobal("Retention9 {\n  Archive_Days = 3\n}\nPriority = 1\n");
  agentdata__AgentConfiguration c = Loaded();
  EXPECT_TRUE(c.retentions.empty());
  EXPECT_TRUE(c.plugins.empty());
  EXPECT_EQ(PairsOf(c.notification.customInfo[0]),
            (PairTexts{{"PORT", "25"}, {"MAILONERROR", "False"}}));
  EXPECT_EQ(c.fileLockManager.name, "VSS");
  EXPECT_TRUE(c.bandwidthThrottling.disabled);
  ASSERT_EQ(c.save(), 0);
  EXPECT_FALSE(Has(11049));
  EXPECT_EQ(Value(609), "25");
}

TEST_F(AgentConfigurationTest, MissingFileIsMinusFifteen) {
  agentdata__AgentConfiguration c;
  c.soap_default(&proxy_);
  c.agentInfo = info_.get();
  EXPECT_EQ(StatusOf([&] { c.load(); }), -15);
  EXPECT_EQ(StatusOf([&] { c.save(); }), -15);
  EXPECT_FALSE(std::filesystem::exists(global()));
}

TEST_F(AgentConfigurationTest, DataSourceAvailability) {
  UseFixture();
  agentdata__AgentConfiguration c = Loaded();
  struct Case {
    int code;
    bool available;
  } cases[] = {
      {0, true},
      {1, true},
      {3, true},
      {26, true},
      {31, true},
      // No removable storage, event-log or terminal-services status here.
      {4, false},
      {5, false},
      {6, false},
      // Configured plug-ins; the Exchange probes need their plug-ins.
      {19, true},
      {8, true},
      {16, false},
      {18, false},
      {9, false},
      {2, false},
  };
  for (const Case& k : cases) EXPECT_EQ(c.isDataSourceAvailable(k.code), k.available) << k.code;
  // BMR waits for a console of API version 6 or later.
  if (!consoleApiVersion6Accepted()) {
    EXPECT_FALSE(c.isDataSourceAvailable(15));
  }
  setConsoleApiVersion6Accepted();
  EXPECT_TRUE(c.isDataSourceAvailable(15));
}

TEST_F(AgentConfigurationTest, RemovableStorageCountsOnlyOnVistaAndEarlier) {
  UseFixture();
  agentdata__AgentConfiguration c = Loaded();
  // A disabled service counts as available, yet only on the older releases.
  platform::testing::ScopedSystemTables tables(
      {}, {},
      {{"NtmsSvc", "Removable Storage", platform::kServiceStopped, platform::kServiceDisabled}});
  EXPECT_FALSE(c.isDataSourceAvailable(4));
  platform::OsVersionProfile vista;
  std::string error;
  ASSERT_TRUE(platform::ParseOsVersionProfile("version=6.0.6000;product=1", vista, error));
  osutils::testing::ScopedOsVersion version(vista);
  EXPECT_TRUE(c.isDataSourceAvailable(4));
  EXPECT_FALSE(c.isDataSourceAvailable(6));  // no licensing database path
}

}  // namespace vorm::agent_configuration_test
