// Job and upgrade events through the real runtime, and their one-line record
// text read back by the runtime and by an independent reader.

#include <gtest/gtest.h>

#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "management/schema/event_record.h"
#include "management/schema/testkit/schema_fixture.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"

namespace vorm {
namespace {

class JobEvents : public testkit::SchemaFixture {
 protected:
  static std::string Child(const std::string& xml, const std::string& local) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    return doc.document_element().child(("agentdata:" + local).c_str()).text().get();
  }
};

constexpr const char* kStamp =
    "<agentdata:dateTime>0000-00-00T00:00:00.00+00:00</agentdata:dateTime>"
    "<agentdata:timeZoneName>timezone not set</agentdata:timeZoneName>"
    "<agentdata:isDaylightSaving>false</agentdata:isDaylightSaving>";

TEST_F(JobEvents, DefaultJobEventWrittenInTreeAndIndentModeCarriesTheConstructorTexts) {
  agentdata__JobEvent event;
  EXPECT_EQ(event.imode_for_streaming, SOAP_XML_TREE | SOAP_XML_INDENT);
  soap_set_omode(&ctx_, event.imode_for_streaming);
  std::string xml = Write(event, "agentdata:JobEvent");
  EXPECT_NE(xml.find("\n\t<agentdata:eventJobStatus>"), std::string::npos);
  // The schedule entry's own content belongs to its class.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  pugi::xml_node entry = doc.document_element().child("agentdata:ScheduleEntry");
  ASSERT_TRUE(entry);
  while (entry.first_child()) entry.remove_child(entry.first_child());
  std::ostringstream stripped;
  doc.save(stripped, "", pugi::format_raw);
  const std::string expected =
      std::string(
          "<agentdata:JobEvent xmlns:agentdata=\"urn:agent-management-data-structures\">"
          "<agentdata:eventJobStatus>UNKNOWN</agentdata:eventJobStatus>"
          "<agentdata:agentId>UndefinedAgentId</agentdata:agentId>"
          "<agentdata:jobId>UndefinedJobId</agentdata:jobId><agentdata:DateTime>") +
      kStamp +
      "</agentdata:DateTime><agentdata:operationType>UNKNOWN</agentdata:operationType>"
      "<agentdata:eventGuid>00000000-0000-0000-0000-000000000000</agentdata:eventGuid>"
      "<agentdata:processId>0</agentdata:processId><agentdata:jobType>UNKNOWN</agentdata:jobType>"
      "<agentdata:jobTrigger>UNKNOWN</agentdata:jobTrigger><agentdata:ScheduleEntry/>"
      "<agentdata:safesetId>0</agentdata:safesetId>"
      "<agentdata:logFile>Undefined log file</agentdata:logFile>"
      "<agentdata:originalSize>0</agentdata:originalSize>"
      "<agentdata:deltizedBytesProcessed>0</agentdata:deltizedBytesProcessed>"
      "<agentdata:compressedBytesProcessed>0</agentdata:compressedBytesProcessed>"
      "<agentdata:approximateBytesDeferred>0</agentdata:approximateBytesDeferred>"
      "<agentdata:errors>0</agentdata:errors><agentdata:warnings>0</agentdata:warnings>"
      "<agentdata:MissedSinceTime>" +
      kStamp + "</agentdata:MissedSinceTime></agentdata:JobEvent>";
  EXPECT_EQ(testkit::XmlDifference(expected, stripped.str()), "");
}

constexpr const char* kEventHead =
    "<ad:JobEvent xmlns:ad=\"urn:agent-management-data-structures\">"
    "<ad:eventJobStatus>CoMpLeTeD_wItH_eRrOrS</ad:eventJobStatus><ad:agentId>A</"
    "ad:agentId><ad:jobId>J</ad:jobId>"
    "<ad:DateTime><ad:dateTime>2026-01-02T03:04:05.06+01:00</ad:dateTime><ad:timeZoneName>Z</"
    "ad:timeZoneName>"
    "<ad:isDaylightSaving>false</ad:isDaylightSaving></ad:DateTime><ad:operationType>backup</"
    "ad:operationType>"
    "<ad:eventGuid>G</ad:eventGuid>";
constexpr const char* kEventJobType = "<ad:jobType>hyperv</ad:jobType>";

TEST_F(JobEvents, JobEventTextsBecomeCodesAndStrictReadingNeedsOnlyTheRequiredMembers) {
  // A complete schedule entry as its own class writes it.
  agentdata__ScheduleEntry entry;
  std::string written = Write(entry, "agentdata:ScheduleEntry");
  const std::string kEventTail =
      kEventJobType + written.substr(written.find("<agentdata:ScheduleEntry"));
  struct Case {
    const char* name;
    std::string body;
    int error;
  } cases[] = {
      {"minimal with an unknown trigger",
       std::string(kEventHead) + "<ad:processId>9</ad:processId>" + kEventTail +
           "<ad:jobTrigger>whenever</ad:jobTrigger>",
       0},
      {"without processId", std::string(kEventHead) + kEventTail, SOAP_OCCURS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agentdata__JobEvent event;
    ASSERT_EQ(ReadDocument(&event, c.body + "</ad:JobEvent>", true), c.error);
    if (c.error) continue;
    EXPECT_EQ(event.eventJobStatus, "CoMpLeTeD_wItH_eRrOrS");
    EXPECT_EQ(event.eventJobStatusCode, 11);
    EXPECT_EQ(event.jobTriggerCode, 3);
    EXPECT_EQ(event.operationTypeCode, 0);
    EXPECT_EQ(event.jobTypeCode, 17);
    const std::string xml = Write(event);
    EXPECT_EQ(Child(xml, "eventJobStatus"), "COMPLETED_WITH_ERRORS");
    EXPECT_EQ(Child(xml, "jobTrigger"), "UNKNOWN");
    EXPECT_EQ(Child(xml, "jobType"), "HYPERV");
    EXPECT_EQ(Child(xml, "logFile"), "Undefined log file");  // absent on input: kept
  }
}

TEST_F(JobEvents, CopiesCarryEveryMemberAndSoapDefaultLeavesTheHandWrittenOnes) {
  agentdata__JobEvent event;
  event.imode_for_streaming = 0x1000;
  event.job_processing_memory_buffer.resize(2);
  event.job_processing_memory_buffer[1].retentionId = "r";
  event.jobTriggerCode = 1;
  agentdata__JobEvent copy(event);
  EXPECT_EQ(copy.imode_for_streaming, 0x1000);
  ASSERT_EQ(copy.job_processing_memory_buffer.size(), 2u);
  EXPECT_EQ(copy.job_processing_memory_buffer[1].retentionId, "r");
  EXPECT_EQ(copy.jobTriggerCode, 1);

  copy.soap_default(&ctx_);
  EXPECT_EQ(copy.imode_for_streaming, 0x1000);
  EXPECT_EQ(copy.jobTriggerCode, 1);
  EXPECT_EQ(copy.logFile, "");
  EXPECT_EQ(copy.DateTime.dateTime, "");
}

TEST_F(JobEvents, UpgradeEventStatusRoundTrips) {
  agentdata__AutoUpgradeEvent event;
  EXPECT_EQ(event.imode_for_streaming, 0x22000);
  event.autoEventUpgradeStatusCode = 16;
  const std::string xml = Write(event);
  EXPECT_EQ(Child(xml, "autoEventUpgradeStatus"), "FINAL_NO_UPGRADE_AVAILABLE");
  EXPECT_EQ(Child(xml, "brandName"), "UndefinedBrandName");
  EXPECT_EQ(Child(xml, "oldVersion"), "0.0.0");
  agentdata__AutoUpgradeEvent back;
  back.autoEventUpgradeStatusCode = 0;
  ASSERT_EQ(ReadDocument(&back, xml, true), 0);
  EXPECT_EQ(back.autoEventUpgradeStatusCode, 16);
}

TEST_F(JobEvents, BlankingRemovesEveryPasswordTextAndKeepsEverythingElse) {
  agentdata__JobEvent event;
  agentdata__Credentials credentials;
  credentials.username = "operator";
  credentials.password = "pw-source-secret";
  agentdata__JobSource source;
  source.credentials.push_back(credentials);
  agentdata__BackupOptions backup;
  backup.sources.push_back(source);
  agentdata__RestoreOptions restore;
  restore.password = "pw-restore-secret";
  restore.dataSources.push_back(source);
  restore.destination = "D:\\restore";
  event.backup.push_back(backup);
  event.restore.push_back(restore);

  const std::string before = Write(event);
  ASSERT_NE(before.find("pw-source-secret"), std::string::npos);
  ASSERT_NE(before.find("pw-restore-secret"), std::string::npos);
  event.blankPasswords();
  const std::string after = Write(event);
  EXPECT_EQ(after.find("pw-"), std::string::npos);

  // The same document once the three password texts are emptied by hand.
  std::string expected = before;
  for (const char* secret : {"pw-source-secret", "pw-restore-secret"})
    for (auto at = expected.find(secret); at != std::string::npos; at = expected.find(secret))
      expected.erase(at, std::string(secret).size());
  EXPECT_EQ(testkit::XmlDifference(expected, after), "");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(after.c_str()));
  EXPECT_EQ(doc.select_nodes("//agentdata:password").size(), 3u);
  EXPECT_EQ(doc.select_nodes("//agentdata:username[text()='operator']").size(), 2u);
}

TEST_F(JobEvents, TwoLineLogFileSurvivesTheOneLineRecord) {
  agentdata__JobEvent event;
  event.logFile = "C:\\logs\\first line\nsecond line";
  const std::string written = Write(event, "JobEvent");
  const std::string line = eventRecordLine(written);
  ASSERT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_NE(line.find("first line&#xA;second line"), std::string::npos);

  agentdata__JobEvent back;
  ASSERT_EQ(ReadDocument(&back, line), 0);
  EXPECT_EQ(back.logFile, event.logFile);

  const std::string path =
      ::testing::TempDir() + "job_event_record_" + std::to_string(::getpid()) + ".xml";
  std::ofstream(path) << line;
  const std::string python = testkit::ShellOutput(
      "/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; "
      "r = E.parse(sys.argv[1]).getroot(); "
      "print(repr(r.find(\"{urn:agent-management-data-structures}logFile\").text))' " +
      path);
  std::remove(path.c_str());
  EXPECT_EQ(python, "'C:\\\\logs\\\\first line\\nsecond line'");

  // A record in the older form, every line feed blanked, still reads.
  std::string older = written;
  for (char& c : older)
    if (c == '\n') c = ' ';
  agentdata__JobEvent olderBack;
  ASSERT_EQ(ReadDocument(&olderBack, older), 0);
  EXPECT_EQ(olderBack.logFile, "C:\\logs\\first line second line");
}

}  // namespace
}  // namespace vorm
