#include "agent/config/job_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/config/pair_texts.h"
#include "agent/config/testing/job_file.h"
#include "csl/agent_registry.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::job_parameters_test {

using config_testing::JobKeys;

class JobParametersTest : public ::testing::Test {
 protected:
  void SetUp() override { vorn::SetupNotificationContext(&proxy_); }
  static VTaskData Data(const JobKeys& keys) {
    VTaskData data;
    EXPECT_TRUE(data.Deserialize(config_testing::JobFileText(keys), 0));
    return data;
  }
  agentdata__JobSource Source(int dataSource) {
    agentdata__JobSource source;
    source.soap = &proxy_;
    source.dataSourceCode = dataSource;
    return source;
  }
  static std::string Accounts(const agentdata__JobSource& source) {
    std::string text;
    for (const auto& c : source.credentials)
      text += std::to_string(c.consumerCode) + ":" + c.username + "/" + c.password + "@" +
              c.domain + ";";
    return text;
  }
  static std::string Raw(const VTaskData& data, int key) {
    std::string value = "(absent)";
    data.GetRawValue(key, value);
    return value;
  }

  pelmar_notificationProxy proxy_;
};

TEST_F(JobParametersTest, AccountsByDataSource) {
  const JobKeys all = {{"NetShare.Username", "share"},
                       {"NetShare.Password", "p1"},
                       {"NetShare.Domain", "D1"},
                       {"RunAs.Username", "runner"},
                       {"RunAs.Password", "p2"},
                       {"RunAs.Domain", "D2"},
                       {"SQLServer0.UserID", "sa"},
                       {"SQLServer0.Password", "p3"},
                       {"WindowsCredential.Username", "win"},
                       {"WindowsCredential.Password", "p4"},
                       {"Oracle0.UserID", "scott"},
                       {"Oracle0.Password", "p5"},
                       {"VMware.Username", "vm"},
                       {"VMware.Password", "p6"},
                       {"VMware.UserDomain", "D6"},
                       {"VMware.UseVCenter", "True"}};
  const struct {
    int dataSource;
    JobKeys keys;
    const char* expected;
  } cases[] = {
      {1, all, "3:share/p1@D1;0:runner/p2@D2;"},
      {26, all, "0:runner/p2@D2;"},
      {9, all, "1:sa/p3@;"},
      {9, {{"RunAs.Username", "runner"}}, "0:runner/@;"},
      {20, all, "1:sa/p3@;0:win/p4@;"},
      {21, all, "0:win/p4@;"},
      {21,
       {{"SQLServer0.UserID", "sa"}, {"VolumeImageBackup.SQLServer_Awareness", "True"}},
       "1:sa/@;"},
      {10, all, "2:scott/p5@;"},
      {13, all, "5:vm/p6@D6;"},
      {13, {{"VMware.Username", "vm"}}, "4:vm/@;"},
      {0, all, ""},
  };
  for (const auto& c : cases) {
    VTaskData data = Data(c.keys);
    agentdata__JobSource source = Source(c.dataSource);
    readPasswords(data, source, true);
    std::string expected = c.expected;
    EXPECT_EQ(Accounts(source), expected) << c.dataSource;
    agentdata__JobSource hidden = Source(c.dataSource);
    readPasswords(data, hidden, false);
    for (const auto& record : hidden.credentials) EXPECT_EQ(record.password, "") << c.dataSource;
  }
}

TEST_F(JobParametersTest, SharePointAlwaysHasOneAccount) {
  VTaskData data = Data({{"RunAs.Username", "runner"},
                         {"SharePoint.Instance", "SP"},
                         {"SharePoint.ConfigDBname", "Config"}});
  agentdata__JobSource source = Source(14);
  readPasswords(data, source, false);
  ASSERT_EQ(source.credentials.size(), 1u);
  EXPECT_EQ(source.credentials[0].username, "runner");
  PairTexts pairs;
  ASSERT_EQ(source.credentials[0].customInfo.size(), 1u);
  PairListFromXmlText(source.credentials[0].customInfo[0].xmlObject, pairs);
  EXPECT_EQ(pairs,
            (PairTexts{{"TYPE", "LOCAL_SYSTEM"}, {"INSTANCE", "SP"}, {"DATABASE", "Config"}}));
}

TEST_F(JobParametersTest, BackupTypesRoundTrip) {
  const struct {
    int dataSource;
    const char* stored;
    const char* shown;
    const char* written;
  } cases[] = {
      {7, "incr", "INCREMENTAL", "Incr"},
      {7, "Full", "FULL", "Full"},
      {9, "TransactionLog", "TRANSACTION_LOG", "TransactionLog"},
      {9, "Differential", "DIFFERENTIAL", "Differential"},
  };
  for (const auto& c : cases) {
    const bool sql = c.dataSource == 9;
    const int key = sql ? 1102 : 1032;
    VTaskData data = Data({{sql ? "SQLServerBackup.Type" : "Backup.EXCH_Backup_Type", c.stored}});
    agentdata__JobSource source = Source(c.dataSource);
    readParameters(data, source, 0);
    std::string shown;
    for (const auto& pair : source.parameters)
      if (pair.field == (sql ? "Type" : "BackupType")) shown = pair.value;
    EXPECT_EQ(shown, c.shown) << c.stored;
    VTaskData written;
    writeParameters(written, source, kParameterScopeJob, 0);
    EXPECT_EQ(Raw(written, key), c.written) << c.stored;
  }
}

TEST_F(JobParametersTest, OracleWritesTheFileOptionsAndReadsNone) {
  VTaskData data;
  agentdata__JobSource oracle = Source(10);
  writeParameters(data, oracle, kParameterScopeJob, 0);
  VTaskData local;
  agentdata__JobSource file = Source(0);
  writeParameters(local, file, kParameterScopeJob, 0);
  EXPECT_FALSE(data.entries().empty());
  EXPECT_EQ(data.entries().size(), local.entries().size());
  agentdata__JobSource read = Source(10);
  readParameters(data, read, 0);
  EXPECT_TRUE(read.parameters.empty());
}

TEST_F(JobParametersTest, PairsAccumulateInOneList) {
  std::vector<agentdata__CustomObject> info;
  EXPECT_TRUE(EnableApplicationAwarenessHelper(info, "ENABLE_SQL_SERVER_AWARENESS", true));
  EXPECT_TRUE(EnableApplicationAwarenessHelper(info, "ENABLE_SQL_SERVER_AWARENESS", false));
  ASSERT_EQ(info.size(), 1u);
  PairTexts pairs;
  ASSERT_TRUE(PairListFromXmlText(info[0].xmlObject, pairs));
  EXPECT_EQ(pairs, (PairTexts{{"ENABLE_SQL_SERVER_AWARENESS", "true"},
                              {"ENABLE_SQL_SERVER_AWARENESS", "false"}}));
}

TEST_F(JobParametersTest, RestoreCredentialsAreEmptied) {
  for (int dataSource : {9, 14, 0}) {
    VTaskData data =
        Data({{"SQLServerRestore.UserID", "sa"}, {"SharePointRestore.Username", "sp"}});
    clearRestoreCredentials(data, dataSource);
    EXPECT_EQ(Raw(data, 2106), dataSource == 14 ? "sa" : "") << dataSource;
    EXPECT_EQ(Raw(data, 1349), dataSource == 9 ? "sp" : "") << dataSource;
  }
}

TEST(JobDefinitionHelpers, SqlInstanceNames) {
  EXPECT_EQ(sqlInstanceName("DB", ""), "DB");
  EXPECT_EQ(sqlInstanceName("DB", "mssqlserver"), "DB");
  EXPECT_EQ(sqlInstanceName("DB", "SALES"), "DB\\SALES");
}

TEST(JobDefinitionHelpers, EndOfLifePlugInsNeedTheRegistrySwitch) {
  platform::testing::TempFolder folder;
  platform::testing::ScopedRegistryFolder registry(folder.path());
  for (int type : {4, 10, 5}) EXPECT_FALSE(IsPluginSupported(type)) << type;
  for (int type : {0, 3, 14}) EXPECT_TRUE(IsPluginSupported(type)) << type;
  platform::Registry(folder.path())
      .WriteValue(kAgentRegistryKey, "EnableEOFPlugins",
                  {platform::kRegDword, std::string("\x01\x00\x00\x00", 4)});
  for (int type : {4, 10, 5}) EXPECT_TRUE(IsPluginSupported(type)) << type;
}

}  // namespace vorm::job_parameters_test
