#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/fake_agent_info.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/xml_document.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::job_parameter_files_test {

using config_testing::HasStoredKey;
using config_testing::JobKeys;
using config_testing::StatusOf;
using config_testing::StoredValue;

constexpr char kTaskId[] = "6f1c2a1e-0000-4000-8000-00000000abcd";

enum Key : int {
  kBackupDestination = 1001,
  kBackupRetention = 1012,
  kBackupDeferAfter = 1016,
  kBackupSkipUnchanged = 1019,
  kBackupUseRetry = 1021,
  kBackupRetryDelay = 1022,
  kBackupDeltaProcessing = 1026,
  kRestoreSource = 2001,
  kUseOrigDirs = 2002,
  kRestoreDestination = 2003,
  kRestoreInclude = 2005,
  kRestoreOverwrite = 2007,
  kRenameOverwrite = 2048,
  kSqlDatabase = 2104,
  kSqlServer = 2105,
  kMountTimeout = 2505,
  kMountSharePassword = 2503,
  kIscsiHosts = 2509,
};

class TypedAgentInfo : public config_testing::FakeAgentInfo {
 public:
  using FakeAgentInfo::FakeAgentInfo;
  int agentType = 1;
  int getAgentType() const override { return agentType; }
};

class JobParameterFilesTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<TypedAgentInfo>(dir_.string());
    vorn::SetupNotificationContext(&proxy_);
    config_testing::WriteGlobalFile(
        path("Global.wyvc"),
        "Server2 {\n  COMPUTER_ID = 42\n}\nServer3 {\n  COMPUTER_ID = 43\n}\n");
    // No "Schedule.cfg" anywhere: its absence must not stop a job run.
  }
  void WriteJob(const std::string& name, JobKeys keys, const std::string& slot = "Server2:") {
    keys.insert(keys.begin(), {"TASK_COMPUTER_ID", "42"});
    keys.insert(keys.begin(), {"TASK_ID", kTaskId});
    keys.insert(keys.begin(), {"Backup.Destination", slot});
    config_testing::WriteJobFile(path(name + ".wyvc"), keys);
  }
  std::unique_ptr<agentdata__JobConfig> Job(const std::string& name) {
    auto job = std::make_unique<agentdata__JobConfig>();
    job->soap = &proxy_;
    job->agentInfo = info_.get();
    job->jobId = name + ":" + kTaskId;
    return job;
  }
  agentdata__JobSource Source(int32_t code, const std::vector<std::string>& includes = {},
                              const JobKeys& parameters = {}) {
    agentdata__JobSource source;
    source.soap = &proxy_;
    source.dataSourceCode = code;
    source.dataSourceToText();
    if (!includes.empty()) source.addIncludes(includes);
    for (const auto& [field, value] : parameters) source.addParameter(field, value);
    return source;
  }
  agentdata__RestoreOptions Restore(unsigned safeset, std::vector<agentdata__JobSource> sources,
                                    int32_t action = 6) {
    agentdata__RestoreOptions options;
    options.soap = &proxy_;
    options.safesetId = safeset;
    options.dataSources = std::move(sources);
    options.existingFileActionCode = action;
    return options;
  }
  std::string SaveRestore(const std::string& job, std::vector<agentdata__RestoreOptions> options) {
    std::string files;
    Job(job)->saveParameters(options, files);
    return files;
  }
  std::string Value(const std::string& file, int key) { return StoredValue(path(file), key); }

  pelmar_notificationProxy proxy_;
  std::unique_ptr<TypedAgentInfo> info_;
};

TEST_F(JobParameterFilesTest, BackupSetsAreNumberedBySourceCountWithTheirOwnOverrides) {
  WriteJob("Nightly", {{"Backup.Include", "C:\\Data\\*.*"},
                       {"Backup.Retention", "7"},
                       {"Backup.Defer_After", "60"}});
  auto loaded = Job("Nightly");
  ASSERT_EQ(loaded->load(false, false), 0);

  std::vector<agentdata__BackupOptions> sets(3);
  for (auto& set : sets) set.soap = &proxy_;
  sets[0].sources = {Source(0, {}, {{"UseRetry", "TRUE"}}), Source(0)};
  // The middle set carries the job's own processing: nothing to override.
  agentdata__JobProcessing same = loaded->processing;
  sets[1].processing = &same;
  agentdata__JobProcessing other = loaded->processing;
  other.retentionId = "30";
  other.destination = "43";
  other.deferAfter = 5;
  sets[2].processing = &other;
  sets[2].sources = {Source(0, {}, {{"RetryDelay", "12 minutes"}, {"NoSuchOption", "secret"}})};

  std::string files;
  ASSERT_EQ(Job("Nightly")->saveParameters(sets, files), 0);
  EXPECT_EQ(files, "Nightly_00000001.vpb,Nightly_00000002.vpb,Nightly_00000003.vpb");
  EXPECT_EQ(sets[0].sources.size(), 0u) << "the caller's list is sorted in place";

  for (int key : {kBackupDestination, kBackupRetention, kBackupDeferAfter, kBackupSkipUnchanged,
                  kBackupDeltaProcessing})
    EXPECT_FALSE(HasStoredKey(path("Nightly_00000001.vpb"), key)) << key;
  EXPECT_EQ(Value("Nightly_00000001.vpb", kBackupUseRetry), "False");
  EXPECT_EQ(Value("Nightly_00000001.vpb", kBackupRetryDelay), "0");

  EXPECT_EQ(Value("Nightly_00000002.vpb", kBackupDestination), "Server3:");
  EXPECT_EQ(Value("Nightly_00000002.vpb", kBackupRetention), "30");
  EXPECT_EQ(Value("Nightly_00000002.vpb", kBackupDeferAfter), "5");
  EXPECT_EQ(Value("Nightly_00000002.vpb", kBackupRetryDelay), "12");
  EXPECT_EQ(Value("Nightly_00000003.vpb", kBackupUseRetry), "True");
}

TEST_F(JobParameterFilesTest, BackupDestinationOutsideEveryVaultSlotIsRefused) {
  WriteJob("Nightly", {{"Backup.Include", "C:\\Data\\*.*"}});
  std::vector<agentdata__BackupOptions> sets(1);
  agentdata__JobProcessing processing;
  processing.destination = "D:\\Backups";
  sets[0].processing = &processing;
  std::string files = "untouched";
  EXPECT_EQ(StatusOf([&] { Job("Nightly")->saveParameters(sets, files); }), -806);
  EXPECT_EQ(files, "untouched");
  EXPECT_FALSE(std::filesystem::exists(path("Nightly_00000001.vpb")));
}

TEST_F(JobParameterFilesTest, MissingJobIsALoadFailure) {
  std::vector<agentdata__BackupOptions> sets(1);
  std::string files;
  try {
    Job("Absent")->saveParameters(sets, files);
    FAIL() << "no job file";
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -610);
    EXPECT_EQ(e.args, std::vector<std::string>{"load"});
  }
}

TEST_F(JobParameterFilesTest,
       RestoreFilesFollowTheSafesetIdsWithSourceDestinationAndOverwriteChoice) {
  WriteJob("Nightly", {{"Backup.Include", "C:\\Data\\*.*"}});
  std::vector<agentdata__RestoreOptions> sets;
  sets.push_back(Restore(9, {Source(0, {"C:\\Data\\a-b\\*.*"})}, 1));
  sets.push_back(Restore(3, {Source(0, {"C:\\Data\\*.*"})}));
  sets.back().destination = "E:\\Restored";

  EXPECT_EQ(SaveRestore("Nightly", sets), "Nightly_00000003.vpr,Nightly_00000009.vpr");
  EXPECT_EQ(testkit::ShellOutput("cd '" + dir_.string() + "' && ls *.vpr"),
            "Nightly_00000003.vpr\nNightly_00000009.vpr");

  EXPECT_EQ(Value("Nightly_00000003.vpr", kRestoreSource), "Server2:00000003");
  EXPECT_EQ(Value("Nightly_00000003.vpr", kRestoreDestination), "E:\\Restored");
  EXPECT_EQ(Value("Nightly_00000003.vpr", kUseOrigDirs), "False");
  EXPECT_FALSE(HasStoredKey(path("Nightly_00000003.vpr"), kRestoreOverwrite)) << "no choice made";
  EXPECT_FALSE(HasStoredKey(path("Nightly_00000003.vpr"), kRenameOverwrite));

  EXPECT_FALSE(HasStoredKey(path("Nightly_00000009.vpr"), kRestoreDestination));
  EXPECT_EQ(Value("Nightly_00000009.vpr", kUseOrigDirs), "True");
  EXPECT_EQ(Value("Nightly_00000009.vpr", kRenameOverwrite), "Overwrite")
      << "PROMPT_OVERWRITE_EXISTING";
  EXPECT_EQ(Value("Nightly_00000009.vpr", kRestoreOverwrite), "False");
  const std::string include = Value("Nightly_00000009.vpr", kRestoreInclude);
  EXPECT_EQ(include.front(), '"') << include;
  EXPECT_NE(include.find("a^2db"), std::string::npos)
      << "selections are caret-escaped: " << include;
}

TEST_F(JobParameterFilesTest, ServerAgentsAlwaysRestoreFromSlotZero) {
  WriteJob("Nightly", {{"Backup.Include", "C:\\Data\\*.*"}});
  info_->agentType = 6;
  std::vector<agentdata__RestoreOptions> sets{Restore(5, {Source(0, {"C:\\Data\\*.*"})})};
  sets[0].source = "\\\\elsewhere\\safesets";
  SaveRestore("Nightly", sets);
  EXPECT_EQ(Value("Nightly_00000005.vpr", kRestoreSource), "Server0:00000005");

  info_->agentType = 1;
  SaveRestore("Nightly", sets);
  EXPECT_EQ(Value("Nightly_00000005.vpr", kRestoreSource), "\\\\elsewhere\\safesets\\00000005.SSI")
      << "a folder that is neither a vault slot nor a device";
}

TEST_F(JobParameterFilesTest, SqlDatabaseNameTravelsInBase64) {
  WriteJob("Sql", {{"Plugins", "SQL_2012"}, {"SQLServer0.Name", "DBHOST"}});
  std::vector<agentdata__RestoreOptions> sets{
      Restore(4, {Source(20, {}, {{"Instance", "INST"}, {"Database", "Sales"}})}, 3)};
  SaveRestore("Sql", sets);
  std::string expected = testkit::ShellOutput("echo -n Sales | base64");
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(Value("Sql_00000004.vpr", kSqlDatabase), expected);
  const std::string server = Value("Sql_00000004.vpr", kSqlServer);
  EXPECT_EQ(server.substr(server.size() - 5), "\\INST");
  EXPECT_EQ(Value("Sql_00000004.vpr", kRestoreDestination), server + "\\Sales");
  EXPECT_EQ(Value("Sql_00000004.vpr", kRenameOverwrite), "Overwrite")
      << "SQL restores always overwrite";
}

TEST_F(JobParameterFilesTest, ExchangeRestoreKeepsExistingItems) {
  WriteJob("Mail", {{"Plugins", "EXCH"},
                    {"Backup.EXCH_Include", "C:\\Exch\\First Storage Group\\Mailbox"},
                    {"Backup.EXCH_Server_Name", "MAIL1"}});
  std::vector<agentdata__RestoreOptions> sets{Restore(2, {Source(7)}, 0)};
  ASSERT_EQ(StatusOf([&] { SaveRestore("Mail", sets); }), 0);
  EXPECT_EQ(Value("Mail_00000002.vpr", kRenameOverwrite), "Existing");
  EXPECT_EQ(Value("Mail_00000002.vpr", kRestoreOverwrite), "True");
}

TEST_F(JobParameterFilesTest, MapiRestoreOfAnotherVaultsJobNeedsAServerName) {
  // The job's slot holds another computer id: the job is not native, and
  // until Exchange browsing exists no MAPI server name is known.
  WriteJob("Mapi", {{"Plugins", "EXCHMAPI"}}, "Server3:");
  std::vector<agentdata__RestoreOptions> sets{Restore(2, {Source(8)}, 3)};
  EXPECT_EQ(StatusOf([&] { SaveRestore("Mapi", sets); }), -1);
}

TEST_F(JobParameterFilesTest, VsphereValuesThatWouldSplitTheDestinationAreRefused) {
  WriteJob("Sphere", {{"Plugins", "VSPHERE"}});
  auto restore = [&](const std::string& datastore) {
    std::vector<agentdata__RestoreOptions> sets{
        Restore(6, {Source(19, {},
                           {{"vSphere_RestoreToDatastore", datastore},
                            {"vSphere_RestoreToDatastoreFolder", "vms"}})})};
    return StatusOf([&] { SaveRestore("Sphere", sets); });
  };
  EXPECT_EQ(restore("ds1"), 0);
  EXPECT_EQ(Value("Sphere_00000006.vpr", kRestoreDestination), "datastore=ds1&folder=vms");
  EXPECT_EQ(Value("Sphere_00000006.vpr", kUseOrigDirs), "False");
  EXPECT_EQ(restore("ds1&host=other"), -612);
  EXPECT_EQ(restore("ds=1"), -612);
}

TEST_F(JobParameterFilesTest, RestoreCustomInformationGivesMountOptions) {
  WriteJob("Nightly", {{"Backup.Include", "C:\\Data\\*.*"}});
  std::vector<agentdata__RestoreOptions> sets{Restore(8, {Source(0, {"C:\\Data\\*.*"})})};
  sets[0].customInfo.emplace_back(
      &proxy_, PairListXmlText({{"mounttimeout", "30s"}, {"SharePassword", "pw"}}));
  agentdata__NamedList list;
  list.soap_default(&proxy_);
  list.field = "iSCSIInitiatorsList";
  list.values = {"10.0.0.1", "10.0.0.2"};
  std::ostringstream xml;
  ASSERT_TRUE(WriteXmlDocument(list, xml, "NamedList", kXmlDocumentMbMode));
  sets[0].customInfo.emplace_back(1, xml.str());
  SaveRestore("Nightly", sets);
  EXPECT_EQ(Value("Nightly_00000008.vpr", kMountTimeout), "30");
  EXPECT_EQ(Value("Nightly_00000008.vpr", kIscsiHosts), "10.0.0.1,10.0.0.2");
  const std::string stored = Value("Nightly_00000008.vpr", kMountSharePassword);
  EXPECT_FALSE(stored.empty());
  EXPECT_NE(stored, "pw") << "stored encrypted";

  sets[0].customInfo.emplace_back(&proxy_, "not a pair list");
  EXPECT_EQ(StatusOf([&] { SaveRestore("Nightly", sets); }), -612);
}

TEST_F(JobParameterFilesTest, RestoreSetWithoutDataSourcesIsRefused) {
  WriteJob("Nightly", {{"Backup.Include", "C:\\Data\\*.*"}});
  std::vector<agentdata__RestoreOptions> sets{Restore(1, {})};
  EXPECT_EQ(StatusOf([&] { SaveRestore("Nightly", sets); }), -612);
}

}  // namespace vorm::job_parameter_files_test
