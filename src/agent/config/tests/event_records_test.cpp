// Job and upgrade events in the unsent-events file: their one-line record
// text (checked by xmllint), older records, the settings a read event keeps,
// appends from two processes at once, and the event model behind the record
// file, uploading to the Python stand-in of the notification service.
#include "agent/config/event_records.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/context_folder_test.h"
#include "agent/config/testing/event_model.h"
#include "csl/testing/recording_logger.h"
#include "formats/event_record_file.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/testkit/notification_peer.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"

namespace vorm::event_records_test {

using config_testing::ScopedEventModel;
using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using testkit::ShellOutput;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EventRecords : public config_testing::ContextFolderTest {
 protected:
  // An event the record file accepts: an identity and a recent date.
  static agentdata__JobEvent Identified(const std::string& guid) {
    agentdata__JobEvent event;
    event.agentId = "agent-7";
    event.jobId = "Nightly";
    event.eventGuid = guid;
    event.eventJobStatusCode = 3;
    event.operationTypeCode = 0;
    event.DateTime.setToNow();
    return event;
  }

  // The text stored in a file, checked by xmllint on its own.
  std::string Xmllint(const std::string& xml) const {
    const std::string file = path("event.xml");
    std::ofstream(file, std::ios::binary) << xml;
    return ShellOutput("xmllint --noout '" + file + "' 2>&1; echo $?");
  }
};

TEST_F(EventRecords, DefaultJobEventIsOneWellFormedLineAndReadsBack) {
  agentdata__JobEvent event;
  event.soap = &context_;
  event.logFile = "first line\nsecond line";
  csl::JobEventRecord record;
  ASSERT_TRUE(event.ToEventRecord(record));
  EXPECT_EQ(event.imode_for_streaming, 0x22000);
  EXPECT_EQ(event.soap, &context_);

  const std::string* text = record.FindValue("JobEvent");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->find('\n'), std::string::npos);
  // The plain mode: no indentation.
  EXPECT_EQ(text->find('\t'), std::string::npos);
  EXPECT_NE(text->find("first line&#xA;second line"), std::string::npos);
  EXPECT_NE(text->find("<JobEvent"), std::string::npos);
  EXPECT_EQ(Xmllint(*text), "0");
  for (const char* expected : {">UndefinedAgentId<", ">UndefinedJobId<",
                               ">00000000-0000-0000-0000-000000000000<", ">UNKNOWN<"})
    EXPECT_NE(text->find(expected), std::string::npos) << expected;

  agentdata__JobEvent back;
  ASSERT_TRUE(back.FromEventRecord(record));
  EXPECT_EQ(back.soap, nullptr);
  EXPECT_EQ(back.logFile, "first line\nsecond line");
  EXPECT_EQ(back.agentId, "UndefinedAgentId");
  EXPECT_EQ(back.eventGuid, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(back.operationTypeCode, 3);

  // The record survives its own line form.
  csl::JobEventRecord reread;
  ASSERT_TRUE(reread.fromString(record.toString(), "test"));
  agentdata__JobEvent again;
  ASSERT_TRUE(again.FromEventRecord(reread));
  EXPECT_EQ(again.logFile, "first line\nsecond line");
}

TEST_F(EventRecords, EventWithoutContextIsWrittenThroughATemporaryOne) {
  agentdata__JobEvent event = Identified("g-1");
  csl::JobEventRecord record;
  ASSERT_TRUE(event.ToEventRecord(record));
  EXPECT_EQ(event.soap, nullptr);
  ASSERT_NE(record.FindValue("JobEvent"), nullptr);
  agentdata__JobEvent back;
  ASSERT_TRUE(back.FromEventRecord(record));
  EXPECT_EQ(back.eventGuid, "g-1");
  EXPECT_EQ(back.eventJobStatusCode, 3);
  EXPECT_EQ(back.operationTypeCode, 0);
}

TEST_F(EventRecords, UpgradeEventIsStoredUnderItsItemAsElementUpgradeEvent) {
  agentdata__AutoUpgradeEvent event;
  event.agentId = "agent-7";
  event.brandName = "Brand";
  event.newVersion = "8.61";
  event.autoEventUpgradeStatusCode = 16;
  csl::UpgradeEventRecord record;
  ASSERT_TRUE(event.ToEventRecord(record));
  EXPECT_EQ(record.FindValue("JobEvent"), nullptr);
  const std::string* text = record.FindValue("AutoUpgradeEvent");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->find("<UpgradeEvent"), std::string::npos);
  EXPECT_EQ(Xmllint(*text), "0");

  agentdata__AutoUpgradeEvent back;
  ASSERT_TRUE(back.FromEventRecord(record));
  EXPECT_EQ(back.newVersion, "8.61");
  EXPECT_EQ(back.autoEventUpgradeStatusCode, 16);

  // Without its item an upgrade record does not read, and says nothing.
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  csl::UpgradeEventRecord empty;
  empty.ValueAt("AgentId") = "agent-7";
  EXPECT_FALSE(back.FromEventRecord(empty));
  EXPECT_EQ(LoggedNumbers(logger), "");
}

TEST_F(EventRecords, OlderRecordsReadTheirSeparateItems) {
  struct Case {
    const char* name;
    std::string line;
    std::string jobId;
    int status;
    std::string agentId;
    long long errors;
    std::string dateTime;
    std::string scheduleIdentifier;
  } cases[] = {
      {"only the job and its status", "JobId=J1,EventJobStatus=3,", "J1", 3, "UndefinedAgentId", 0,
       "0000-00-00T00:00:00.00+00:00", ""},
      {"the other fields",
       "AgentId=A9,JobId=J2,EventJobStatus=11,Errors=42,OperationType=1,JobTrigger=1,"
       "DateTimeString=2026-01-02T03:04:05.06+01:00,DateTimeIsDaylightSaving=true,"
       "ScheduleEntryIdentifier=S1,SafesetId=77,LogFile=L,",
       "J2", 11, "A9", 42, "2026-01-02T03:04:05.06+01:00", "S1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    csl::JobEventRecord record;
    ASSERT_TRUE(record.Record::fromString(c.line, "test"));
    agentdata__JobEvent event;
    ASSERT_TRUE(event.FromEventRecord(record));
    EXPECT_EQ(event.jobId, c.jobId);
    EXPECT_EQ(event.eventJobStatusCode, c.status);
    EXPECT_EQ(event.eventJobStatus, JobResult::to_str(c.status));
    EXPECT_EQ(event.agentId, c.agentId);
    EXPECT_EQ(event.errors, c.errors);
    EXPECT_EQ(event.DateTime.dateTime, c.dateTime);
    EXPECT_EQ(event.ScheduleEntry.identifier, c.scheduleIdentifier);
  }
  csl::JobEventRecord record;
  ASSERT_TRUE(record.Record::fromString(cases[1].line, "test"));
  agentdata__JobEvent event;
  ASSERT_TRUE(event.FromEventRecord(record));
  EXPECT_EQ(event.operationType, "RESTORE");
  EXPECT_EQ(event.jobTrigger, "ADHOC");
  EXPECT_EQ(event.safesetId, 77u);
  EXPECT_TRUE(event.DateTime.isDaylightSaving);
  EXPECT_EQ(event.logFile, "L");
  EXPECT_EQ(event.eventGuid, "00000000-0000-0000-0000-000000000000");
}

// The settings a read event points to belong to the context of the read,
// which is gone when FromEventRecord returns: they must have been moved.
TEST_F(EventRecords, ReadEventKeepsItsProcessingAndLogSettings) {
  agentdata__JobEvent event = Identified("g-2");
  agentdata__JobProcessing first, second;
  first.retentionId = "daily";
  first.deltaBlockSize = 4096;
  second.retentionId = "weekly";
  event.backup.resize(3);
  event.backup[0].processing = &first;
  event.backup[2].processing = &second;
  agentdata__JobLogSettings log;
  log.maxLogCopies = 9;
  event.restore.resize(2);
  event.restore[1].logSettings = &log;
  csl::JobEventRecord record;
  ASSERT_TRUE(event.ToEventRecord(record));

  agentdata__JobEvent back;
  ASSERT_TRUE(back.FromEventRecord(record));
  ASSERT_EQ(back.backup.size(), 3u);
  ASSERT_EQ(back.job_processing_memory_buffer.size(), 3u);
  EXPECT_EQ(back.backup[0].processing, &back.job_processing_memory_buffer[0]);
  EXPECT_EQ(back.backup[1].processing, nullptr);
  EXPECT_EQ(back.backup[2].processing, &back.job_processing_memory_buffer[2]);
  EXPECT_EQ(back.backup[0].processing->retentionId, "daily");
  EXPECT_EQ(back.backup[0].processing->deltaBlockSize, 4096);
  EXPECT_EQ(back.backup[2].processing->retentionId, "weekly");
  ASSERT_EQ(back.restore.size(), 2u);
  EXPECT_EQ(back.restore[0].logSettings, nullptr);
  ASSERT_NE(back.restore[1].logSettings, nullptr);
  EXPECT_EQ(back.restore[1].logSettings->maxLogCopies, 9);

  // Written again through a context of its own, every setting is there.
  back.soap = &context_;
  std::ostringstream again;
  again << back;
  EXPECT_NE(again.str().find(">weekly<"), std::string::npos);
  EXPECT_NE(again.str().find(">9<"), std::string::npos);
}

TEST_F(EventRecords, UnreadableRecordsAndOperatorsFailLoudly) {
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  csl::JobEventRecord record;
  record.ValueAt("JobEvent") = "<JobEvent><agentId>";
  agentdata__JobEvent event;
  EXPECT_FALSE(event.FromEventRecord(record));
  EXPECT_EQ(event.soap, nullptr);
  EXPECT_EQ(LoggedNumbers(logger), "10082 ");

  // The operators need the event's context.
  std::ostringstream out;
  EXPECT_THROW(out << event, PelmarException);
  event.soap = &context_;
  std::istringstream in("not xml");
  EXPECT_THROW(in >> event, PelmarException);
  EXPECT_EQ(context_.is, nullptr);
}

TEST_F(EventRecords, AddBackupTypeParameterCompletesOnlyWhatLacksIt) {
  agentdata__JobEvent event;
  event.backup.resize(2);
  event.backup[0].sources.resize(3);
  event.backup[0].sources[0].parameters.emplace_back("Other", "x");
  event.backup[0].sources[1].parameters.emplace_back("backuptype", "FULL");
  event.addBackupTypeParameter(agentdata__Pair("BackupType", "INCREMENTAL"));

  struct Case {
    size_t option, source;
    std::vector<std::string> fields;
    std::string last;
  } cases[] = {
      {0, 0, {"Other", "BackupType"}, "INCREMENTAL"},
      {0, 1, {"backuptype"}, "FULL"},
      {0, 2, {"BackupType"}, "INCREMENTAL"},
      {1, 0, {"BackupType"}, "INCREMENTAL"},
  };
  EXPECT_EQ(event.backup[1].sources.size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + "/" + std::to_string(c.source));
    const auto& parameters = event.backup[c.option].sources[c.source].parameters;
    std::vector<std::string> fields;
    for (const auto& p : parameters) fields.push_back(p.field);
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(parameters.back().value, c.last);
  }
}

TEST_F(EventRecords, StoredEventsHoldNoPasswordAndRefusedOnesAreNotWritten) {
  ScopedEventModel model;
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  const std::string file = path("events.unsent");

  agentdata__JobEvent event = Identified("g-3");
  event.backup.resize(1);
  event.backup[0].sources.resize(1);
  event.backup[0].sources[0].credentials.resize(1);
  event.backup[0].sources[0].credentials[0].username = "backup-user";
  event.backup[0].sources[0].credentials[0].password = "Sup3rS3cret";
  event.restore.resize(1);
  event.restore[0].password = "R3storeS3cret";
  ASSERT_TRUE(event.AppendToRecordFile(file));
  EXPECT_EQ(event.backup[0].sources[0].credentials[0].password, "Sup3rS3cret");
  EXPECT_EQ(ShellOutput("grep -c backup-user '" + file + "'"), "1");
  EXPECT_EQ(ShellOutput("grep -c -e Sup3rS3cret -e R3storeS3cret '" + file + "'"), "0");
  EXPECT_EQ(LoggedNumbers(logger), "");

  const std::string before = ReadFile(file);
  struct Case {
    const char* name;
    std::string agentId, guid;
  } cases[] = {{"no agent id", "", "g-4"}, {"no event GUID", "agent-7", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agentdata__JobEvent refused = Identified(c.guid);
    refused.agentId = c.agentId;
    logger.texts.clear();
    EXPECT_FALSE(refused.AppendToRecordFile(file));
    EXPECT_EQ(LoggedNumbers(logger), "10082 ");
    EXPECT_EQ(ReadFile(file), before);
  }
  agentdata__AutoUpgradeEvent upgrade;
  upgrade.agentId = "";
  logger.texts.clear();
  EXPECT_FALSE(upgrade.AppendToRecordFile(file));
  EXPECT_EQ(LoggedNumbers(logger), "10082 ");
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(EventRecords, TwoProcessesAppendingAtOnceLoseNothing) {
  ScopedEventModel model;
  const std::string file = path("events.unsent");
  constexpr int kPerProcess = 1000;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      char byte;
      // Both start when the parent closes its end.
      while (read(go[0], &byte, 1) > 0) {
      }
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        agentdata__JobEvent event = Identified("p" + std::to_string(p) + "-" + std::to_string(i));
        if (!event.AppendToRecordFile(file)) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  csl::EventRecordFile events(file);
  ASSERT_TRUE(events.GetRecordFile()->InitializeLock());
  ASSERT_TRUE(events.LoadLocked());
  ASSERT_EQ(events.GetRecordFile()->Count(), 2u * kPerProcess);
  std::set<std::string> guids;
  for (const auto& record : events.GetRecordFile()->Records()) {
    agentdata__JobEvent event;
    ASSERT_TRUE(event.FromEventRecord(*record));
    guids.insert(event.eventGuid);
  }
  EXPECT_EQ(guids.size(), 2u * kPerProcess);
}

// The record file's seam: with the model installed the file loads, describes
// and uploads its events; without it nothing is sent.
TEST_F(EventRecords, RecordFileUploadsThroughTheInstalledModel) {
  testkit::NotificationPeer peer;
  const std::string file = path("events.unsent");
  {
    ScopedEventModel model;
    agentdata__JobEvent job = Identified("g-5");
    job.backup.resize(1);
    job.backup[0].sources.resize(1);
    job.backup[0].sources[0].credentials.resize(1);
    job.backup[0].sources[0].credentials[0].password = "Sup3rS3cret";
    ASSERT_TRUE(job.AppendToRecordFile(file));
    agentdata__AutoUpgradeEvent upgrade;
    upgrade.agentId = "agent-7";
    upgrade.DateTime.setToNow();
    ASSERT_TRUE(upgrade.AppendToRecordFile(file));

    csl::EventRecordFile events(file);
    ASSERT_TRUE(events.GetRecordFile()->InitializeLock());
    ASSERT_TRUE(events.LoadLocked());
    ASSERT_EQ(events.GetRecordFile()->Count(), 2u);
    auto front = std::dynamic_pointer_cast<csl::EventRecord>(events.Front());
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->Describe().rfind("JobId=Nightly,DateTimeString=", 0), 0u);
    EXPECT_NE(front->Describe().find(",OperationType=BACKUP,EventJobStatus="), std::string::npos);

    peer.Reply("UploadJobEvent",
               "<vorn:UploadJobEventResponse><vorn:result><agentdata:status>7</agentdata:status>"
               "</vorn:result></vorn:UploadJobEventResponse>");
    context_.soap_endpoint = peer.Endpoint().c_str();
    int result = -100;
    EXPECT_EQ(front->Upload(&context_, result), SOAP_OK);
    EXPECT_EQ(result, 7);
    auto upgradeRecord =
        std::dynamic_pointer_cast<csl::EventRecord>(events.GetRecordFile()->Records().back());
    result = -100;
    EXPECT_EQ(upgradeRecord->Upload(&context_, result), SOAP_OK);
    EXPECT_EQ(result, 0);

    ASSERT_EQ(peer.RequestCount(), 2);
    EXPECT_NE(peer.Action(1).find("UploadJobEvent"), std::string::npos);
    EXPECT_NE(peer.Body(1).find(">g-5<"), std::string::npos);
    EXPECT_EQ(peer.Body(1).find("Sup3rS3cret"), std::string::npos);
    EXPECT_NE(peer.Action(2).find("UploadAutoUpgradeEvent"), std::string::npos);
    EXPECT_NE(peer.Body(2).find(">agent-7<"), std::string::npos);
  }
  // Nothing installed: the same file neither loads nor uploads.
  csl::EventRecordFile events(file);
  ASSERT_TRUE(events.GetRecordFile()->InitializeLock());
  EXPECT_FALSE(events.LoadLocked());
  csl::JobEventRecord record;
  record.ValueAt("JobEvent") = "<JobEvent/>";
  int result = -100;
  EXPECT_EQ(record.Upload(&context_, result), csl::kNoEventModelStatus);
  EXPECT_EQ(peer.RequestCount(), 2);
}

}  // namespace vorm::event_records_test
