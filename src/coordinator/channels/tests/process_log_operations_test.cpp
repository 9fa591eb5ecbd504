// The channel's process, progress and log operations: what the console
// sees of the coordinator's operations, the log list with its tag filter
// over a real log folder, and the log page's name rule.

#include "coordinator/channels/process_log_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/log_file_info.h"
#include "agent/config/status.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/log_repository.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/task_record.h"
#include "coordinator/workers/operation_converter.h"
#include "coordinator/workers/process_manager.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace process_log_test {

namespace fs = std::filesystem;

class Operation : public agent::OperationInterface {
 public:
  Operation(std::string id, agent::OperationType type) : id_(std::move(id)), type_(type) {}
  void start() override {}
  void cancel(const std::string& objectName, bool terminate) override {
    cancels.push_back(objectName + (terminate ? "|terminate" : "|cancel"));
  }
  agent::OperationStatus getStatus(const std::string&) override { return status; }
  const std::string& getId() override { return id_; }
  agent::OperationType getType() override { return type_; }
  void addObserver(const std::weak_ptr<agent::OperationObserverInterface>&) override {}
  void removeObserver(const std::weak_ptr<agent::OperationObserverInterface>&) override {}

  agent::OperationStatus status;
  std::vector<std::string> cancels;

 private:
  std::string id_;
  agent::OperationType type_;
};

// Operations by plan, in the order added; the plan is the task's
// "BACKUP_PLAN_ID".
class Operations : public agent::coordinator::NoOperationManager {
 public:
  std::shared_ptr<Operation> Add(const std::string& id, agent::OperationType type,
                                 const std::string& plan) {
    auto operation = std::make_shared<Operation>(id, type);
    order_.push_back({plan, operation});
    return operation;
  }
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& operationId) override {
    for (const auto& [plan, operation] : order_)
      if (operation->getId() == operationId && !plan.empty()) {
        auto task = std::make_shared<patterns::InMemoryPropertySet>();
        task->Set(agent::coordinator::task_key::kBackupPlanId, patterns::PropertyValue(plan));
        return task;
      }
    return nullptr;
  }
  patterns::EnumeratorPtr<std::shared_ptr<agent::OperationInterface>> enumerateOperations(
      const std::string& planId) override {
    auto listed = std::make_shared<std::vector<std::shared_ptr<agent::OperationInterface>>>();
    for (const auto& [plan, operation] : order_)
      if (planId.empty() || plan == planId) listed->push_back(operation);
    return std::make_unique<
        patterns::Enumerator<std::shared_ptr<agent::OperationInterface>>::STLEnumerator<
            std::vector<std::shared_ptr<agent::OperationInterface>>>>(listed);
  }

 private:
  std::vector<std::pair<std::string, std::shared_ptr<Operation>>> order_;
};

class Processes : public agent::coordinator::ProcessManagerInterface {
 public:
  void Register(std::int32_t processId, const std::shared_ptr<Operation>& operation) {
    auto record = std::make_shared<agent::coordinator::ProcessRecord>();
    record->processId = processId;
    record->operation = operation;
    records_[operation->getId()] = record;
  }
  std::int32_t GetProcessId(const std::string&, const std::string&) override {
    throw std::logic_error("no process is registered by these operations");
  }
  std::int32_t CreateSubProcess(const std::string&, const std::string&,
                                const std::string&) override {
    throw std::logic_error("no sub-process is made by these operations");
  }
  std::shared_ptr<agent::coordinator::ProcessRecord> FindSubProcess(const std::string&,
                                                                    const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<agent::coordinator::ProcessRecord> FindProcess(
      const std::string& operationId) override {
    auto found = records_.find(operationId);
    return found == records_.end() ? nullptr : found->second;
  }
  std::shared_ptr<agent::OperationInterface> FindOperation(std::int32_t processId) override {
    for (const auto& [id, record] : records_)
      if (record->processId == processId) return record->operation;
    return nullptr;
  }

 private:
  std::map<std::string, std::shared_ptr<agent::coordinator::ProcessRecord>> records_;
};

// Composites set by the test per operation id; the progress carries the
// status's object name and message.
class Converter : public agent::coordinator::OperationConverterInterface {
 public:
  agentdata__CompositeProcess& Composite(const std::string& id, std::int32_t processId,
                                         std::int32_t jobType, int day) {
    agentdata__CompositeProcess& composite = composites[id];
    composite.processId = processId;
    composite.jobId = id;
    composite.jobStatus.jobId = id;
    composite.jobStatus.typeCode = jobType;
    composite.jobStatus.dateTimeValue = VDateTime(patterns::testing::At(2026, 3, day, 8, 0, 0));
    composite.jobStatus.set(nullptr);
    return composite;
  }
  agentdata__CompositeProcess ToCompositeProcess(const std::string& id) override {
    auto found = composites.find(id);
    if (found == composites.end())
      throw VI18NError(facility::kOstv, msg::kProcessInformationUnavailable);
    return found->second;
  }
  agentdata__CompositeProcess GetCompositeProcess(const std::string& id) override {
    kept.push_back(id);
    return ToCompositeProcess(id);
  }
  agentdata__Progress ToProgress(const agent::OperationStatus& status) override {
    agentdata__Progress progress;
    progress.objectName = status.objectName;
    progress.statusMessage = status.statusMessage;
    return progress;
  }
  std::map<std::string, agentdata__CompositeProcess> composites;
  std::vector<std::string> kept;
};

struct NoWriter : patterns::XLogWriterInterface {
  void Write(const I18NMessage::Message&) override {}
};

class Harness {
 public:
  Harness() {
    fs::create_directories(logsFolder_);
    repository_ = std::make_unique<agent::coordinator::LogRepository>(
        lifetime_, std::make_shared<patterns::win::FileStorage>(logsFolder_.string()), serializer_,
        [](std::shared_ptr<patterns::AdvancedStorageInterface>, const std::string&, std::uint64_t,
           std::uint64_t) { return std::make_shared<NoWriter>(); },
        logsFolder_.string() + "/", 1048576, 4, 1ull << 30);
    owner_ = std::make_shared<int>(0);
    lifetime_.Own(owner_);
    services_ = std::make_shared<agent::coordinator::ProcessLogServices>(
        agent::coordinator::ProcessLogServices{operations_, converter_, processes_, *repository_});
    made_ = Connect();
  }

  // The channel of another console connection, with the same services.
  std::shared_ptr<ZAD::VormSoapObjectWrapper> Connect() {
    auto made = agent::coordinator::MakeSoapUIChannel(holder_.getAgent(), ZAD::ZadConnection,
                                                      DirectConsoleMode::SSL_LOCAL, log_, trace_);
    agent::coordinator::BindProcessLogOperations(*made, services_);
    return made;
  }

  agent::coordinator::SoapUIChannel& Channel() {
    return dynamic_cast<agent::coordinator::SoapUIChannel&>(*made_);
  }

  // A log of the repository with one stamped line and its tags.
  void Log(const std::string& name, const std::string& container,
           const std::list<std::string>& tags) {
    auto stream = repository_->OpenLogStream(name, container, tags);
    const std::string line = "<M ID=\"5\" T=\"2026-03-04T05:06:07.00+00:00\">x</M>\n";
    stream->Write(line.data(), line.size());
  }

  std::vector<std::string> Names(const std::vector<agentdata__FileInfo>& entries) {
    std::vector<std::string> names;
    for (const agentdata__FileInfo& entry : entries) names.push_back(entry.name);
    return names;
  }

  platform::testing::TempFolder folder_;
  fs::path logsFolder_ = fs::path(folder_.path()) / "Data" / "Logs";
  agent::coordinator::NullLegacyAgent holder_{folder_.path()};
  patterns::testing::RecordingXLog log_;
  patterns::testing::RecordingTrace trace_;
  patterns::testing::TestLifetime lifetime_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  std::shared_ptr<void> owner_;
  std::unique_ptr<agent::coordinator::LogRepository> repository_;
  Operations operations_;
  Processes processes_;
  Converter converter_;
  std::shared_ptr<agent::coordinator::ProcessLogServices> services_;
  std::shared_ptr<ZAD::VormSoapObjectWrapper> made_;
};

constexpr std::int32_t kBackupType = 0;
constexpr std::int32_t kRestoreType = 1;

TEST(ProcessOperationsTest, StopAndProgressOfAProcessNumber) {
  Harness harness;
  auto running = harness.operations_.Add("BACKUP 1", agent::BACKUP, "P1");
  running->status.objectName = "web01";
  harness.processes_.Register(31, running);

  vorm__stopProcessResponse stopped;
  harness.Channel().stopProcess(31, true, stopped);
  EXPECT_EQ(stopped.result.status, 0);
  EXPECT_EQ(running->cancels, std::vector<std::string>{"|terminate"});

  vorm__stopProcessResponse unknown;
  harness.Channel().stopProcess(99, false, unknown);
  EXPECT_EQ(unknown.result.status, -vorm::Status::STOP_PROCESS_FAILED);
  EXPECT_EQ(running->cancels.size(), 1u);

  vorm__loadProgressResponse progress;
  harness.Channel().loadProgress(31, progress);
  EXPECT_EQ(progress.result.status, 0);
  EXPECT_EQ(progress.progress.objectName, "web01");

  vorm__loadProgressResponse missing;
  harness.Channel().loadProgress(99, missing);
  EXPECT_EQ(missing.result.status, -vorm::Status::CANNOT_GET_PROCESS_INFORMATION);
}

TEST(ProcessOperationsTest, ProcessesOfAPlanWithNumbersCommandsAndPlanIds) {
  Harness harness;
  auto backup = harness.operations_.Add("BACKUP 1", agent::BACKUP, "P1");
  auto restore = harness.operations_.Add("RESTORE 2", agent::RESTORE, "P2");
  auto unplanned = harness.operations_.Add("BACKUP 3", agent::BACKUP, "");
  backup->status.statusMessage = "copying";
  harness.processes_.Register(40, backup);
  harness.processes_.Register(41, restore);

  vorm__loadProcessesResponse all;
  harness.Channel().loadProcesses("", all);
  ASSERT_EQ(all.result.status, 0);
  ASSERT_EQ(all.entries.size(), 3u);
  struct Expected {
    int processId;
    const char* jobId;
    const char* command;
  };
  const Expected expected[] = {{40, "P1", "BACKUP"}, {41, "P2", "RESTORE"}, {-1, "", "BACKUP"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all.entries[i].processId, expected[i].processId);
    EXPECT_EQ(all.entries[i].jobId, expected[i].jobId);
    EXPECT_EQ(all.entries[i].command, expected[i].command);
    EXPECT_TRUE(all.entries[i].registered);
    EXPECT_TRUE(all.entries[i].jobName.empty());
  }
  EXPECT_EQ(all.entries[0].progress.statusMessage, "copying");

  vorm__loadProcessesResponse one;
  harness.Channel().loadProcesses("P2", one);
  ASSERT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(one.entries[0].processId, 41);
}

TEST(ProcessOperationsTest, CompositeProcessesLeaveOutThoseWithoutANumber) {
  Harness harness;
  auto first = harness.operations_.Add("BACKUP 1", agent::BACKUP, "P1");
  auto lingering = harness.operations_.Add("BACKUP 2", agent::BACKUP, "P1");
  harness.processes_.Register(50, first);
  harness.processes_.Register(51, lingering);
  harness.converter_.Composite("BACKUP 1", 50, kBackupType, 1);
  harness.converter_.Composite("BACKUP 2", 0, kBackupType, 2);

  vorm__loadCompositeProcessesResponse listed;
  harness.Channel().loadCompositeProcesses("P1", listed);
  EXPECT_EQ(listed.result.status, 0);
  ASSERT_EQ(listed.entries.size(), 1u);
  EXPECT_EQ(listed.entries[0].processId, 50);

  struct Row {
    int processId;
    std::int32_t status;
  };
  for (const Row& row : {Row{50, 0}, Row{51, -vorm::Status::CANNOT_GET_PROCESS_INFORMATION},
                         Row{77, -vorm::Status::CANNOT_GET_PROCESS_INFORMATION}}) {
    SCOPED_TRACE(row.processId);
    vorm__loadCompositeProcessResponse one;
    harness.Channel().loadCompositeProcess(row.processId, one);
    EXPECT_EQ(one.result.status, row.status);
    if (row.status == 0) {
      EXPECT_EQ(one.process.jobId, "BACKUP 1");
    }
  }
  // The single process comes from the converter's kept copy.
  EXPECT_EQ(harness.converter_.kept, (std::vector<std::string>{"BACKUP 1", "BACKUP 2"}));
}

TEST(ProcessOperationsTest, JobStatusIsTheLatestOfTheAskedType) {
  Harness harness;
  harness.operations_.Add("BACKUP 1", agent::BACKUP, "P1");
  harness.operations_.Add("BACKUP 2", agent::BACKUP, "P1");
  harness.operations_.Add("RESTORE 3", agent::RESTORE, "P1");
  harness.operations_.Add("BACKUP 4", agent::BACKUP, "P1");
  harness.converter_.Composite("BACKUP 1", 1, kBackupType, 5);
  harness.converter_.Composite("BACKUP 2", 2, kBackupType, 9);
  harness.converter_.Composite("RESTORE 3", 3, kRestoreType, 2);
  harness.converter_.Composite("BACKUP 4", 4, kBackupType, 7);

  struct Row {
    const char* plan;
    const char* type;
    std::int32_t status;
    const char* jobId;
  };
  for (const Row& row : {Row{"P1", "backup", 0, "BACKUP 2"}, Row{"P1", "RESTORE", 0, "RESTORE 3"},
                         Row{"P1", "synch", vorm::Status::NO_JOB_STATUS, ""},
                         Row{"P9", "backup", vorm::Status::NO_JOB_STATUS, ""}}) {
    SCOPED_TRACE(std::string(row.plan) + " " + row.type);
    vorm__loadJobStatusResponse response;
    harness.Channel().loadJobStatus(row.plan, row.type, response);
    EXPECT_EQ(response.result.status, row.status);
    EXPECT_EQ(response.jobStatus.jobId, row.jobId);
    // A missing status still carries a date the schema can write.
    ASSERT_TRUE(response.jobStatus.dateTimeValue.has_value());
  }
}

TEST(ProcessOperationsTest, JobStatusFailureIsMappedIntoTheResult) {
  Harness harness;
  harness.operations_.Add("BACKUP 1", agent::BACKUP, "P1");
  vorm__loadJobStatusResponse response;
  EXPECT_EQ(harness.Channel().loadJobStatus("P1", "backup", response), SOAP_OK);
  EXPECT_EQ(response.result.status, -vorm::Status::CANNOT_GET_PROCESS_INFORMATION);
}

TEST(ProcessOperationsTest, BrowseObjectsIsNotImplemented) {
  Harness harness;
  agentdata__ObjectBrowseInfo browser;
  vorm__browseObjectsResponse response;
  EXPECT_EQ(harness.Channel().browseObjects(browser, "HYPERV", response), SOAP_OK);
  EXPECT_EQ(response.result.status, -vorm::Status::AGENT_FEATURE_NOT_IMPLEMENTED);
}

// What the channel does not do is named as the console calls it.
TEST(ProcessOperationsTest, NotImplementedNamesTheOperation) {
  Harness harness;
  agent::coordinator::SoapUIChannel& channel = harness.Channel();
  struct Case {
    const char* operation;
    std::function<agentdata__Result()> call;
  };
  const std::vector<Case> cases = {
      {"browseObjects",
       [&] {
         vorm__browseObjectsResponse response;
         channel.browseObjects(agentdata__ObjectBrowseInfo(), "HYPERV", response);
         return response.result;
       }},
      {"loadComputersForVault",
       [&] {
         vorm__loadComputersForVaultResponse response;
         channel.loadComputersForVault(agentdata__VaultSettings(), response);
         return response.result;
       }},
      {"testVaultRegistration",
       [&] {
         vorm__testVaultRegistrationResponse response;
         channel.testVaultRegistration(agentdata__VaultSettings(), response);
         return response.result;
       }},
      {"loadScheduleConfiguration",
       [&] {
         vorm__loadScheduleConfigurationResponse response;
         channel.loadScheduleConfiguration("schedule-1", response);
         return response.result;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const agentdata__Result result = c.call();
    EXPECT_EQ(result.status, -vorm::Status::AGENT_FEATURE_NOT_IMPLEMENTED);
    EXPECT_EQ(result.messageParams, std::vector<std::string>{c.operation});
  }
}

TEST(LogFilterTagTest, FieldsAndLogTypes) {
  struct Row {
    const char* field;
    const char* value;
    const char* tag;
  };
  for (const Row& row :
       {Row{"LOGTYPE", "inventory", "INVENTORY"}, Row{"logtype", "Agent", "SERVICE"},
        Row{"LogType", "BACKUP", "BACKUP"}, Row{"LOGTYPE", "restore", "RESTORE"},
        Row{"LOGTYPE", "synch", "SYNCH"}, Row{"LOGTYPE", "summary", "SUMMARY"},
        Row{"LOGTYPE", "all", ""}, Row{"JOBID", "P1", "BACKUP_PLAN:P1"},
        Row{"objectName", "web01", "OBJECT:web01"}}) {
    SCOPED_TRACE(std::string(row.field) + "=" + row.value);
    EXPECT_EQ(agent::coordinator::logFilterTag(row.field, row.value), row.tag);
  }
  for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
           {"LOGTYPE", "mail"}, {"LOGTYPE", ""}, {"SIZE", "1"}, {"", "agent"}}) {
    SCOPED_TRACE(field + "=" + value);
    try {
      agent::coordinator::logFilterTag(field, value);
      ADD_FAILURE() << "accepted";
    } catch (const VI18NError& error) {
      EXPECT_EQ(vorm::statusCodeFromMessageId(error.GetMessage()->GetNumber()),
                -vorm::Status::INVALID_LOG_TYPE);
    }
  }
}

TEST(LogListTest, ListsTheTaggedLogsOfARealFolder) {
  Harness harness;
  harness.Log("Service-Ostravel.XLOG", "", {"SERVICE"});
  harness.Log("job.XLOG", "plans/P1", {"BACKUP", "BACKUP_PLAN:P1"});
  harness.Log("restore.log", "plans/P1", {"RESTORE", "BACKUP_PLAN:P1"});
  harness.Log("other.XLOG", "plans/P2", {"BACKUP", "BACKUP_PLAN:P2"});

  auto list2 = [&](std::vector<std::pair<std::string, std::string>> pairs) {
    agentdata__PairList filter;
    for (const auto& [field, value] : pairs) filter.entries.emplace_back(field, value);
    vorm__loadLogFileList2Response response;
    harness.Channel().loadLogFileList2(filter, response);
    return response;
  };
  {
    auto agent = list2({{"LOGTYPE", "Agent"}});
    EXPECT_EQ(agent.result.status, 0);
    EXPECT_EQ(harness.Names(agent.entries), std::vector<std::string>{"Service-Ostravel.XLOG"});
  }
  {
    auto plan = list2({{"LOGTYPE", "all"}, {"JOBID", "P1"}});
    auto names = harness.Names(plan.entries);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plans\\P1\\job.XLOG", "plans\\P1\\restore.log"}));
    for (const agentdata__FileInfo& entry : plan.entries) {
      SCOPED_TRACE(entry.name);
      const bool xml = entry.name.find("XLOG") != std::string::npos;
      EXPECT_GT(entry.size, 0);
      EXPECT_EQ(entry.date.size(), 28u);
      ASSERT_EQ(entry.customInfo.size(), 1u);
      EXPECT_EQ(entry.customInfo[0].objectId, "ExtendedLogFileInfo");
      const std::string& info = entry.customInfo[0].xmlObject;
      EXPECT_NE(info.find(xml ? ">XML<" : ">TEXT<"), std::string::npos) << info;
      EXPECT_NE(info.find(xml ? ">true<" : ">false<"), std::string::npos) << info;
    }
  }
  {
    auto mail = list2({{"LOGTYPE", "mail"}});
    EXPECT_EQ(mail.result.status, -vorm::Status::INVALID_LOG_TYPE);
    EXPECT_TRUE(mail.entries.empty());
  }

  // The older request builds the same filter; without a job id it filters
  // by log type only.
  struct Row {
    const char* type;
    const char* job;
    std::size_t count;
    std::int32_t status;
  };
  for (const Row& row : {Row{"backup", "", 2, 0}, Row{"backup", "P2", 1, 0},
                         Row{"mail", "", 0, -vorm::Status::INVALID_LOG_TYPE}}) {
    SCOPED_TRACE(std::string(row.type) + "/" + row.job);
    vorm__loadLogFileListResponse response;
    harness.Channel().loadLogFileList(row.type, row.job, response);
    EXPECT_EQ(response.result.status, row.status);
    EXPECT_EQ(response.entries.size(), row.count);
  }
}

TEST(LogNameTest, ConsoleFormOfRepositoryNames) {
  EXPECT_EQ(agent::coordinator::consoleLogName("a/b/c.XLOG"), "a\\b\\c.XLOG");
  EXPECT_TRUE(vorm::isXmlLogName("a/b.xlog"));
  EXPECT_TRUE(vorm::isXmlLogName("XLOG"));
  EXPECT_FALSE(vorm::isXmlLogName("b.log"));
  EXPECT_FALSE(vorm::isXmlLogName("b.XLOG.txt"));
}

TEST(LogPageTest, OnlyLogsBelowTheLogFolderAreRead) {
  Harness harness;
  fs::create_directories(harness.logsFolder_ / "plans");
  std::ofstream(harness.logsFolder_ / "plans" / "job.log") << "first line\nsecond line\n";
  const fs::path outside = fs::path(harness.folder_.path()) / "Configuration";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.log") << "not for the console\n";
  fs::create_directory_symlink(outside, harness.logsFolder_ / "escape");

  agentdata__FilteredLogBrowseInfo browse;
  browse.loadType = "LAST";
  browse.loadTypeCode = 0;
  browse.pageSize = 10;
  {
    vorm__getFilteredLogPageResponse page;
    harness.Channel().getFilteredLogPage("ignored", "plans\\job.log", browse, page);
    EXPECT_EQ(page.result.status, 0) << testing::PrintToString(page.result.messageParams) << " "
                                     << harness.Channel().Info().getConfigDirectory();
    ASSERT_FALSE(page.page.lines.empty());
    EXPECT_EQ(page.page.lines.front().text, "first line");
  }
  for (const std::string name :
       {"..\\x", "..\\..\\Configuration\\secret.log", "escape\\secret.log", "", "C:\\x.log"}) {
    SCOPED_TRACE(name);
    vorm__getFilteredLogPageResponse page;
    harness.Channel().getFilteredLogPage("", name, browse, page);
    EXPECT_EQ(page.result.status, -vorm::Status::LOG_FILE_DOES_NOT_EXIST);
    EXPECT_EQ(page.result.messageParams, std::vector<std::string>{"Data\\Logs\\" + name});
    EXPECT_TRUE(page.page.lines.empty());
  }
}

// A log read once is kept with its page marks for every console connection
// until the cache is flushed: a log replaced meanwhile is seen only then.
TEST(LogPageTest, PagedLogsAreKeptUntilTheCacheIsFlushed) {
  Harness harness;
  const fs::path log = harness.logsFolder_ / "job.log";
  std::ofstream(log) << "old 1\nold 2\nold 3\n";
  agentdata__FilteredLogBrowseInfo browse;
  browse.loadType = "GOTO";
  browse.loadTypeCode = 1;
  browse.pageSize = 1;
  auto firstLine = [&](ZAD::VormSoapObjectWrapper& made, unsigned page) {
    browse.page = page;
    vorm__getFilteredLogPageResponse response;
    dynamic_cast<agent::coordinator::SoapUIChannel&>(made).getFilteredLogPage("", "job.log", browse,
                                                                              response);
    EXPECT_EQ(response.result.status, 0);
    return response.page.lines.empty() ? std::string() : response.page.lines.front().text;
  };
  EXPECT_EQ(firstLine(*harness.made_, 1), "old 1");
  std::ofstream(harness.logsFolder_ / "job.new") << "new 1\nnew 2\nnew 3\n";
  fs::rename(harness.logsFolder_ / "job.new", log);

  // Another connection pages the kept log from its known page.
  std::shared_ptr<ZAD::VormSoapObjectWrapper> other = harness.Connect();
  EXPECT_EQ(firstLine(*other, 2), "old 2");
  // The same names reach the same log through the base handlers.
  vorm__loadLogFileResponse whole;
  harness.Channel().loadLogFile("", "job.log", false, whole);
  EXPECT_EQ(whole.result.status, 0);
  EXPECT_EQ(whole.buffer, "new 1\nnew 2\nnew 3\n");

  vorm__flushCacheResponse flushed;
  harness.Channel().flushCache(flushed);
  EXPECT_EQ(flushed.result.status, 0);
  EXPECT_EQ(firstLine(*other, 2), "new 2");
}

}  // namespace process_log_test
