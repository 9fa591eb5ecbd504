#include "agent/config/job_saving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/job_parameters.h"
#include "agent/config/job_registration.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/vault_settings.h"
#include "agent/config/xml_document.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/task_data.h"
#include "management/schema/job_config_operations.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::job_saving_test {

using config_testing::JobKeys;
using config_testing::StatusOf;
using testkit::ShellOutput;
using testkit::XmlDifference;

constexpr char kTaskId[] = "6f1c2a1e-0000-4000-8000-00000000abcd";
constexpr int kInclude = 1003;
constexpr int kDestination = 1001;

class JobSavingTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string());
    vorn::SetupNotificationContext(&proxy_);
    installApplicationAwarenessOperations();
    config_testing::WriteGlobalFile(
        path("Global.wyvc"),
        "Server2 {\n  COMPUTER_ID = 42\n  Computername = HOST42\n  Net_Address = 10.9.9.9\n}\n");
  }
  void TearDown() override {
    installBackupDeviceLister(nullptr);
    TempFolderTest::TearDown();
  }
  void Write(const std::string& name, JobKeys keys) {
    keys.insert(keys.begin(), {"TASK_COMPUTER_ID", "42"});
    keys.insert(keys.begin(), {"TASK_ID", kTaskId});
    config_testing::WriteJobFile(path(name + ".wyvc"), keys);
  }
  std::unique_ptr<agentdata__JobConfig> Job() {
    auto job = std::make_unique<agentdata__JobConfig>();
    job->soap = &proxy_;
    job->agentInfo = info_.get();
    return job;
  }
  std::unique_ptr<agentdata__JobConfig> Load(const std::string& name) {
    auto job = Job();
    job->name = name;
    job->load(true, false);
    return job;
  }
  // A new file job of one local source with the given include paths.
  std::unique_ptr<agentdata__JobConfig> NewJob(const std::string& name, int32_t dataSource,
                                               const std::vector<std::string>& includes) {
    auto job = Job();
    job->name = name;
    job->typeCode = 0;
    job->vaultComputerId = "42";
    agentdata__JobSource source;
    source.soap_default(&proxy_);
    source.dataSourceCode = dataSource;
    source.addIncludes(includes);
    job->sources.push_back(source);
    return job;
  }
  std::string Xml(agentdata__JobConfig& job) {
    std::ostringstream text;
    EXPECT_TRUE(WriteXmlDocument(job, text, "agentdata:JobConfig", kXmlDocumentMbMode));
    return text.str();
  }
  std::string FileText(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Sha1(const std::string& name) {
    return ShellOutput("sha1sum '" + path(name) + "' | cut -c1-40");
  }

  pelmar_notificationProxy proxy_;
  std::unique_ptr<AgentInfo> info_;
};

TEST_F(JobSavingTest, AnUpdateWithItsSignatureReloadsAsTheSameDocument) {
  Write("Nightly", {{"Description", "Every night"},
                    {"Backup.Destination", "Server2:"},
                    {"TASK_VAULT_ID", "VAULT-GUID"},
                    {"Backup.Include", "\"C:\\Data\\*.*\", \"D:\\Pro^2dJects\\\""},
                    {"Backup.Exclude", "\"C:\\Data\\tmp\\\""},
                    {"Backup.Filename_Encoding", "UTF8"},
                    {"Backup.Use_Filter_File", "\"music.flt\", \"video.flt\""},
                    {"Backup.Compression", "Better"},
                    {"Backup.Retention", "7"},
                    {"Backup.Delta_Block_Size", "4096"},
                    {"Backup.Enc_Type", "AES256"},
                    {"Enc_Password_Hint", "the usual"},
                    {"Log.Log_To_File", "True"},
                    {"Log.Detail", "Files"},
                    {"Log.Format", "Full"},
                    {"Backup.Max_Log_Copies", "5"},
                    {"Tape.Label", "MONDAY"}});
  auto job = Load("Nightly");
  ASSERT_EQ(job->save(true, false), 0);
  auto reloaded = Load("Nightly");
  EXPECT_EQ(XmlDifference(Xml(*job), Xml(*reloaded)), "");
  // Only the signatures moved: the file was rewritten with its header.
  EXPECT_EQ(reloaded->processing.deltaBlockSize, 4096) << "an update keeps its block size";
  EXPECT_EQ(reloaded->jobId, std::string("Nightly:") + kTaskId);
  EXPECT_EQ(reloaded->local.vaultGuid, "VAULT-GUID");
  const std::string text = FileText("Nightly.wyvc");
  EXPECT_EQ(text.rfind("// 'Nightly' generated by Pelmar 8.60.8791\r\n// Last modified: ", 0), 0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find("// ** Do NOT manually edit this file. ***\r\n\r\n"), std::string::npos);
  EXPECT_EQ(config_testing::StoredValue(path("Nightly.wyvc"), kInclude),
            "\"C:\\Data\\*.*\", \"D:\\Pro^2dJects\\\"");

  // A second save with the signature it answered is accepted as well.
  EXPECT_EQ(job->save(true, false), 0);
}

// A saved include list keeps the kind the job was loaded as: a long-path
// prefix before a name with a colon past its drive stays on the path.
TEST_F(JobSavingTest, AnIncludeKeepsItsKindAndPathThroughASave) {
  const struct {
    const char* include;
    int32_t type;
  } cases[] = {
      {"\\\\?\\ab:\\x\\", 1},
      {"\\\\?\\C:\\x\\", 1},
      {"\\\\filer\\share\\a:b\\", 1},
      {"C:\\a:b\\", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.include);
    Write("Files", {{"Backup.Destination", "Server2:"}, {"Backup.Include", c.include}});
    auto job = Load("Files");
    ASSERT_EQ(job->typeCode, c.type);
    ASSERT_EQ(job->save(true, false), 0);
    auto reloaded = Load("Files");
    EXPECT_EQ(reloaded->typeCode, c.type);
    EXPECT_EQ(config_testing::StoredValue(path("Files.wyvc"), kInclude),
              std::string("\"") + c.include + "\"");
    ASSERT_EQ(reloaded->sources.size(), 1u);
    EXPECT_EQ(agentdata__ObjectSelector::to_selectors(reloaded->sources[0].include, c.type),
              std::vector<std::string>{c.include});
  }
}

TEST_F(JobSavingTest, AStaleSignatureIsRefusedAndLeavesTheFile) {
  Write("Nightly", {{"Backup.Destination", "Server2:"}, {"Backup.Include", "C:\\Data\\"}});
  auto first = Load("Nightly");
  auto second = Load("Nightly");
  second->description = "changed by another console";
  ASSERT_EQ(second->save(true, false), 0);
  const std::string sum = Sha1("Nightly.wyvc");
  ASSERT_EQ(sum.size(), 40u) << sum;
  first->description = "stale";
  EXPECT_EQ(StatusOf([&] { first->save(true, false); }), -5);
  EXPECT_EQ(Sha1("Nightly.wyvc"), sum);
}

TEST_F(JobSavingTest, SelectionsAreEscapedUnlessAPlugInKeepsThem) {
  const struct {
    const char* name;
    int32_t dataSource;
    std::string include;
    std::string stored;
  } cases[] = {
      {"Files", 0, "C:\\My-Data\\", "\"C:\\My^2dData\\\""},
      {"Sql", 20, "$SQL2012$:\\Instance=TVNTUUxTRVJWRVI=\\Database=U2FsZXMtMjAyNA==",
       "\"$SQL2012$:\\Sales-2024\\.\\*.*\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = NewJob(c.name, c.dataSource, {c.include});
    // The registration sees the first write, with the null identifiers.
    std::string stored;
    installJobConfigOperations(JobConfigOperations{
        [&](agentdata__JobConfig&, agentdata__VaultSettings&, VTaskData& data) {
          stored = config_testing::StoredValue(path(std::string(c.name) + ".wyvc"), kInclude);
          data.SetValue(212, "TASK-1");
          return agentdata__Result();
        },
        nullptr, nullptr});
    EXPECT_EQ(job->save(false, true), 0);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(config_testing::StoredValue(path(std::string(c.name) + ".wyvc"), kInclude), c.stored);
  }
  installJobConfigOperations(JobConfigOperations{});
}

TEST_F(JobSavingTest, ANewJobIsRefusedBeforeAnythingIsWritten) {
  Write("Nightly", {{"Backup.Destination", "Server2:"}, {"Backup.Include", "C:\\Data\\"}});
  const std::string sum = Sha1("Nightly.wyvc");
  const struct {
    const char* name;
    int status;
  } cases[] = {{"Nightly", -614}, {"../Nightly2", -6}, {"Global", -6}, {"a*b", -6}};
  for (const auto& c : cases) {
    auto job = NewJob(c.name, 0, {"C:\\Data\\"});
    EXPECT_EQ(StatusOf([&] { job->save(false, true); }), c.status) << c.name;
  }
  EXPECT_EQ(Sha1("Nightly.wyvc"), sum);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Global.wyvc", "Nightly.wyvc"}));
}

TEST_F(JobSavingTest, ADestinationIsAVaultSlotOrAKnownDevice) {
  Write("Nightly", {{"Backup.Destination", "Server2:"}, {"Backup.Include", "C:\\Data\\"}});
  auto job = Load("Nightly");
  job->processing.destination = "Tape-1";
  EXPECT_EQ(StatusOf([&] { job->save(false, false); }), -806) << "no devices until browsing";
  EXPECT_EQ(config_testing::StoredValue(path("Nightly.wyvc"), kDestination), "Server2:");

  installBackupDeviceLister([](const AgentInfo&, const std::vector<int>& kinds) {
    EXPECT_EQ(kinds, (std::vector<int>{4, 5}));
    return std::vector<std::string>{"TAPE-1"};
  });
  auto again = Load("Nightly");
  again->processing.destination = "tape-1";
  EXPECT_EQ(again->save(false, false), 0);
  EXPECT_EQ(config_testing::StoredValue(path("Nightly.wyvc"), kDestination), "TAPE-1");

  // No vault slot for the job's vault: the lookup's status, nothing written.
  auto lost = Load("Nightly");
  lost->vaultComputerId = "77";
  EXPECT_EQ(lost->save(false, false), -806);
  EXPECT_EQ(caretEscapedCopy("a-b/c,d\"e#f^g\x01"), "a^2db^2fc^2cd^22e^23f^5eg^01");
}

TEST_F(JobSavingTest, AValueThatWouldBreakALineIsRefused) {
  Write("Nightly", {{"Backup.Destination", "Server2:"}, {"Backup.Include", "C:\\Data\\"}});
  const std::string sum = Sha1("Nightly.wyvc");
  auto job = Load("Nightly");
  job->description = "two\r\nPlugins = EXCH";
  EXPECT_EQ(StatusOf([&] { job->save(false, false); }), -6);
  EXPECT_EQ(Sha1("Nightly.wyvc"), sum);
}

}  // namespace vorm::job_saving_test
