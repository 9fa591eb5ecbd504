#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/job_parameters.h"
#include "agent/config/job_sources_load.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/xml_document.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::job_loading_test {

using config_testing::JobKeys;
using config_testing::StatusOf;

constexpr char kTaskId[] = "6f1c2a1e-0000-4000-8000-00000000abcd";
constexpr char kNullId[] = "00000000-0000-0000-0000-000000000000";

class JobLoadingTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string());
    vorn::SetupNotificationContext(&proxy_);
    installApplicationAwarenessOperations();
    config_testing::WriteGlobalFile(path("Global.wyvc"),
                                    "Server2 {\n  COMPUTER_ID = 42\n  Computername = HOST42\n}\n");
  }
  void Write(const std::string& name, JobKeys keys, bool withIdentity = true) {
    if (withIdentity) {
      keys.insert(keys.begin(), {"TASK_COMPUTER_ID", "42"});
      keys.insert(keys.begin(), {"TASK_ID", kTaskId});
    }
    config_testing::WriteJobFile(path(name + ".wyvc"), keys);
  }
  std::unique_ptr<agentdata__JobConfig> Job() {
    auto job = std::make_unique<agentdata__JobConfig>();
    job->soap = &proxy_;
    job->agentInfo = info_.get();
    return job;
  }
  std::unique_ptr<agentdata__JobConfig> Load(const std::string& name, bool withPasswords = false) {
    auto job = Job();
    job->name = name;
    job->load(false, withPasswords);
    return job;
  }
  std::string Xml(agentdata__JobConfig& job) {
    std::ostringstream text;
    EXPECT_TRUE(WriteXmlDocument(job, text, "agentdata:JobConfig", kXmlDocumentMbMode));
    return text.str();
  }
  static PairTexts Pairs(const std::vector<agentdata__CustomObject>& objects) {
    PairTexts pairs;
    if (!objects.empty()) PairListFromXmlText(objects.front().xmlObject, pairs);
    return pairs;
  }
  static std::vector<std::string> Starts(const std::vector<agentdata__ObjectSelector>& list) {
    std::vector<std::string> starts;
    for (const agentdata__ObjectSelector& selector : list) starts.push_back(selector.startLocation);
    return starts;
  }

  pelmar_notificationProxy proxy_;
  std::unique_ptr<AgentInfo> info_;
};

TEST_F(JobLoadingTest, KeyTableFillsTheDocument) {
  Write("Nightly", {{"Description", "Every night"},
                    {"Backup.Destination", "Server2:"},
                    {"TASK_VAULT_ID", "VAULT-GUID"},
                    {"Backup.Include", "C:\\Data\\*.*"},
                    {"Backup.Filename_Encoding", "UTF8"},
                    {"Backup.Use_Filter_File", "music.flt, video.flt"},
                    {"Backup.Compression", "Better"},
                    {"Backup.Retention", "7"},
                    {"Backup.Delta_Block_Size", "4096"},
                    {"Backup.Defer_After", "60"},
                    {"Backup.Delta_Processing", "yes"},
                    {"Backup.Skip_Unchanged", "TRUE"},
                    {"Backup.Allow_Writers", "1"},
                    {"Backup.Local_Catalog", "no"},
                    {"Backup.Enc_Type", "AES256"},
                    {"Enc_Password", "secret-pw"},
                    {"Enc_Password_Hint", "the usual"},
                    {"Log.Log_To_File", "True"},
                    {"Log.Detail", "Files"},
                    {"Log.Format", "Full"},
                    {"Backup.Max_Log_Copies", "5"},
                    {"Tape.Ignore_Label", "True"},
                    {"Tape.Label", "MONDAY"},
                    {"Tape.Unload", "True"},
                    {"Backup.Thread_Model", "Combined"},
                    {"Enable_BandwidthThrottling", "False"}});
  auto job = Load("Nightly");
  EXPECT_EQ(job->description, "Every night");
  EXPECT_EQ(job->jobId, std::string("Nightly:") + kTaskId);
  EXPECT_TRUE(job->nativeJob);
  EXPECT_EQ(job->typeCode, 0);
  EXPECT_EQ(job->computerName, "HOST42");
  EXPECT_EQ(job->vaultComputerId, "42");
  EXPECT_EQ(job->local.vaultGuid, "VAULT-GUID");
  EXPECT_EQ(job->local.jobGuid, kTaskId);
  EXPECT_EQ(job->local.buildVersion, "8.60.8791");
  EXPECT_EQ(job->processing.destination, "42") << "a vault slot becomes the computer id";
  EXPECT_EQ(job->commonFilters, (std::vector<std::string>{"music", "video"}));
  EXPECT_FALSE(job->allCommonFilters);
  EXPECT_EQ(job->processing.compressionLevelCode, 6);
  EXPECT_EQ(job->processing.retentionId, "7");
  EXPECT_EQ(job->processing.deltaBlockSize, 4096);
  EXPECT_EQ(job->processing.deferAfter, 60);
  EXPECT_TRUE(job->processing.deltaProcessing);
  EXPECT_TRUE(job->processing.quickFileScan);
  EXPECT_TRUE(job->processing.backupOpenFiles);
  EXPECT_FALSE(job->processing.createLocalCatalog);
  EXPECT_EQ(job->encryption.methodCode, 1);
  EXPECT_EQ(job->encryption.password, "");
  EXPECT_EQ(Pairs(job->encryption.customInfo),
            (PairTexts{{"EncryptionPasswordHint", "the usual"}}));
  EXPECT_TRUE(job->log.createLog);
  EXPECT_EQ(job->log.levelCode, 1);
  EXPECT_EQ(job->log.formatCode, 1);
  EXPECT_EQ(job->log.maxLogCopies, 5);
  EXPECT_FALSE(job->log.purgeExpiredOnly);
  EXPECT_TRUE(job->tape.ignoreLabel);
  EXPECT_EQ(job->tape.tapeLabel, "") << "an ignored label is not shown";
  EXPECT_TRUE(job->tape.unloadAfterCompletion);
  EXPECT_EQ(job->scheduleLoadedCode, 2);
  EXPECT_EQ(Pairs(job->customInfo), (PairTexts{{"EnableBandwidthThrottling", "false"},
                                               {"BackupThreadModel", "Combined"},
                                               {"RestoreThreadModel", "Default"},
                                               {"SupportLegacyCompression", "false"}}));
  ASSERT_EQ(job->sources.size(), 1u);
  EXPECT_EQ(Starts(job->sources[0].include), (std::vector<std::string>{"C:\\Data\\"}));
  EXPECT_EQ(job->m_signature.size(), 40u);
}

TEST_F(JobLoadingTest, AbsentKeysGiveTheirDefaults) {
  Write("Bare", {{"Backup.Use_Filter_File", "a.flt, *"}});
  auto job = Load("Bare");
  EXPECT_EQ(job->processing.compressionLevelCode, 0) << "none stored is FASTER";
  EXPECT_TRUE(job->log.purgeExpiredOnly);
  EXPECT_FALSE(job->log.createLog);
  EXPECT_TRUE(job->allCommonFilters);
  EXPECT_TRUE(job->commonFilters.empty());
  EXPECT_EQ(Pairs(job->customInfo), (PairTexts{{"EnableBandwidthThrottling", "true"},
                                               {"BackupThreadModel", "Default"},
                                               {"RestoreThreadModel", "Default"},
                                               {"SupportLegacyCompression", "false"}}));
}

TEST_F(JobLoadingTest, IdentityChecks) {
  Write("Nightly", {});
  Write("Broken", {{"TASK_ID", kNullId}}, false);
  std::ofstream(path("Garbled.wyvc"), std::ios::binary) << "this is { not a job\r\n";
  const std::string good = std::string("Nightly:") + kTaskId;
  const struct {
    const char* name;
    std::string jobId;
    int status;
  } cases[] = {
      {"", "", -603},
      {"Missing", "", -602},
      {"../Nightly", "", -602},
      {"Glo*", "", -602},
      {"Garbled", "", -610},
      {"", "Nightly:0000", -601},
      {"", "Broken:" + std::string(kNullId), -601},
      {"", "Broken", 0},
      {"", good, 0},
      {"Broken", "", 0},
  };
  for (const auto& c : cases) {
    auto job = Job();
    job->name = c.name;
    job->jobId = c.jobId;
    EXPECT_EQ(StatusOf([&] { job->load(false, false); }), c.status) << c.name << " " << c.jobId;
  }
  auto broken = Job();
  broken->load("Broken");
  EXPECT_EQ(broken->typeCode, 22);
  EXPECT_EQ(broken->jobId, "") << "a bad job has no id";

  auto mismatch = Job();
  try {
    mismatch->loadByJobId("Nightly:0000", false, false);
    FAIL();
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.args, (std::vector<std::string>{"Nightly:0000", good}));
  }
}

TEST_F(JobLoadingTest, PasswordsOnlyWhenAskedFor) {
  Write("Share", {{"NetShare.Username", "shareuser"},
                  {"NetShare.Password", "share-pw"},
                  {"RunAs.Username", "runner"},
                  {"RunAs.Password", "run-pw"},
                  {"Enc_Password", "enc-pw"},
                  {"Backup.Include", "\\\\filer\\data\\*.*"}});
  for (bool withPasswords : {false, true}) {
    auto job = Load("Share", withPasswords);
    EXPECT_EQ(job->encryption.password, withPasswords ? "enc-pw" : "");
    ASSERT_EQ(job->sources.size(), 1u);
    const auto& credentials = job->sources[0].credentials;
    ASSERT_EQ(credentials.size(), 2u);
    EXPECT_EQ(credentials[0].consumerCode, 3) << "network share first";
    EXPECT_EQ(credentials[0].username, "shareuser");
    EXPECT_EQ(credentials[0].password, withPasswords ? "share-pw" : "");
    EXPECT_EQ(credentials[1].consumerCode, 0);
    EXPECT_EQ(credentials[1].password, withPasswords ? "run-pw" : "");
    const std::string xml = Xml(*job);
    if (!withPasswords) {
      EXPECT_EQ(xml.find("-pw"), std::string::npos) << xml;
    }
  }
}

TEST_F(JobLoadingTest, ExchangeBackupTypeReadsAsTheConsoleNames) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {{"incr", "INCREMENTAL"}, {"Full", "FULL"}};
  for (const auto& c : cases) {
    Write("Mail", {{"Plugins", "EXCH"},
                   {"Backup.EXCH_Include", "C:\\Exch\\First Storage Group\\Mailbox"},
                   {"Backup.EXCH_Server_Name", "MAIL1"},
                   {"Backup.EXCH_Backup_Type", c.stored}});
    auto job = Load("Mail");
    ASSERT_FALSE(job->sources.empty());
    const auto& parameters = job->sources.back().parameters;
    std::string value = "(none)";
    for (const auto& pair : parameters)
      if (pair.field == "BackupType") value = pair.value;
    EXPECT_EQ(value, c.shown) << c.stored;
  }
}

TEST_F(JobLoadingTest, AnsiPathsBecomeUtf8) {
  const std::string expected =
      testkit::ShellOutput("printf '\\351' | iconv -f CP1252 -t UTF-8 | xxd -p");
  for (const char* encoding : {"", "ANSI", "UTF8"}) {
    JobKeys keys = {{"Backup.Include", "C:\\Caf\xe9\\*.*"}};
    if (*encoding != '\0') keys.push_back({"Backup.Filename_Encoding", encoding});
    Write("Cafe", keys);
    auto job = Load("Cafe");
    ASSERT_EQ(job->sources.size(), 1u);
    const std::string start = job->sources[0].include.at(0).startLocation;
    if (std::string(encoding) == "UTF8") {
      EXPECT_EQ(start, "C:\\Caf\xe9\\");
    } else {
      std::string hex;
      char buffer[3];
      snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(start[6]));
      hex += buffer;
      snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(start[7]));
      hex += buffer;
      EXPECT_EQ(hex, expected) << encoding;
      EXPECT_EQ(job->processing.nameEncodingCode, 1);
    }
  }
}

TEST_F(JobLoadingTest, ExtraSourcesComeBeforeTheMainSource) {
  Write("Server", {{"Backup.Include", "$RSM$, C:\\Data^2c old\\*.*, $EVTL$, $TS$"},
                   {"Backup.Support_BMR_Recovery", "True"},
                   {"Backup.System_State", "True"},
                   {"Backup.Filename_Encoding", "UTF8"}});
  auto job = Load("Server");
  std::vector<int> codes;
  for (const auto& source : job->sources) codes.push_back(source.dataSourceCode);
  EXPECT_EQ(codes, (std::vector<int>{4, 5, 6, 15, 0}));
  EXPECT_EQ(Starts(job->sources.back().include), (std::vector<std::string>{"C:\\Data, old\\"}))
      << "escapes decoded, special entries gone";
}

TEST_F(JobLoadingTest, NetworkSharesGroupByShare) {
  Write("Shares", {{"Backup.Include", "\\\\Filer\\Data\\a\\*.*, \\\\FILER\\DATA\\b\\*.*"},
                   {"Backup.Exclude", "\\\\other\\tmp\\*.*"},
                   {"Backup.Filename_Encoding", "UTF8"}});
  auto job = Load("Shares");
  ASSERT_EQ(job->sources.size(), 2u);
  EXPECT_EQ(job->sources[0].dataSourceCode, 1);
  EXPECT_EQ(job->sources[0].topLevelContainer.displayName, "\\\\Filer\\Data");
  EXPECT_EQ(job->sources[0].topLevelContainer.name, "\\\\Filer\\Data\\");
  EXPECT_EQ(Starts(job->sources[0].include),
            (std::vector<std::string>{"\\\\Filer\\Data\\a\\", "\\\\FILER\\DATA\\b\\"}));
  EXPECT_TRUE(job->sources[0].exclude.empty());
  EXPECT_EQ(job->sources[1].topLevelContainer.displayName, "\\\\other\\tmp");
  EXPECT_TRUE(job->sources[1].include.empty());
  EXPECT_EQ(Starts(job->sources[1].exclude), (std::vector<std::string>{"\\\\other\\tmp\\"}));
}

TEST_F(JobLoadingTest, PlugInSources) {
  Write("Sql",
        {{"Plugins", "SQLSERVER_70"}, {"SQLServerBackup.Include", "$SQLSERVER$:\\$DEF$\\master"}});
  auto sql = Load("Sql");
  ASSERT_EQ(sql->sources.size(), 1u);
  EXPECT_EQ(sql->sources[0].dataSourceCode, 9);
  EXPECT_EQ(sql->sources[0].topLevelContainer.typeCode, 10);
  EXPECT_EQ(sql->sources[0].topLevelContainer.displayName, "$DEF$");
  EXPECT_TRUE(sql->sources[0].topLevelContainer.localize);

  Write("Sql2012", {{"Plugins", "SQL_2012"}, {"SQLServer0.Name", "DBHOST"}});
  auto sql2012 = Load("Sql2012");
  ASSERT_EQ(sql2012->sources.size(), 1u);
  EXPECT_EQ(sql2012->sources[0].topLevelContainer.displayName, "MSSQLSERVER");
  EXPECT_TRUE(sql2012->sources[0].topLevelContainer.localize);

  Write("Image", {{"Plugins", "VOLUMEIMAGE"},
                  {"Backup.Include", "C:"},
                  {"Backup.Exclude", "D:"},
                  {"VolumeImageBackup.SQLServer_Awareness", "True"}});
  auto image = Load("Image");
  ASSERT_EQ(image->sources.size(), 1u);
  EXPECT_EQ(image->sources[0].topLevelContainer.name, "VOLUMEIMAGE");
  EXPECT_EQ(image->sources[0].topLevelContainer.typeCode, 62);
  EXPECT_TRUE(image->sources[0].exclude.empty());
  const PairTexts options = Pairs(image->customInfo);
  ASSERT_FALSE(options.empty());
  EXPECT_EQ(options.front(),
            (std::pair<std::string, std::string>{"ENABLE_SQL_SERVER_AWARENESS", "true"}));

  Write("Sphere", {{"Plugins", "VSPHERE"},
                   {"Backup.Include", "/Datacenter/vm/./vm-42;dm0x"},
                   {"vSphere.Enable_Application_Awareness", "True"}});
  auto sphere = Load("Sphere");
  EXPECT_EQ(Pairs(sphere->customInfo).front(),
            (std::pair<std::string, std::string>{"EnableApplicationAwareness", "true"}));

  // A job of these plug-ins without a selection cannot be shown.
  Write("EmptySql", {{"Plugins", "SQLSERVER_70"}});
  Write("EmptyMail", {{"Plugins", "EXCH"}});
  for (const char* name : {"EmptySql", "EmptyMail"}) {
    auto job = Job();
    job->name = name;
    EXPECT_EQ(StatusOf([&] { job->load(false, false); }), -610) << name;
  }
}

TEST_F(JobLoadingTest, JobTypeOfAStoredJob) {
  const struct {
    JobKeys keys;
    int type;
  } cases[] = {
      {{}, 0},
      {{{"Backup.Include", "C:\\a, \\\\srv\\share\\b"}}, 1},
      {{{"Backup.Include", "C:\\a,\\\\srv\\share\\b"}}, 1},
      {{{"NetShare.Username", "u"}}, 1},
      {{{"Backup.Mapped_Drive", "True"}, {"NetShare.Username", "u"}}, 21},
      {{{"Plugins", "VSPHERE"}}, 14},
  };
  for (const auto& c : cases) {
    VTaskData data;
    ASSERT_TRUE(data.Deserialize(config_testing::JobFileText(c.keys), 0));
    EXPECT_EQ(agentdata__JobConfig::jobTypeOf(data), c.type);
  }
}

TEST_F(JobLoadingTest, JobListSkipsTheGlobalFileAndBrokenJobs) {
  std::filesystem::rename(path("Global.wyvc"), path("GLOBAL.WYVC"));
  Write("Nightly", {{"Backup.Destination", "Server2:"}});
  Write("Other", {{"TASK_COMPUTER_ID", "420"}}, false);
  std::ofstream(path("Broken.wyvc"), std::ios::binary) << "this is { not a job\r\n";
  // Nor is a link to nothing or a folder named like a job file.
  std::filesystem::create_symlink(path("Missing"), path("Gone.wyvc"));
  std::filesystem::create_directory(path("Folder.wyvc"));
  std::vector<agentdata__JobInfo> jobs;
  EXPECT_EQ(info_->listJobs("", jobs, &proxy_), 0);
  std::vector<std::string> names;
  for (const auto& job : jobs) names.push_back(job.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Nightly", "Other"}));

  EXPECT_EQ(info_->listJobs("42", jobs, &proxy_), 0);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "Nightly");
  EXPECT_EQ(jobs[0].jobId, std::string("Nightly:") + kTaskId);
  EXPECT_EQ(info_->listJobs("4", jobs, &proxy_), 0);
  EXPECT_TRUE(jobs.empty()) << "the filter matches exactly";
}

TEST_F(JobLoadingTest, CatalogSearchFindsJobsInAnyCase) {
  Write("Share", {{"Backup.Include", "\\\\srv\\share\\*.*"}});
  Write("Local", {{"Backup.Include", "C:\\*.*"}});
  agentdata__catalogSearchRequest request;
  request.soap = &proxy_;
  std::vector<std::string> ids;
  EXPECT_TRUE(request.loadJobInfos(info_.get(), ids));
  EXPECT_EQ(ids, (std::vector<std::string>{std::string("Share:") + kTaskId}));
  std::string lower = std::string("share:") + kTaskId;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const agentdata__JobInfo* found = request.findJobInfo(lower);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Share");
  EXPECT_EQ(request.findJobInfo("Share"), nullptr);
}

// Job files of each kind loaded and written out, against documents checked
// by hand from the key table. OSTRAVEL_WRITE_GOLDEN=1 rewrites them.
TEST_F(JobLoadingTest, GoldenDocuments) {
  const struct {
    const char* name;
    JobKeys keys;
  } cases[] = {
      {"LocalFile",
       {{"Description", "Documents"},
        {"Backup.Destination", "Server2:"},
        {"Backup.Include", "C:\\Users\\*.*, C:\\Data^2c 2024\\*.*"},
        {"Backup.Exclude", "C:\\Users\\Temp\\*.*"},
        {"Backup.Compression", "Normal"},
        {"Backup.Enc_Type", "AES256"},
        {"Enc_Password", "never-shown"},
        {"Log.Detail", "Summary"},
        {"Log.Format", "Brief"}}},
      {"Unc",
       {{"Backup.Include", "\\\\Filer\\Data\\a\\*.*, \\\\FILER\\DATA\\b\\*.*"},
        {"Backup.Exclude", "\\\\other\\tmp\\*.*"},
        {"NetShare.Username", "backup"},
        {"NetShare.Password", "never-shown"},
        {"NetShare.Domain", "ACME"},
        {"Backup.Filename_Encoding", "UTF8"}}},
      {"SqlServer",
       {{"Plugins", "SQLSERVER_70"},
        {"SQLServerBackup.Include", "$SQLSERVER$:\\$DEF$\\master"},
        {"SQLServerBackup.Type", "Differential"},
        {"SQLServer0.UserID", "sa"},
        {"SQLServer0.Password", "never-shown"}}},
      {"Sql2012", {{"Plugins", "SQL_2012"}, {"SQLServer0.Name", "DBHOST"}}},
      {"Exch",
       {{"Plugins", "EXCH"},
        {"Backup.EXCH_Include", "C:\\Exch\\First Storage Group\\Mailbox"},
        {"Backup.EXCH_Server_Name", "MAIL1"},
        {"Backup.EXCH_Backup_Type", "Incr"}}},
      {"VSphere",
       {{"Plugins", "VSPHERE"},
        {"Backup.Include", "/Datacenter/vm/./vm-42;dm0x"},
        {"vSphere.Enable_Application_Awareness", "True"}}},
      {"VolumeImage",
       {{"Plugins", "VOLUMEIMAGE"},
        {"Backup.Include", "C:"},
        {"VolumeImageBackup.SQLServer_Awareness", "False"}}},
  };
  const std::string folder = OSTRAVEL_SOURCE_DIR "/src/agent/config/tests/golden/";
  const bool rewrite = std::getenv("OSTRAVEL_WRITE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    Write(c.name, c.keys);
    auto job = Load(c.name);
    const std::string actual = Xml(*job);
    const std::string file = folder + "job_" + c.name + ".xml";
    if (rewrite) std::ofstream(file, std::ios::binary) << actual;
    std::ifstream stream(file, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(testkit::XmlDifference(expected, actual), "") << c.name;
    EXPECT_EQ(actual.find("never-shown"), std::string::npos) << c.name;
  }
}

// The schedule comes with the job when asked for; one bad line costs only
// itself, so saving the job back keeps its real entries.
TEST_F(JobLoadingTest, ScheduleEntriesComeWithTheJob) {
  Write("Nightly", {});
  auto missing = Job();
  missing->name = "Nightly";
  EXPECT_EQ(missing->load(true, false), 761);
  EXPECT_EQ(missing->scheduleLoadedCode, 0);
  EXPECT_TRUE(missing->schedule.empty());

  const std::string options =
      " /deferafter=0 /delta=false /quickscan=false /compression=NORMAL /type=FULL\r\n";
  std::ofstream(path("Schedule.cfg"), std::ios::binary)
      << "# schedule\r\n"
      << "30/19/*/*/1-5 Wyv backup Nightly" << options << "x Wyv backup Nightly /deferafter=0\r\n"
      << "0/3/*/*/6 Wyv backup Nightly" << options << "0/4/*/*/* Wyv backup Other" << options;
  auto job = Job();
  job->name = "Nightly";
  EXPECT_EQ(job->load(true, false), 762);
  EXPECT_EQ(job->scheduleLoadedCode, 0);
  EXPECT_EQ(job->schedule.size(), 2u) << "the good lines stay with the job";
  EXPECT_EQ(job->m_scheduleSignature.size(), 40u);
}

}  // namespace vorm::job_loading_test
