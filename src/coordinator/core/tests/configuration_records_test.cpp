#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "coordinator/core/agent_identity.h"
#include "coordinator/core/coordinator_settings.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/testing/record_test_support.h"
#include "coordinator/core/vault_profile.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/win/file_storage.h"
#include "platform/data_protection.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace {

using agent::coordinator::testing::FromJson;
using agent::coordinator::testing::ToJson;

std::string ErrorText(const VI18NError& e) {
  return e.GetMessage()->GetParameters().at(0).GetText();
}

TEST(CoordinatorSettingsTest, DefaultsAndRoundTrip) {
  const CoordinatorSettings d = readCoordinatorSettings(*FromJson("{}"));
  EXPECT_EQ(d.maximumConcurrency, 16);
  EXPECT_EQ(d.operationLingerPeriodInMinutes, 30);
  EXPECT_EQ(d.maximumBackupRetries, 2);
  EXPECT_EQ(d.protectedConfigurationUpdateDelayInMilliseconds, 15000);
  EXPECT_FALSE(d.enableTraceLog);
  EXPECT_EQ(d.traceLevel, TraceDebug);
  EXPECT_FALSE(d.enableWyvTraceLog);
  EXPECT_EQ(d.wyvTraceFlags, "ALL");
  patterns::InMemoryPropertySet out;
  writeCoordinatorSettings(d, out);
  EXPECT_EQ(
      ToJson(out),
      R"({"EnableTraceLog":false,"EnableWyvTraceLog":false,"MaximumBackupRetries":2,"MaximumConcurrency":16,)"
      R"("OperationLingerPeriodInMinutes":30,"ProtectedConfigurationUpdateDelayInMilliseconds":15000,)"
      R"("TraceLevel":"debug","WyvTraceFlags":"ALL"})");
  EXPECT_THROW(readCoordinatorSettings(*FromJson(R"({"MaximumConcurrency":"x"})")), VI18NError);
}

TEST(CoordinatorSettingsTest, TraceLevelTexts) {
  const std::pair<const char*, TraceLevel> cases[] = {
      {"Verbose", TraceDebug}, {"debug", TraceDebug},  {"D", TraceDebug},
      {"d", TraceDebug},       {"WARN", TraceWarning}, {"Warning", TraceWarning},
      {"w", TraceWarning},     {"error", TraceError},  {"info", TraceInformation}};
  for (const auto& [text, level] : cases) EXPECT_EQ(traceLevelFromString(text), level) << text;
  for (const char* bad : {"x", ""}) {
    try {
      traceLevelFromString(bad);
      ADD_FAILURE() << bad;
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("The string '") + bad + "' does not have a corresponding trace level.");
    }
  }
  EXPECT_THROW(traceLevelToString(4), std::logic_error);
  EXPECT_EQ(traceLevelToString(TraceWarning), "warning");
  EXPECT_EQ(traceLevelFromString(traceLevelToString(TraceInformation)), TraceInformation);
}

// The service's reading refuses a version part outside 0..255; a stored
// record keeps the low 16 bits.
TEST(NetworkSettingsTest, VersionTextsUnderEachPolicy) {
  enum Outcome { kValue, kInvalid, kOutOfRange };
  const struct {
    const char* text;
    ReadPolicy policy;
    Outcome outcome;
    std::uint16_t version;
  } cases[] = {
      {"8.6", ReadPolicy::kUsable, kValue, 0x0806},
      {"8.6", ReadPolicy::kAsStored, kValue, 0x0806},
      {"8", ReadPolicy::kUsable, kValue, 0x0800},
      {"7.3", ReadPolicy::kUsable, kValue, 0x0703},
      {"8.300", ReadPolicy::kAsStored, kValue, 0x092C},
      {"8.300", ReadPolicy::kUsable, kOutOfRange, 0},
      {"256.1", ReadPolicy::kAsStored, kValue, 0x0001},
      {"256.1", ReadPolicy::kUsable, kOutOfRange, 0},
      {"8.999", ReadPolicy::kUsable, kOutOfRange, 0},
      {"99999999999", ReadPolicy::kUsable, kOutOfRange, 0},
      {"99999999999", ReadPolicy::kAsStored, kOutOfRange, 0},
      {"8.", ReadPolicy::kUsable, kInvalid, 0},
      {"x", ReadPolicy::kUsable, kInvalid, 0},
      {"", ReadPolicy::kAsStored, kInvalid, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.policy == ReadPolicy::kUsable ? " usable" : " stored"));
    try {
      const std::uint16_t version = versionFromString(c.text, c.policy);
      EXPECT_EQ(c.outcome, kValue);
      EXPECT_EQ(version, c.version);
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(c.outcome, kInvalid);
      EXPECT_STREQ(e.what(), "invalid stoi argument");
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(c.outcome, kOutOfRange);
      EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
  }
}

// The same section under both policies: the service falls back to the
// defaults where a component could not work, a stored record keeps what it
// holds; the bounds of "LogSettings" and the console heartbeat hold always.
TEST(SectionRecordsTest, ValuesUnderEachPolicy) {
  using Reader = patterns::PropertyReaderInterface;
  using Values = std::vector<std::int32_t>;
  const struct {
    const char* json;
    std::function<Values(const Reader&, ReadPolicy)> read;
    Values usable;
    Values stored;
  } cases[] = {
      {R"({"Port":70000,"HeartbeatMonitorIntervalInSeconds":0,)"
       R"("ManagementLayerHeartbeatInSeconds":2,"OfflineOperationTimeoutInMinutes":-1})",
       [](const Reader& r, ReadPolicy p) {
         const NetworkSettings n = readNetworkSettings(r, p);
         return Values{n.port, n.heartbeatMonitorIntervalInSeconds,
                       n.managementLayerHeartbeatInSeconds, n.offlineOperationTimeoutInMinutes};
       },
       {5444, 5, 5, 30},
       {70000, 0, 5, -1}},
      {R"({"Port":0})",
       [](const Reader& r, ReadPolicy p) { return Values{readNetworkSettings(r, p).port}; },
       {5444},
       {0}},
      {R"({"MaximumConcurrency":0,"OperationLingerPeriodInMinutes":-2,"MaximumBackupRetries":-1,)"
       R"("ProtectedConfigurationUpdateDelayInMilliseconds":-5})",
       [](const Reader& r, ReadPolicy p) {
         const CoordinatorSettings a = readCoordinatorSettings(r, p);
         return Values{a.maximumConcurrency, a.operationLingerPeriodInMinutes,
                       a.maximumBackupRetries, a.protectedConfigurationUpdateDelayInMilliseconds};
       },
       {16, 30, 2, 15000},
       {0, -2, -1, -5}},
      {R"({"MaximumBackupRetries":0,"ProtectedConfigurationUpdateDelayInMilliseconds":0})",
       [](const Reader& r, ReadPolicy p) {
         const CoordinatorSettings a = readCoordinatorSettings(r, p);
         return Values{a.maximumBackupRetries, a.protectedConfigurationUpdateDelayInMilliseconds};
       },
       {0, 0},
       {0, 0}},
      {R"({"UploadTimeoutInMinutes":0,"MaximumFileVersions":-1})",
       [](const Reader& r, ReadPolicy p) {
         const FileTransferSettings f = readFileTransferSettings(r, p);
         return Values{f.uploadTimeoutInMinutes, f.maximumFileVersions};
       },
       {30, 2},
       {0, -1}},
      {R"({"FileCount":0,"MaxLogFileSizeInMB":-1})",
       [](const Reader& r, ReadPolicy p) {
         const LogSettings l = readLogSettings(r, p);
         return Values{l.fileCount, l.maxLogFileSizeInMB};
       },
       {4, 1},
       {4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto section = FromJson(c.json);
    EXPECT_EQ(c.read(*section, ReadPolicy::kUsable), c.usable);
    EXPECT_EQ(c.read(*section, ReadPolicy::kAsStored), c.stored);
  }
}

TEST(NetworkSettingsTest, VersionsHeartbeatAndWriting) {
  EXPECT_EQ(versionFromString("8.6"), 0x0806);
  EXPECT_EQ(versionFromString("9"), 0x0900);
  EXPECT_EQ(versionFromString("8.300"), 0x092C);
  EXPECT_EQ(versionFromString("9.256"), 0x0900);
  EXPECT_EQ(versionToString(0x0806), "8.6");
  try {
    versionFromString("8.");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
  EXPECT_THROW(versionFromString("99999999999"), std::out_of_range);

  NetworkSettings n = readNetworkSettings(*FromJson(R"({"MaximumClientVersion":"8.7"})"));
  EXPECT_EQ(n.minimumClientVersion, 0x0807);
  EXPECT_EQ(n.maximumClientVersion, 0x0807);
  patterns::InMemoryPropertySet out;
  writeNetworkSettings(n, out);
  EXPECT_EQ(patterns::ReadString(out, "MinimumClientVersion"), "8.7");
  EXPECT_EQ(patterns::ReadString(out, "MaximumClientVersion"), "8.7");
  for (int heartbeat : {1, 0, -3}) {
    EXPECT_EQ(readNetworkSettings(*FromJson(R"({"ManagementLayerHeartbeatInSeconds":)" +
                                            std::to_string(heartbeat) + "}"))
                  .managementLayerHeartbeatInSeconds,
              5);
  }
  const NetworkSettings limits = readNetworkSettings(*FromJson(
      R"({"HandshakeTimeoutInSeconds":0,"ClientBacklogLimitInMB":64,"ManagementTimeoutInSeconds":-1})"));
  EXPECT_EQ(limits.handshakeTimeoutInSeconds, 20);
  EXPECT_EQ(limits.clientBacklogLimitInMB, 64);
  EXPECT_EQ(limits.managementTimeoutInSeconds, 60);
  EXPECT_EQ(readNetworkSettings(*FromJson(R"({"ManagementTimeoutInSeconds":2})"))
                .managementTimeoutInSeconds,
            2);
  patterns::InMemoryPropertySet defaults;
  writeNetworkSettings(NetworkSettings{}, defaults);
  EXPECT_EQ(ToJson(defaults),
            R"({"HeartbeatMonitorIntervalInSeconds":5,"ManagementLayerHeartbeatInSeconds":30,)"
            R"("OfflineOperationTimeoutInMinutes":30,"Port":5444})");
  const NetworkSettings console = readNetworkSettings(
      *FromJson(R"({"ConsoleServerCAFile":"/etc/ca.pem","AllowUnverifiedConsoleServer":true})"));
  EXPECT_EQ(console.consoleServerCAFile, "/etc/ca.pem");
  EXPECT_TRUE(console.allowUnverifiedConsoleServer);
  EXPECT_FALSE(NetworkSettings{}.allowUnverifiedConsoleServer);
  patterns::InMemoryPropertySet consoleOut;
  writeNetworkSettings(console, consoleOut);
  EXPECT_EQ(patterns::ReadString(consoleOut, "ConsoleServerCAFile"), "/etc/ca.pem");
  EXPECT_TRUE(patterns::ReadBool(consoleOut, "AllowUnverifiedConsoleServer"));
  EXPECT_EQ(checkedPort(5444), 5444);
  EXPECT_THROW(checkedPort(0), VI18NError);
  EXPECT_THROW(checkedPort(65536), VI18NError);
}

TEST(LogAndFileTransferSettingsTest, BoundsAndDefaults) {
  const LogSettings l = readLogSettings(
      *FromJson(R"({"FileCount":0,"MaxLogsFolderSizeInMB":-1,"MaxLogFileSizeInMB":7})"));
  EXPECT_EQ(l.fileCount, 4);
  EXPECT_EQ(l.maxLogsFolderSizeInMB, 1024);
  EXPECT_EQ(l.maxLogFileSizeInMB, 7);
  const std::pair<const char*, RetainBy> retain[] = {
      {"date", RetainByDate}, {"VERSION", RetainByVersion}, {"Size", RetainByDate}};
  for (const auto& [text, expected] : retain)
    EXPECT_EQ(readFileTransferSettings(*FromJson(std::string(R"({"RetainBy":")") + text + "\"}"))
                  .retainBy,
              expected);
  patterns::InMemoryPropertySet empty;
  writeFileTransferSettings(FileTransferSettings{}, empty);
  EXPECT_EQ(ToJson(empty), "{}");
  FileTransferSettings f;
  f.retainBy = RetainByVersion;
  f.maximumFileVersions = 5;
  patterns::InMemoryPropertySet out;
  writeFileTransferSettings(f, out);
  EXPECT_EQ(ToJson(out), R"({"MaximumFileVersions":5,"RetainBy":"Version"})");
}

TEST(VaultProfileTest, ListsAndRoundTrip) {
  const struct {
    const char* addresses;
    std::list<std::string> expected;
  } cases[] = {{"a,b", {"a", "b"}}, {"", {}}, {"a,", {"a", ""}}};
  for (const auto& c : cases) {
    const VaultProfile p = ReadVaultProfile(
        *FromJson(std::string(R"({"Server0.Net_Address":")") + c.addresses + "\"}"));
    EXPECT_EQ(p.networkAddresses, c.expected) << c.addresses;
    patterns::InMemoryPropertySet out;
    WriteVaultProfile(p, out);
    EXPECT_EQ(patterns::ReadString(out, "Server0.Net_Address"), c.addresses);
  }
  const VaultProfile numbers = ReadVaultProfile(*FromJson(R"({"Server0.Service_Number":"7,x,9"})"));
  EXPECT_EQ(numbers.serviceNumbers, (std::list<std::int32_t>{7, 0, 9}));
  patterns::InMemoryPropertySet out;
  WriteVaultProfile(numbers, out);
  ASSERT_NE(out.Find("Server0.Password"), nullptr);
  EXPECT_EQ(out.Find("Server0.Password")->Kind(), patterns::SecureStringValue);
  EXPECT_TRUE(out.Find("Server0.Password")->GetSecureString(0).empty());
  EXPECT_EQ(patterns::ReadString(out, "Server0.Service_Number"), "7,0,9");
}

TEST(VaultProfileTest, SectionAndFind) {
  EXPECT_TRUE(ReadVaultProfiles(*FromJson("{}")).empty());
  const auto profiles = ReadVaultProfiles(*FromJson(
      R"({"Profiles":[{"Server0.VAULT_ID":"V1","Server0.Computername":"Host","Server0.Account":"Acct"},)"
      R"({"Server0.VAULT_ID":"V2"}]})"));
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(FindVaultProfile(profiles, "v1", "HOST", "acct"), profiles.begin());
  EXPECT_EQ(FindVaultProfile(profiles, "v1", "HOST", "other"), profiles.end());
  EXPECT_THROW(ReadVaultProfiles(*FromJson(R"({"Profiles":["text"]})")), std::exception);
  patterns::InMemoryPropertySet out;
  WriteVaultProfiles({}, out);
  ASSERT_NE(out.Find("Profiles"), nullptr);
  EXPECT_EQ(out.Find("Profiles")->Kind(), patterns::NullValue);
  WriteVaultProfiles(profiles, out);
  EXPECT_EQ(ReadVaultProfiles(out).size(), 2u);
}

TEST(AlternateVaultTest, SectionFilesAndRefusedIds) {
  const AlternatrIvavus vaults = ReadAlternatrIvavus(
      *FromJson(R"({"V1":[{"IP":"10.0.0.1","Port":2546},{"IP":"10.0.0.2","Port":2546}],"V2":[]})"));
  ASSERT_EQ(vaults.size(), 2u);
  EXPECT_TRUE(vaults.at("V2").empty());
  patterns::InMemoryPropertySet out;
  WriteAlternatrIvavus(vaults, out);
  EXPECT_EQ(out.Find("V2"), nullptr);
  EXPECT_EQ(ReadAlternatrIvavus(out).at("V1").size(), 2u);
  EXPECT_THROW(ReadAlternatrIvavus(*FromJson(R"({"V1":[{"IP":"a"}]})")), VI18NError);
  EXPECT_THROW(ReadAlternatrIvavus(*FromJson(R"({"V1":[{"IP":"a","Port":70000}]})")), VI18NError);

  platform::testing::TempFolder temp;
  patterns::win::FileStorage storage(temp.path());
  WriteAlternatrIvavuFiles(vaults, storage);
  EXPECT_EQ(platform::testing::Slurp(temp / "V1.ALT"), "10.0.0.1,2546\r\n10.0.0.2,2546\r\n");
  EXPECT_EQ(platform::testing::Slurp(temp / "V2.ALT"), "");
  EXPECT_EQ(AlternatrIvavuFileText({{"a\nb\r\nc\rd", 1}}), "a\r\nb\r\nc\r\nd,1\r\n");
  for (const char* bad : {"../x", "a/b", "..", "c:d", "a\nb", ""}) {
    AlternatrIvavus hostile{{"V1", {{"1.2.3.4", 1}}}, {bad, {}}};
    EXPECT_THROW(WriteAlternatrIvavuFiles(hostile, storage), VI18NError) << bad;
  }
}

TEST(RetentionPolicyTest, ReadWriteFind) {
  const RetentionPolicyList none = readRetentionPolicies(*FromJson("{}"));
  EXPECT_TRUE(none.policies.empty());
  EXPECT_EQ(none.lastRetentionId, -1);
  EXPECT_THROW(readRetentionPolicies(*FromJson(R"({"Policies":[{"PolicyID":"a"}]})")), VI18NError);
  const RetentionPolicyList list = readRetentionPolicies(
      *FromJson(R"({"Policies":[{"PolicyID":"GOLD","Name":"Gold"}],"LastRetentionId":4})"));
  EXPECT_EQ(list.lastRetentionId, 4);
  EXPECT_EQ(list.policies.at(0).vaultPolicyId, -1);
  EXPECT_EQ(findRetentionPolicy(list, "gold").name, "Gold");
  try {
    findRetentionPolicy(list, "silver");
    ADD_FAILURE();
  } catch (const VI18NError& e) {
    EXPECT_EQ(ErrorText(e), "The retention policy 'silver' does not exist.");
  }
  patterns::InMemoryPropertySet out;
  writeRetentionPolicies(list, out);
  EXPECT_EQ(
      ToJson(out),
      R"({"LastRetentionId":4,"Policies":{"ArchiveDays":0,"Name":"Gold","OnlineCopies":0,"OnlineDays":0,)"
      R"("PolicyID":"GOLD","VaultPolicyID":-1}})");
  patterns::InMemoryPropertySet empty;
  writeRetentionPolicies(RetentionPolicyList{}, empty);
  EXPECT_EQ(ToJson(empty), "{}");
}

TEST(EmailNotificationSettingsTest, MethodsProvidersAndCredentials) {
  for (const char* none : {"none", "NONE", "None"})
    EXPECT_EQ(readEmailNotificationSettings(
                  *FromJson(std::string(R"({"Credentials":{"Method":")") + none + "\"}}"))
                  .credentials.method,
              MethodNone);
  EXPECT_EQ(readEmailNotificationSettings(
                *FromJson(R"({"Credentials":{"Method":"token","Provider":"smtp"}})"))
                .credentials.provider,
            SMTP);
  try {
    readEmailNotificationSettings(*FromJson(R"({"Credentials":{"Method":"Basic"}})"));
    ADD_FAILURE();
  } catch (const VI18NError& e) {
    EXPECT_EQ(ErrorText(e), "The value 'Basic' is not a valid authentication mode.");
  }
  try {
    readEmailNotificationSettings(*FromJson(R"({"Credentials":{"Provider":"vcenter"}})"));
    ADD_FAILURE();
  } catch (const VI18NError& e) {
    EXPECT_EQ(ErrorText(e), "The value 'vcenter' is not a valid authentication provider.");
  }
  const EmailNotificationSettings d = readEmailNotificationSettings(*FromJson("{}"));
  EXPECT_FALSE(d.mailOnError || d.mailOnSuccess || d.mailOnFailure);
  EXPECT_EQ(d.mailServerPort, -1);
  EXPECT_TRUE(d.recipients.empty());
  patterns::InMemoryPropertySet out;
  writeEmailNotificationSettings(d, out);
  EXPECT_EQ(ToJson(patterns::ReadPropertySet(out, "Credentials")),
            R"({"Method":"None","Provider":"None"})");
  EXPECT_EQ(patterns::ReadInteger(out, "MailServerPort"), -1);
  EmailNotificationSettings bad;
  bad.credentials.method = static_cast<AuthenticationMethod>(7);
  EXPECT_THROW(writeEmailNotificationSettings(bad, out), VI18NError);
}

// The mail server is verified and a log-in needs TLS unless the section says
// otherwise; the settings are written only when they differ from that default.
TEST(EmailNotificationSettingsTest, MailServerVerificationSettings) {
  const EmailNotificationSettings d = readEmailNotificationSettings(*FromJson("{}"));
  EXPECT_EQ(d.mailServerCaFile, "");
  EXPECT_FALSE(d.allowUnverifiedMailServer);
  EXPECT_FALSE(d.allowClearTextMailServerLogin);
  patterns::InMemoryPropertySet plain;
  writeEmailNotificationSettings(d, plain);
  EXPECT_EQ(plain.Find("MailServerCAFile"), nullptr);
  EXPECT_EQ(plain.Find("AllowUnverifiedMailServer"), nullptr);
  EXPECT_EQ(plain.Find("AllowClearTextMailServerLogin"), nullptr);

  const EmailNotificationSettings set = readEmailNotificationSettings(*FromJson(
      R"({"MailServerCAFile":"/etc/ostravel/mail-ca.pem","AllowUnverifiedMailServer":true,)"
      R"("AllowClearTextMailServerLogin":true})"));
  EXPECT_EQ(set.mailServerCaFile, "/etc/ostravel/mail-ca.pem");
  EXPECT_TRUE(set.allowUnverifiedMailServer);
  EXPECT_TRUE(set.allowClearTextMailServerLogin);
  patterns::InMemoryPropertySet out;
  writeEmailNotificationSettings(set, out);
  const EmailNotificationSettings back = readEmailNotificationSettings(out);
  EXPECT_EQ(back.mailServerCaFile, set.mailServerCaFile);
  EXPECT_TRUE(back.allowUnverifiedMailServer);
  EXPECT_TRUE(back.allowClearTextMailServerLogin);
}

TEST(CoordinatorStatusTest, StatusTextsAndDates) {
  const std::pair<const char*, std::int32_t> cases[] = {{"warning", StatusWarning},
                                                        {"Critical", StatusUnknown},
                                                        {"NORMAL", StatusNormal},
                                                        {"", StatusUnknown}};
  for (const auto& [text, code] : cases)
    EXPECT_EQ(
        readCoordinatorStatus(*FromJson(std::string(R"({"OperatationStatus":")") + text + "\"}"))
            .operationStatus,
        code);
  EXPECT_EQ(operationStatusToString(StatusUnknown), "Unknown");
  const CoordinatorStatus s = readCoordinatorStatus(
      *FromJson(R"({"LastNotifyTime":"00-000-0000 00:00:00 +0000","ScheduleTime":"garbage"})"));
  EXPECT_TRUE(s.notifyErrors);
  EXPECT_TRUE(isNullDateTime(s.lastNotifyTime));
  EXPECT_TRUE(isNullDateTime(s.scheduleTime));
  patterns::InMemoryPropertySet out;
  writeCoordinatorStatus(s, out);
  EXPECT_EQ(patterns::ReadString(out, "LastNotifyTime"), "00-000-0000 00:00:00 +0000");
  EXPECT_EQ(patterns::ReadString(out, "OperatationStatus"), "Unknown");

  CoordinatorStatus dated;
  dated.scheduleTime = isotime{zoneWordFor(0), 2024, 3, 1, 10, 30, 0, 0, 0, 0, 0};
  patterns::InMemoryPropertySet record;
  writeCoordinatorStatus(dated, record);
  const CoordinatorStatus back = readCoordinatorStatus(record);
  EXPECT_EQ(VDateTime::Compare(&back.scheduleTime, &dated.scheduleTime), 0);
}

TEST(AgentIdentityTest, RoundTrip) {
  const AgentIdentity id =
      readAgentIdentity(*FromJson(R"({"AgentId":"1","AgentName":"n","IpAddress":"ip"})"));
  EXPECT_EQ(id.agentName, "n");
  patterns::InMemoryPropertySet out;
  writeAgentIdentity(id, out);
  EXPECT_EQ(
      ToJson(out),
      R"({"AgentId":"1","AgentName":"n","AgentOsType":"","AgentOsVersion":"","Domain":"","IpAddress":"ip"})");
}

TEST(ProtectedHostsTest, CaseFoldedHostsAndInterval) {
  EXPECT_EQ(readProtectedHosts(*FromJson("{}")).inventoryUploadIntervalInSeconds, 900);
  const ProtectedHosts hosts = readProtectedHosts(*FromJson(
      R"({"HostA":{"Address":"a1"},"hosta":{"UserName":"u"},)"
      R"("vcenterinventoryuploadintervalinseconds":{"Address":"x"},"VcenterInventoryUploadIntervalInSeconds":3600})"));
  ASSERT_EQ(hosts.hosts.size(), 1u);
  // The entries come in the section set's order: one of the two wins whole.
  const ProtectedHost& h = hosts.hosts.begin()->second;
  EXPECT_TRUE((h.address == "a1" && h.userName.empty()) || (h.address.empty() && h.userName == "u"))
      << h.address << "/" << h.userName;
  EXPECT_TRUE(h.password.empty());
  EXPECT_EQ(hosts.inventoryUploadIntervalInSeconds, 3600);
  patterns::InMemoryPropertySet out;
  writeProtectedHosts(hosts, out);
  const ProtectedHosts back = readProtectedHosts(out);
  EXPECT_EQ(back.inventoryUploadIntervalInSeconds, 3600);
  ASSERT_EQ(back.hosts.size(), 1u);
  EXPECT_NE(patterns::ReadPropertySet(out, hosts.hosts.begin()->first).Find("Password"), nullptr);
  EXPECT_THROW(readProtectedHosts(*FromJson(R"({"HostB":"text"})")), std::logic_error);
}

// A password stored under another machine key reads as empty with its stored
// form kept, in every record that holds one: a call that needs it fails
// naming whose it is and the key folder, every write puts the stored form
// back unchanged, and a password set anew replaces it.
TEST(KeptPasswordTest, EveryRecordKeepsAPasswordItCannotDecipher) {
  using patterns::InMemoryPropertySet;
  using patterns::PropertyValue;
  struct Road {
    const char* name;
    // The section or set as read, with the password's value at its place.
    std::function<void(patterns::PropertySetInterface&, const PropertyValue&)> place;
    // Reads the record, checks its usable password, sets it anew when asked
    // and writes the record.
    std::function<void(const InMemoryPropertySet&, bool setAnew, InMemoryPropertySet&)> rewrite;
    std::function<const PropertyValue*(patterns::PropertySetInterface&)> written;
    const char* whose;
  };
  const auto nested = [](patterns::PropertySetInterface& parent,
                         const char* name) -> patterns::PropertySetInterface& {
    if (parent.Find(name) == nullptr) return patterns::CreateChildPropertySet(parent, name);
    return patterns::ReadPropertySet(parent, name);
  };
  // The record's password as a call takes it: "" when usable, else the error.
  std::string failure;
  const auto usable = [&failure](const auto& call) {
    try {
      call();
      failure.clear();
    } catch (const VI18NError& e) {
      failure = ErrorText(e);
    }
  };
  const Road roads[] = {
      {"protected host",
       [&](patterns::PropertySetInterface& s, const PropertyValue& v) {
         nested(s, "HV1").Set("Password", v);
       },
       [&](const InMemoryPropertySet& in, bool setAnew, InMemoryPropertySet& out) {
         ProtectedHosts hosts = readProtectedHosts(in);
         ProtectedHost& host = hosts.hosts.at("HV1");
         usable([&] { host.usablePassword("HV1"); });
         if (setAnew) host.setPassword(patterns::SecureString("anew"));
         writeProtectedHosts(hosts, out);
       },
       [&](patterns::PropertySetInterface& out) { return nested(out, "HV1").Find("Password"); },
       "the protected host 'HV1'"},
      {"vault profile",
       [](patterns::PropertySetInterface& s, const PropertyValue& v) {
         patterns::WriteString(s, "Server0.Name", "Lab vault");
         patterns::WriteString(s, "Server0.COMPUTER_ID", "C-1");
         s.Set("Server0.Password", v);
       },
       [&](const InMemoryPropertySet& in, bool setAnew, InMemoryPropertySet& out) {
         VaultProfile profile = ReadVaultProfile(in);
         usable([&] { profile.usablePassword(); });
         if (setAnew) profile.setPassword(patterns::SecureString("anew"));
         WriteVaultProfile(profile, out);
       },
       [](patterns::PropertySetInterface& out) { return out.Find("Server0.Password"); },
       "the vault profile 'Lab vault' (C-1)"},
      {"mail log-in",
       [&](patterns::PropertySetInterface& s, const PropertyValue& v) {
         patterns::PropertySetInterface& c = nested(s, "Credentials");
         patterns::WriteString(c, "UserName", "mailer");
         c.Set("Password", v);
       },
       [&](const InMemoryPropertySet& in, bool setAnew, InMemoryPropertySet& out) {
         EmailNotificationSettings mail = readEmailNotificationSettings(in);
         usable([&] { mail.credentials.usablePassword(); });
         if (setAnew) {
           mail.credentials.password = patterns::SecureString("anew");
           mail.credentials.keptPassword.reset();
         }
         writeEmailNotificationSettings(mail, out);
       },
       [&](patterns::PropertySetInterface& out) {
         return nested(out, "Credentials").Find("Password");
       },
       "the mail server log-in 'mailer'"},
  };
  const std::string keyFolder = platform::DataProtection::Machine().KeyFolder();
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    InMemoryPropertySet read;
    road.place(read, PropertyValue::KeptSecret({patterns::SecureString("stored-blob")}));

    InMemoryPropertySet kept;
    road.rewrite(read, false, kept);
    EXPECT_NE(failure.find("The password of " + std::string(road.whose) +
                           " was stored under another machine key"),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("'" + keyFolder + "'"), std::string::npos) << failure;
    const PropertyValue* written = road.written(kept);
    ASSERT_NE(written, nullptr);
    ASSERT_NE(written->Kept(), nullptr);
    EXPECT_EQ(written->Kept()->at(0).view(), "stored-blob");

    // Read back as written (a second save): still as stored.
    InMemoryPropertySet again;
    road.rewrite(kept, false, again);
    ASSERT_NE(road.written(again), nullptr);
    ASSERT_NE(road.written(again)->Kept(), nullptr);
    EXPECT_EQ(road.written(again)->Kept()->at(0).view(), "stored-blob");

    InMemoryPropertySet anew;
    road.rewrite(read, true, anew);
    written = road.written(anew);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->Kept(), nullptr);
    EXPECT_EQ(written->GetSecureString(0).view(), "anew");

    // A password that deciphered is usable and written as it is.
    InMemoryPropertySet plain, out;
    road.place(plain, PropertyValue(patterns::SecureString("deciphered")));
    road.rewrite(plain, false, out);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(road.written(out)->GetSecureString(0).view(), "deciphered");
  }
}

}  // namespace
}  // namespace agent::coordinator
