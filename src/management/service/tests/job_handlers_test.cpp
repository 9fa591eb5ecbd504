// The job handlers on the real service: startJob over HTTP with curl and
// xmllint, the stand-in job engine started through the agent's process
// manager, the start event read back from "events.unsent"; the job
// definition and status handlers called on the bound service.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/testing/event_model.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/process/tests/process_manager_fixture.h"
#include "csl/message_ids.h"
#include "csl/operator_request.h"
#include "csl/testing/recording_logger.h"
#include "jobsupport/process_index.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/tests/test_agent.h"

namespace vorm {
namespace {

namespace fs = std::filesystem;
using process_manager_test::EngineAgentInfo;
using process_manager_test::ProcessManagerStartTest;
using service_testing::AgentService;
using service_testing::TestAgent;
using testkit::Served;
using testkit::ShellOutput;

constexpr const char* kAgentId = "{5D0C2A3E-1B2C-4D5E-8F90-0A1B2C3D4E5F}";

// The agent information of the fixture, with the unsent events in the
// test's agent folder.
class JobAgentInfo : public EngineAgentInfo {
 public:
  using EngineAgentInfo::EngineAgentInfo;
  std::string getUnsentEventsPath() const override { return getAgentDirectory() + "events.unsent"; }
};

class JobAgent : public TestAgent {
 public:
  JobAgent(const std::string& folder, AgentInfo& info) : TestAgent(folder), info_(info) {
    processInfo = &info;
  }
  AgentInfo& Info() override { return info_; }

 private:
  AgentInfo& info_;
};

struct JobAnswer {
  std::string status;
  std::string params;  // messageParams joined by '|'
  std::string file;    // the response document
};

class JobHandlers : public ProcessManagerStartTest {
 protected:
  void SetUp() override {
    ProcessManagerStartTest::SetUp();
    info_ = std::make_unique<JobAgentInfo>(config_, agent_);
    fs::create_directories(path("log"));
    agentObject_ = std::make_unique<JobAgent>(path("log"), *info_);
    agentObject_->ConnectionConfiguration().agentId = kAgentId;
    server_ = std::make_unique<Served<AgentService>>(*agentObject_);
  }
  void TearDown() override {
    server_.reset();
    agentObject_.reset();
    ProcessManagerStartTest::TearDown();
  }

  JobAnswer Post(const std::string& op, const std::string& body) {
    const std::string request = path("request.xml");
    const std::string response = path("response.xml");
    std::ofstream(request, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:m=\"urn:pelmar-management\" "
           "xmlns:agentdata=\"urn:agent-management-data-structures\">"
           "<SOAP-ENV:Body><m:"
        << op << ">" << body << "</m:" << op << "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    server_->RunClient("curl -s -o " + response +
                       " -H 'Content-Type: text/xml; charset=utf-8' --data-binary @" + request +
                       " " + server_->Url());
    JobAnswer answer;
    answer.file = response;
    answer.status = XPath(response, "string(//*[local-name()='result']/*[local-name()='status'])");
    answer.params = ShellOutput(
        "xmllint --xpath \"//*[local-name()='result']/*[local-name()='messageParams']/text()\" " +
        response + " 2>/dev/null | paste -sd'|'");
    return answer;
  }
  static std::string XPath(const std::string& file, const std::string& expression) {
    return ShellOutput("xmllint --xpath \"" + expression + "\" " + file + " 2>/dev/null");
  }
  JobAnswer StartJob(const std::string& jobId, const std::string& operation,
                     const std::string& parameters = "") {
    JobAnswer answer =
        Post("startJob", "<m:jobId>" + jobId + "</m:jobId><m:operation>" + operation +
                             "</m:operation><m:parameters>" + parameters + "</m:parameters>");
    const std::string pid = XPath(answer.file, "string(//*[local-name()='processId'])");
    if (!pid.empty() && pid != "-1") started_.push_back(static_cast<uint32_t>(std::stoul(pid)));
    return answer;
  }
  // What a start or a job operation may change: the configuration and
  // agent folders (the call log and the request files live elsewhere).
  std::set<std::string> AgentFiles() const {
    std::set<std::string> names;
    for (const std::string& folder : {config_, agent_})
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().string());
    return names;
  }
  std::string UnsentEvents() const { return agent_ + "events.unsent"; }
  // The event GUIDs stored in "events.unsent", in order.
  std::vector<std::string> StoredGuids() const {
    if (!fs::exists(UnsentEvents())) return {};
    const std::string text = ShellOutput("grep -ao 'eventGuid>[^<]*<' '" + UnsentEvents() +
                                         "' | cut -d'>' -f2 | tr -d '<'");
    std::vector<std::string> guids;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) guids.push_back(line);
    return guids;
  }

  std::unique_ptr<JobAgent> agentObject_;
  std::unique_ptr<Served<AgentService>> server_;
  config_testing::ScopedEventModel eventModel_;
};

TEST_F(JobHandlers, StartJobStartsOnlyWhatARequestMayStart) {
  WriteJob("Payroll");
  InstallEngine(agent_ + "WYV.EXE");
  const std::string restore =
      "<m:restore><agentdata:safesetId>1</"
      "agentdata:safesetId><agentdata:dataSources><agentdata:dataSource>LOCAL_FILE</"
      "agentdata:dataSource>"
      "</agentdata:dataSources></m:restore>";
  const std::string backup =
      "<m:backup><agentdata:sources><agentdata:dataSource>LOCAL_FILE</agentdata:dataSource>"
      "</agentdata:sources></m:backup>";
  struct Case {
    const char* jobId;
    const char* operation;
    std::string parameters;
    const char* status;
    bool started;
    bool event;
  } cases[] = {
      {"Payroll", "Backup", "", "0", true, true},
      {"Payroll", "BACKUP", backup, "0", true, true},
      {"Payroll", "restore", restore, "0", true, false},
      {"", "backup", "", "-603", false, false},
      {"..", "backup", "", "-602", false, false},
      {"a/b", "backup", "", "-602", false, false},
      {"x:y*", "backup", "", "-602", false, false},
      {"Missing", "backup", "", "-602", false, false},
      {"Payroll", "bogus", "", "-502", false, false},
  };
  size_t events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jobId) + " " + c.operation);
    const std::set<std::string> before = AgentFiles();
    const size_t startedBefore = started_.size();
    const JobAnswer answer = StartJob(c.jobId, c.operation, c.parameters);
    EXPECT_EQ(answer.status, c.status);
    if (!c.started) {
      EXPECT_EQ(XPath(answer.file, "string(//*[local-name()='processId'])"), "-1");
      EXPECT_EQ(started_.size(), startedBefore);
      // No parameter file, no event, no index entry.
      EXPECT_EQ(AgentFiles(), before);
      EXPECT_EQ(IndexEntries(), startedBefore);
      continue;
    }
    ASSERT_EQ(started_.size(), startedBefore + 1);
    const pid_t pid = static_cast<pid_t>(started_.back());
    ASSERT_TRUE(engine_->WaitFor(pid, "ready"));
    std::string joined;
    for (const std::string& argument : engine_->Arguments(pid)) joined += argument + " ";
    if (c.event) ++events;
    const std::vector<std::string> guids = StoredGuids();
    ASSERT_EQ(guids.size(), events);
    if (c.event) {
      const std::string& guid = guids.back();
      EXPECT_NE(joined.find(std::string("/AGENTID=") + kAgentId), std::string::npos) << joined;
      EXPECT_NE(joined.find("/EVENTGUID=" + guid), std::string::npos) << joined;
      // Python reads it as a canonical version-4 UUID.
      EXPECT_EQ(ShellOutput("/usr/bin/python3 -c 'import uuid,sys; u=uuid.UUID(sys.argv[1]); "
                            "print(u.version, str(u)==sys.argv[1])' " +
                            guid),
                "4 True");
    } else {
      EXPECT_EQ(joined.find("/AGENTID="), std::string::npos) << joined;
      EXPECT_EQ(joined.find("/EVENTGUID="), std::string::npos) << joined;
    }
  }
  const std::vector<std::string> guids = StoredGuids();
  ASSERT_EQ(guids.size(), 2u);
  EXPECT_NE(guids[0], guids[1]);
  // The stored start event: in progress, ad hoc, a backup, with the default
  // backup type.
  const std::string text = ShellOutput("cat '" + UnsentEvents() + "'");
  for (const char* expected :
       {"IN_PROGRESS", "ADHOC", "BACKUP", "BackupType", "UNKNOWN", "Payroll"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(JobHandlers, ProcessesAreFollowedAnsweredAndStopped) {
  WriteJob("Payroll");
  InstallEngine(agent_ + "WYV.EXE");
  engine_->Ask("7|1|1|0|YES,NO,YES_TO_ALL|Overwrite the file?");
  ASSERT_EQ(StartJob("Payroll", "synch").status, "0");
  const pid_t pid = static_cast<pid_t>(started_.back());
  ASSERT_TRUE(engine_->WaitFor(pid, "ready"));
  const std::string pidText = std::to_string(pid);

  // The job name is cut from the job id.
  JobAnswer answer = Post("loadProcesses", "<m:jobId>C:\\jobs\\Payroll:3</m:jobId>");
  EXPECT_EQ(answer.status, "0");
  EXPECT_EQ(XPath(answer.file, "string(//*[local-name()='entries']/*[local-name()='processId'])"),
            pidText);
  EXPECT_EQ(Post("loadProgress", "<m:processId>" + pidText + "</m:processId>").status, "0");

  answer = Post("getOperatorAction", "<m:processId>" + pidText + "</m:processId>");
  EXPECT_EQ(answer.status, "0");
  EXPECT_EQ(XPath(answer.file, "string(//*[local-name()='requestId'])"), "7");
  struct Case {
    const char* requestId;
    const char* status;
  } cases[] = {{"8", "-505"}, {"7", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestId);
    EXPECT_EQ(Post("setOperatorAction", "<m:processId>" + pidText + "</m:processId><m:requestId>" +
                                            c.requestId + "</m:requestId><m:action>NO</m:action>")
                  .status,
              c.status);
  }
  ASSERT_TRUE(engine_->WaitFor(pid, "answer"));
  EXPECT_EQ(engine_->Answer(pid), "NO");

  // Killed at once: it cannot report, so its end is watched through a
  // descriptor of the process.
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(watch, 0);
  EXPECT_EQ(Post("stopProcess",
                 "<m:processId>" + pidText + "</m:processId><m:terminate>true</m:terminate>")
                .status,
            "0");
  pollfd ended{watch, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 30000), 1);
  close(watch);
  started_.clear();
}

TEST_F(JobHandlers, ProcessesThatAreGone) {
  // A process the index does not hold: a forced stop leaves it alone; its
  // progress is the process manager's -500 with its arguments.
  EXPECT_EQ(Post("stopProcess", "<m:processId>999999</m:processId><m:terminate>true</m:terminate>")
                .status,
            "0");
  const JobAnswer progress = Post("loadProgress", "<m:processId>999999</m:processId>");
  EXPECT_EQ(progress.status, "-500");
  EXPECT_EQ(progress.params, "999999");
}

TEST_F(JobHandlers, JobIdsThatNameNoJobFileTouchNothing) {
  WriteJob("Payroll");
  const std::set<std::string> before = AgentFiles();
  for (const char* jobId : {"..", "a/..", "Global", "x*", "Pay\"roll"}) {
    SCOPED_TRACE(jobId);
    const std::string id = std::string("<m:jobId>") + jobId + "</m:jobId>";
    EXPECT_EQ(Post("deleteJob", id).status, "-602");
    EXPECT_EQ(Post("loadJobConfiguration", id + "<m:withSchedule>false</m:withSchedule>").status,
              "-602");
    EXPECT_EQ(Post("loadJobStatusXml", id + "<m:status>backup</m:status>").status, "-602");
  }
  EXPECT_EQ(AgentFiles(), before);
}

TEST_F(JobHandlers, DeletingAnotherJobsFileNamesBothIds) {
  WriteJob("Payroll");
  const JobAnswer answer = Post("deleteJob", "<m:jobId>Payroll:someone-else</m:jobId>");
  EXPECT_EQ(answer.status, "-601");
  EXPECT_EQ(answer.params.substr(0, answer.params.find('|')), "Payroll:someone-else");
  EXPECT_TRUE(fs::exists(config_ + "Payroll.wyvc"));
}

TEST_F(JobHandlers, StatusKindsAndTheirFailures) {
  WriteJob("Payroll");
  fs::create_directories(config_ + "Payroll");
  std::ofstream(config_ + "Payroll/RestoreStatus.xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<agentdata:JobStatus xmlns:agentdata=\"urn:agent-management-data-structures\">"
         "<agentdata:jobId>SomeOtherJob</agentdata:jobId><agentdata:type>RESTORE</agentdata:type>"
         "<agentdata:result>COMPLETED</agentdata:result>"
         "<agentdata:dateTime>2026-12-15T08:30:00.42-03:30</agentdata:dateTime>"
         "</agentdata:JobStatus>\n";
  struct Case {
    const char* op;
    const char* kind;
    const char* status;
    const char* params;
  } cases[] = {
      {"loadJobStatus", "Restore", "0", ""},
      {"loadJobStatus", "copy", "-606", "Payroll|copy"},
      {"loadJobStatusXml", "copy", "-606", ""},
      {"loadJobStatusXml", "RESTORE", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.kind);
    const JobAnswer answer =
        Post(c.op, std::string("<m:jobId>Payroll</m:jobId><m:status>") + c.kind + "</m:status>");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.params, c.params);
    if (std::string(c.status) != "0") continue;
    if (std::string(c.op) == "loadJobStatus") {
      // The requested job's id, whatever the file held.
      EXPECT_EQ(XPath(answer.file, "string(//*[local-name()='jobStatus']/*[local-name()='jobId'])"),
                "Payroll:6f1c2a1e-0000-4000-8000-00000000abcd");
      EXPECT_EQ(
          XPath(answer.file, "string(//*[local-name()='jobStatus']/*[local-name()='result'])"),
          "COMPLETED");
    } else {
      EXPECT_NE(XPath(answer.file, "string(//*[local-name()='xmlJobStatus'])").find("SomeOtherJob"),
                std::string::npos);
    }
  }
}

TEST_F(JobHandlers, SavedDefinitionsRecordTheirActivityEvents) {
  WriteJob("Payroll");
  // Called directly, on a service object of its own.
  AgentService service(*agentObject_);
  const auto count = [&](uint32_t code) {
    std::vector<std::unique_ptr<csl::ActivityEventEntry>> found;
    index_->Index().findActivityEvents(found, code, "", "");
    return found.size();
  };
  struct Case {
    const char* name;
    bool stale;
    bool withSchedule;
    const char* vault;  // null: the job's own
    int32_t status;     // negative: refused
    std::vector<std::string> params;
    int explained;  // the message logged and answered for a vault not found
    size_t jobEvents, scheduleEvents;
  } cases[] = {
      {"stale signature", true, true, nullptr, -5, {}, 0, 0, 0},
      // A vault the coordinator registered is no vault slot of the agent.
      {"vault not registered",
       false,
       false,
       "C-ROAD-1",
       -806,
       {"C-ROAD-1"},
       msg::kJobVaultNotAVaultSlot,
       0,
       0},
      {"no vault named", false, false, "", -806, {""}, msg::kJobNamesNoVault, 0, 0},
      {"definition only", false, false, nullptr, 0, {}, 0, 1, 0},
      {"with schedule", false, true, nullptr, 0, {}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorm__loadJobConfigurationResponse loaded;
    ASSERT_EQ(service.loadJobConfiguration("Payroll", c.withSchedule, loaded), 0);
    ASSERT_GE(loaded.result.status, 0);
    if (c.stale) loaded.config.m_signature = "stale";
    if (c.vault != nullptr) {
      loaded.config.vaultComputerId = c.vault;
      loaded.config.processing.destination.clear();
    }
    vorm__saveJobConfigurationResponse saved;
    csl::testing::RecordingLogger logger;
    {
      csl::testing::ScopedGlobalLogger installed(&logger);
      ASSERT_EQ(service.saveJobConfiguration("", c.withSchedule, false, loaded.config, saved), 0);
    }
    EXPECT_EQ(saved.result.status, c.status);
    EXPECT_EQ(saved.result.messageParams, c.params);
    const std::string numbers = " " + csl::testing::LoggedNumbers(logger);
    for (const int number : {msg::kJobVaultNotAVaultSlot, msg::kJobNamesNoVault}) {
      EXPECT_EQ(numbers.find(" " + std::to_string(number) + " ") != std::string::npos,
                number == c.explained)
          << numbers;
    }
    // The answer carries the explanation whole, naming the job.
    if (c.explained != 0) {
      ASSERT_EQ(saved.result.customInfo.size(), 1u);
      EXPECT_EQ(saved.result.customInfo[0].objectId, "ErrorXml");
      const std::string& text = saved.result.customInfo[0].xmlObject;
      EXPECT_NE(text.find("ID=\"" + std::to_string(c.explained) + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("Payroll"), std::string::npos) << text;
    } else {
      EXPECT_TRUE(saved.result.customInfo.empty());
    }
    if (c.status < 0) {
      EXPECT_TRUE(saved.signature.empty());
      EXPECT_TRUE(saved.jobId.empty());
    } else {
      // The signature of the stored state, as the next load reads it.
      vorm__loadJobConfigurationResponse again;
      ASSERT_EQ(service.loadJobConfiguration("Payroll", c.withSchedule, again), 0);
      EXPECT_EQ(saved.signature, again.config.m_signature + "~" + again.config.m_scheduleSignature);
      std::vector<std::unique_ptr<csl::ActivityEventEntry>> found;
      index_->Index().findActivityEvents(found, 100, saved.jobId, "");
      EXPECT_EQ(found.size(), 1u) << saved.jobId;
    }
    EXPECT_EQ(count(100), c.jobEvents);
    EXPECT_EQ(count(2), c.scheduleEvents);
  }
}

// What a console loads and saves back unchanged selects what it selected:
// the stored selections, the job's type and its source's data source.
TEST_F(JobHandlers, AnUnchangedSaveKeepsTheSelections) {
  AgentService service(*agentObject_);
  struct Case {
    std::string include, exclude;
  } cases[] = {
      {"C:\\abc*\\", "C:\\Data\\tmp*\\"},
      {"\\:x", "\\ab:c"},
      {"C:", "C:x"},
      {"\\Data\\x", "C:\\Data\\*.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include + " / " + c.exclude);
    const std::string file = config_ + "Selected.wyvc";
    config_testing::WriteJobFile(file, {{"Backup.Destination", "Server2:"},
                                        {"TASK_ID", "6f1c2a1e-0000-4000-8000-00000000abce"},
                                        {"TASK_COMPUTER_ID", "42"},
                                        {"Backup.Include", c.include},
                                        {"Backup.Exclude", c.exclude}});
    config_testing::WriteGlobalFile(config_ + "Global.wyvc", "Server2 {\n  COMPUTER_ID = 42\n}\n");
    for (int round = 0; round < 2; ++round) {
      vorm__loadJobConfigurationResponse loaded;
      ASSERT_EQ(service.loadJobConfiguration("Selected", false, loaded), 0);
      ASSERT_EQ(loaded.result.status, 0);
      EXPECT_EQ(loaded.config.typeCode, 0) << "LOCAL_FILE";
      ASSERT_EQ(loaded.config.sources.size(), 1u);
      EXPECT_EQ(loaded.config.sources[0].dataSourceCode, 0);
      vorm__saveJobConfigurationResponse saved;
      ASSERT_EQ(service.saveJobConfiguration("", false, false, loaded.config, saved), 0);
      ASSERT_EQ(saved.result.status, 0);
      EXPECT_EQ(config_testing::StoredValue(file, 1003), "\"" + c.include + "\"");
      EXPECT_EQ(config_testing::StoredValue(file, 1004), "\"" + c.exclude + "\"");
    }
  }
}

}  // namespace
}  // namespace vorm
