#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/process/tests/process_manager_fixture.h"
#include "platform/user_account.h"

namespace vorm::process_manager_test {
namespace {

TEST(JobTypeTableTest, TypeNamesAndProgramsByJobOperation) {
  const struct {
    int operation;
    const char* typeName;
    const char* program;
  } cases[] = {
      {0, "BACKUP", "wyv.exe"},
      {1, "RESTORE", "wyv.exe"},
      {3, "SYNCH", "wyv.exe"},
      {9, "MIGRATE", "wyv.exe"},
      {12, "ANALYZE", "wyv.exe"},
      {21, "MOUNT", "wyv.exe"},
      {22, "RESTOREAPP", "wyv.exe"},
      {255, "LIST", "wyv.exe"},
      {20, "", ""},
      {25, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getJobTypeName(c.operation), c.typeName) << c.operation;
    EXPECT_EQ(getJobTypeProgram(c.operation), c.program) << c.operation;
  }
  int rows = 0;
  while (jobTypeTable[rows].code != -1) ++rows;
  EXPECT_EQ(rows, 16);
  EXPECT_EQ(jobTypeTable[rows].jobOperation, 255);
}

// The command text of each form, the engine receiving exactly what the text
// splits into, and the parameter files it read.
TEST_F(ProcessManagerStartTest, GoldenCommandLinesReachTheEngineAsArguments) {
  const struct {
    const char* name;
    const char* jobId;
    const char* operation;
    int code;
    vorm__JobStartParameters parameters;
    const char* file;
    bool thirtyTwoBit;
    int agentMode;
    const char* extra;
    const char* agentId;
    const char* eventGuid;
    std::string text;
    std::vector<std::string> filesRead;
  } cases[] = {
      {"backup",
       "Payroll",
       "backup",
       0,
       Backup("LOCAL_FILE"),
       "Payroll_00000001.vpb",
       false,
       0,
       "",
       "a1B2-c3",
       "{0F1E-22AA}",
       "\"" + agent_ +
           "WYV.EXE\" BACKUP /operator=remote \"Payroll\" \"/param=Payroll_00000001.vpb\" "
           "/AGENTID=a1B2-c3 /EVENTGUID={0F1E-22AA}",
       {"Payroll_00000001.vpb"}},
      {"restore",
       "Payroll",
       "Restore",
       1,
       Restore(12, "LOCAL_FILE"),
       "Payroll_00000012.vpr",
       false,
       0,
       "",
       "",
       "",
       "\"" + agent_ +
           "WYV.EXE\" RESTORE /operator=remote \"Payroll\" \"/param=Payroll_00000012.vpr\"",
       {"Payroll_00000012.vpr"}},
      {"fullsynch",
       "Jobs\\Pay roll",
       "FullSynch",
       3,
       {},
       "",
       false,
       0,
       "/SAFESETS=3,4",
       "",
       "",
       "\"" + agent_ + "WYV.EXE\" SYNCH /operator=remote /SAFESETS=3,4 \"Pay roll\"",
       {}},
      {"selection scan",
       "Payroll",
       "selection_scan",
       20,
       {},
       "",
       false,
       0,
       "",
       "",
       "",
       "\"" + agent_ + "WYV.EXE\"  /operator=remote \"Payroll\"",
       {}},
      {"32-bit engine",
       "Mail",
       "backup",
       0,
       {},
       "",
       true,
       0,
       "",
       "",
       "",
       "\"" + agent_ + "bin32/WYV.EXE\" BACKUP /operator=remote \"Mail\"",
       {}},
      {"virtual server",
       "Payroll",
       "backup",
       0,
       {},
       "",
       false,
       1,
       "",
       "",
       "",
       "\"" + agent_ + "WYV.EXE\" BACKUP /operator=remote \"" + config_ +
           "Payroll.wyvc\" /AGENTNAME=\"VS One\"",
       {"Payroll.wyvc"}},
  };
  WriteJob("Payroll");
  WriteTaskData(config_ + "Mail.wyvc", {{kPluginsKey, "exchmapi"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(agent_ + "WYV.EXE");
    fs::remove(agent_ + "bin32/WYV.EXE");
    // Only the engine the form must choose is there.
    InstallEngine(agent_ + (c.thirtyTwoBit ? "bin32/WYV.EXE" : "WYV.EXE"));
    if (c.agentMode == 1) {
      ParentAgentFacts facts;
      facts.kind = 1;
      facts.virtualServerName = "VS One";
      info_->parent = facts;
    } else {
      info_->parent.reset();
    }
    ProcessManager manager(info_.get());
    const std::string jobName = jobNameFromPath(c.jobId);
    EXPECT_EQ(manager.NeedsThirtyTwoBitEngine(c.code, jobName), c.thirtyTwoBit);
    EXPECT_EQ(manager.BuildCommandLine(c.code, c.thirtyTwoBit, jobName, c.file, c.extra, c.agentId,
                                       c.eventGuid),
              c.text);

    const uint32_t pid = Start(c.jobId, c.operation, c.parameters, c.extra, c.agentId, c.eventGuid);
    ASSERT_TRUE(engine_->WaitFor(static_cast<pid_t>(pid), "ready"));
    std::vector<std::string> expected = csl::splitCommandLine(c.text);
    expected.erase(expected.begin());
    EXPECT_EQ(engine_->Arguments(static_cast<pid_t>(pid)), expected);
    EXPECT_EQ(engine_->ParameterFiles(static_cast<pid_t>(pid)), c.filesRead);
    for (const std::string& file : c.filesRead) {
      EXPECT_EQ(engine_->ParameterFile(static_cast<pid_t>(pid), file),
                platform::testing::Slurp(config_ + file));
    }
  }
}

// The record the manager writes; an engine that never touches the index
// keeps it as written.
TEST_F(ProcessManagerStartTest, RegistrationRecordsTheRun) {
  UseEngineProgram("/bin/true");
  const std::string longFolder(541, 'd');
  const struct {
    std::string jobId;
    std::string storedJobId;
  } cases[] = {
      {"C:\\Jobs\\Payroll", "C:\\Jobs\\Payroll"},
      {longFolder + "\\Payroll1", longFolder + "\\Payroll1"},  // 550 characters
      {longFolder + "\\Payroll12", ""},                        // 551: not a stale id
  };
  ASSERT_EQ(cases[1].jobId.size(), 550u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobId.size());
    const uint32_t pid =
        Start(c.jobId, "fullsynch", vorm__JobStartParameters(), "", "agent-1", "{9F}");
    ASSERT_GT(pid, 0u);
    const csl::PROCESS_INFO info = Record(pid);
    EXPECT_EQ(info.processId, static_cast<int32_t>(pid));
    EXPECT_EQ(info.operation, 3u);
    EXPECT_EQ(info.state, csl::kProcessLaunch);
    EXPECT_EQ(csl::FieldText(info.taskName), jobNameFromPath(c.jobId));
    EXPECT_EQ(csl::FieldText(info.jobReference), c.storedJobId);
    EXPECT_EQ(csl::FieldText(info.agentId), "agent-1");
    EXPECT_EQ(csl::FieldText(info.eventGuid), "{9F}");
    EXPECT_EQ(info.flags, 0u);
  }
}

TEST_F(ProcessManagerStartTest, RefusedOperationsWriteAndStartNothing) {
  InstallEngine(agent_ + "WYV.EXE");
  const std::set<std::string> before = Listing();
  EXPECT_EQ(StatusOf([&] { Start("Payroll", "MapiVerify", Restore(1, "LOCAL_FILE")); }), -1);
  EXPECT_EQ(StatusOf([&] { Start("Payroll", "other", Restore(1, "LOCAL_FILE")); }), -502);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(IndexEntries(), 0u);
}

TEST_F(ProcessManagerStartTest, HostileValuesAreRefusedBeforeAnythingStarts) {
  InstallEngine(agent_ + "WYV.EXE");
  const struct {
    const char* name;
    std::string jobId;
    std::string extra;
    std::string agentId;
    std::string eventGuid;
  } cases[] = {
      {"quote in the job id", "a\"b", "", "", ""},
      {"line feed in the job id", "x\ny", "", "", ""},
      {"carriage return in the job id", "x\ry", "", "", ""},
      {"NUL in the job id", std::string("x\0y", 3), "", "", ""},
      {"parent folder", "../x", "", "", ""},
      {"parent folder inside", "Jobs\\..\\x", "", "", ""},
      {"job name the folder refuses", "Jobs\\a*b", "", "", ""},
      {"quote in the extra command line", "Payroll", "/SAFESETS=\"1 2", "", ""},
      {"line feed in the extra command line", "Payroll", "/SAFESETS=1\n/x", "", ""},
      {"blank in the agent id", "Payroll", "", "a b", ""},
      {"quote in the agent id", "Payroll", "", "a\"b", ""},
      {"switch in the event GUID", "Payroll", "", "", "{1}/x"},
  };
  const std::set<std::string> before = Listing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusOf([&] {
                Start(c.jobId, "backup", Backup("LOCAL_FILE"), c.extra, c.agentId, c.eventGuid);
              }),
              -510);
    EXPECT_EQ(StatusOf([&] {
                Start(c.jobId, "restore_app", Restore(1, "VOLUMEIMAGE"), c.extra, c.agentId,
                      c.eventGuid);
              }),
              -510);
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(IndexEntries(), 0u);
}

TEST_F(ProcessManagerStartTest, StartFailuresStartAndRegisterNothing) {
  // No engine at all.
  EXPECT_EQ(StatusOf([&] { Start("Payroll", "backup", vorm__JobStartParameters()); }), -508);
  // An operation the table does not know names no engine file.
  InstallEngine(agent_ + "WYV.EXE");
  ProcessManager manager(info_.get());
  EXPECT_EQ(manager.BuildCommandLine(26, false, "Payroll", "", "", "", ""),
            "\"" + agent_ + "\"  /operator=remote \"Payroll\"");
  EXPECT_EQ(StatusOf([&] { Start("Payroll", "bogus", vorm__JobStartParameters()); }), -508);
  // A run-as account that cannot log on.
  WriteTaskData(config_ + "Payroll.wyvc", {{kRunAsUserKey, "nobody"}}, "wrong");
  EXPECT_EQ(StatusOf([&] { Start("Payroll", "backup", vorm__JobStartParameters()); }), -508);
  EXPECT_EQ(IndexEntries(), 0u);
}

TEST_F(ProcessManagerStartTest, OptionListsThatDoNotFitTheOperation) {
  InstallEngine(agent_ + "WYV.EXE");
  vorm__JobStartParameters both = Backup("LOCAL_FILE");
  both.restore = Restore(1, "LOCAL_FILE").restore;
  const struct {
    const char* operation;
    vorm__JobStartParameters parameters;
  } cases[] = {
      {"backup", Restore(1, "LOCAL_FILE")},
      {"backup", both},
      {"restore", Backup("LOCAL_FILE")},
      {"restore", vorm__JobStartParameters()},
      {"mount", both},
      {"synch", Backup("LOCAL_FILE")},
      {"selection_scan", Restore(1, "LOCAL_FILE")},
  };
  const std::set<std::string> before = Listing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(StatusOf([&] { Start("Payroll", c.operation, c.parameters); }), -510);
  }
  EXPECT_EQ(Listing(), before);
}

// The run-as account in the search order: restore option file, the job's
// restore file, the job file, the Exchange MAPI plug-in's account.
TEST_F(ProcessManagerStartTest, RunAsCredentialsInTheirSearchOrder) {
  struct Case {
    const char* name;
    int operation;
    vorm__JobStartParameters parameters;
    std::map<std::string, std::map<int, std::string>> files;
    const char* user;
  };
  const std::map<int, std::string> alice = {{kRunAsUserKey, "alice"}, {kRunAsDomainKey, "dom"}};
  const std::map<int, std::string> carol = {{kRunAsUserKey, "carol"}};
  const std::map<int, std::string> dave = {{kRunAsUserKey, "dave"}};
  const std::map<int, std::string> sqlOwn = {
      {kPluginsKey, "SQL_2012"}, {kSqlRestoreUserIdKey, "sa"}, {kRunAsUserKey, "erin"}};
  const std::map<int, std::string> mapiJob = {{kPluginsKey, "EXCHMAPI"}};
  const std::map<int, std::string> mapiGlobal = {{kPluginCodeKey + 2, "EXCHMAPI"},
                                                 {kPluginAccountKey + 2, "mapiuser"}};
  const Case cases[] = {
      {"restore option file first",
       1,
       Restore(12, "LOCAL_FILE"),
       {{"Payroll_00000012.vpr", alice}, {"Payroll.vpr", carol}, {"Payroll.wyvc", dave}},
       "alice"},
      {"an SQL restore with its own login stops the search",
       1,
       Restore(12, "LOCAL_FILE"),
       {{"Payroll_00000012.vpr", sqlOwn}, {"Payroll.vpr", carol}, {"Payroll.wyvc", dave}},
       ""},
      {"the job's restore file next",
       1,
       Restore(12, "LOCAL_FILE"),
       {{"Payroll_00000011.vpr", alice}, {"Payroll.vpr", carol}, {"Payroll.wyvc", dave}},
       "carol"},
      {"then the job file", 1, Restore(12, "LOCAL_FILE"), {{"Payroll.wyvc", dave}}, "dave"},
      {"a backup reads no restore file",
       0,
       Backup("LOCAL_FILE"),
       {{"Payroll_00000012.vpr", alice}, {"Payroll.vpr", carol}, {"Payroll.wyvc", dave}},
       "dave"},
      {"SQL Server 2012 sources run as the service",
       0,
       Backup("SQL_2012"),
       {{"Payroll.wyvc", dave}},
       ""},
      {"volume images run as the service",
       1,
       Restore(12, "VOLUMEIMAGE"),
       {{"Payroll_00000012.vpr", alice}},
       ""},
      {"the Exchange MAPI plug-in's account last",
       0,
       Backup("EXCHMAPI"),
       {{"Payroll.wyvc", mapiJob}, {"Global.wyvc", mapiGlobal}},
       "mapiuser"},
      {"synch runs look nothing up", 3, vorm__JobStartParameters(), {{"Payroll.wyvc", dave}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(config_)) fs::remove(entry.path());
    for (const auto& [name, values] : c.files)
      WriteTaskData(config_ + name, values, values.count(kRunAsUserKey) ? "pw-" + name : "");
    ProcessManager manager(info_.get());
    RunAsCredentials credentials;
    ASSERT_TRUE(manager.FindRunAsCredentials(c.operation, "Payroll", c.parameters, credentials));
    EXPECT_EQ(credentials.user, c.user);
    if (credentials.user == "alice") {
      EXPECT_EQ(credentials.password, "pw-Payroll_00000012.vpr");
      EXPECT_EQ(credentials.domain, "dom");
    }
  }
  // An Exchange MAPI job whose agent settings cannot be read fails the start.
  for (const auto& entry : fs::directory_iterator(config_)) fs::remove(entry.path());
  WriteTaskData(config_ + "Payroll.wyvc", mapiJob);
  ProcessManager manager(info_.get());
  RunAsCredentials credentials;
  EXPECT_FALSE(manager.FindRunAsCredentials(0, "Payroll", Backup("EXCHMAPI"), credentials));
  InstallEngine(agent_ + "bin32/WYV.EXE");
  EXPECT_EQ(StatusOf([&] { Start("Payroll", "backup", vorm__JobStartParameters()); }), -508);
  EXPECT_EQ(IndexEntries(), 0u);
}

// The service's own account logs on without a password; the program then
// runs with that account's login environment.
TEST_F(ProcessManagerStartTest, RunsAsTheRunAsAccount) {
  std::string self;
  ASSERT_EQ(platform::GetProcessUserName(self), 0);
  if (self == "SYSTEM") self = "root";
  const std::string fifo = path("said");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string script = path("engine.sh");
  std::ofstream(script) << "#!/bin/sh\necho \"$(id -un) $HOME\" > " << fifo << "\n";
  fs::permissions(script, fs::perms::owner_all);
  UseEngineProgram(script);
  WriteTaskData(config_ + "Payroll.wyvc", {{kRunAsUserKey, self}}, "unused");
  EXPECT_GT(Start("Payroll", "backup", vorm__JobStartParameters()), 0u);
  pollfd said{reader, POLLIN, 0};
  ASSERT_EQ(poll(&said, 1, 30000), 1);
  char line[256] = {};
  ASSERT_GT(read(reader, line, sizeof line - 1), 0);
  close(reader);
  EXPECT_EQ(std::string(line).substr(0, self.size() + 1), self + " ");
}

agentdata__StartProcessParameters SelectionScan(const std::string& operation, int code) {
  agentdata__StartProcessParameters parameters;
  parameters.operation = operation;
  parameters.operationCode = code;
  parameters.m_ownedScan = std::make_shared<agentdata__ScanParameters>();
  parameters.scan = parameters.m_ownedScan.get();
  return parameters;
}

TEST_F(ProcessManagerStartTest, SelectionScanParametersMustNameOneThing) {
  InstallEngine(agent_ + "WYV.EXE");
  agentdata__ObjectSelector selector;
  agentdata__StartProcessParameters wrongOperation = SelectionScan("backup", 0);
  wrongOperation.scan->jobId = "Payroll";
  agentdata__StartProcessParameters noScan = SelectionScan("selection_scan", 20);
  noScan.scan = nullptr;
  agentdata__StartProcessParameters jobAndInclude = SelectionScan("selection_scan", 20);
  jobAndInclude.scan->jobId = "Payroll";
  jobAndInclude.scan->include.push_back(selector);
  agentdata__StartProcessParameters excludeOnly = SelectionScan("selection_scan", 20);
  excludeOnly.scan->exclude.push_back(selector);
  const struct {
    const char* name;
    const agentdata__StartProcessParameters& parameters;
    int status;
  } cases[] = {
      {"not a selection scan", wrongOperation, -512},
      {"no scan parameters", noScan, -514},
      {"a job id and an include list", jobAndInclude, -514},
      {"an exclude list alone", excludeOnly, -514},
  };
  const std::set<std::string> before = Listing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessManager manager(info_.get());
    EXPECT_EQ(StatusOf([&] { manager.startProcess(c.parameters); }), c.status);
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(IndexEntries(), 0u);
}

TEST_F(ProcessManagerStartTest, SelectionScanRunsTheEngineOnItsParameterFile) {
  InstallEngine(agent_ + "WYV.EXE");
  agentdata__StartProcessParameters parameters = SelectionScan("selection_scan", 20);
  parameters.scan->jobId = "Payroll";
  ProcessManager manager(info_.get());
  const uint32_t pid = manager.startProcess(parameters);
  started_.push_back(pid);
  ASSERT_TRUE(engine_->WaitFor(static_cast<pid_t>(pid), "ready"));
  const std::vector<std::string> arguments = engine_->Arguments(static_cast<pid_t>(pid));
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], "SELECTION_SCAN");
  const std::string name = fs::path(arguments[1]).filename().string();
  EXPECT_EQ(arguments[1], config_ + name);
  EXPECT_EQ(name.substr(0, 5), "proc-");
  EXPECT_EQ(fs::path(name).extension(), ".vsppx");
  const std::string file = engine_->ParameterFile(static_cast<pid_t>(pid), name);
  EXPECT_NE(file.find("<PairList"), std::string::npos);
  EXPECT_NE(file.find("Payroll"), std::string::npos);
  // Without an engine the start fails as a selection scan.
  fs::remove(agent_ + "WYV.EXE");
  EXPECT_EQ(StatusOf([&] { manager.startProcess(parameters); }), -513);
}

}  // namespace
}  // namespace vorm::process_manager_test
