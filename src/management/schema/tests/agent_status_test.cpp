// Online status, activity events and their dates, versions, the update
// summary, live objects and features, and the catalogue restore request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"
#include "ovccl/escaping.h"

namespace vorm::schema_classes_test {

namespace {

std::string ActivityEventDocument(const std::string& event, const std::string& timestamp,
                                  const std::string& more = "") {
  return Ad("AgentActivityEvent", "<a:event>" + event + "</a:event>" + more + "<a:timestamp>" +
                                      timestamp + "</a:timestamp>");
}

constexpr const char* kZeroEventDate = "0000-00-00T00:00:00.00+00:00";

}  // namespace

using AgentStatus = SchemaClasses;

TEST_F(AgentStatus, ActivityEventDatesAreReadInBothFormsAndWrittenWithHundredths) {
  struct Case {
    std::string event;
    std::string timestamp;
    int code;
    std::string writtenEvent;
    std::string writtenTimestamp;
  };
  const std::vector<Case> cases = {
      {"job_backup", "2026-12-14T15:30:05.07+01:00", 101, "JOB_BACKUP",
       "2026-12-14T15:30:05.07+01:00"},
      {"Schedule_Updated", "2026-01-02T03:04:05-05:30", 2, "SCHEDULE_UPDATED",
       "2026-01-02T03:04:05.00-05:30"},
      {"rebooted", "2026-06-30T23:59:59.99+00:00", 104, "UNKNOWN", "2026-06-30T23:59:59.99+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    auto* event =
        ReadNew<agentdata__AgentActivityEvent>(ActivityEventDocument(c.event, c.timestamp), true);
    ASSERT_NE(event, nullptr) << readError_;
    EXPECT_EQ(event->eventCode, c.code);
    ASSERT_TRUE(event->timestampValue.has_value());
    std::string xml = Write(*event);
    EXPECT_EQ(lastWriteError_, 0);
    EXPECT_EQ(FaultString(), "");
    EXPECT_EQ(testkit::XmlDifference(
                  Ad("AgentActivityEvent", "<a:event>" + c.writtenEvent +
                                               "</a:event><a:instance/><a:name/><a:timestamp>" +
                                               c.writtenTimestamp + "</a:timestamp>"),
                  xml),
              "");
  }
}

TEST_F(AgentStatus, ActivityEventDateFaults) {
  // Plain documents carry no SOAP version; the codes are those of SOAP 1.1.
  soap_set_version(&ctx_, 1);
  // Without a date: the fault is recorded, the zero date is written and reads back.
  agentdata__AgentActivityEvent undated;
  undated.eventCode = 101;
  std::string xml = Write(undated);
  EXPECT_EQ(FaultString(), "AgentActivityEvent.timestamp cannot be empty");
  EXPECT_STREQ(*soap_faultcode(&ctx_), "SOAP-ENV:Server");
  EXPECT_EQ(Children(xml, "timestamp"), std::vector<std::string>{kZeroEventDate});
  auto* back = ReadNew<agentdata__AgentActivityEvent>(xml, true);
  ASSERT_NE(back, nullptr) << readError_;
  EXPECT_EQ(ovccl::dateTimeToString(back->timestampValue->Value()), kZeroEventDate);

  // The zero date is refused on output; the event keeps its text.
  soap_set_version(&ctx_, 1);
  back->event = "as read";
  xml = Write(*back);
  EXPECT_EQ(FaultString(), "AgentActivityEvent.timestamp is invalid.");
  EXPECT_EQ(Children(xml, "event"), std::vector<std::string>{"as read"});

  // A text of another length reads as the zero date, without a fault.
  auto* odd =
      ReadNew<agentdata__AgentActivityEvent>(ActivityEventDocument("job_restore", "2026-12-14"));
  ASSERT_NE(odd, nullptr) << readError_;
  EXPECT_EQ(ovccl::dateTimeToString(odd->timestampValue->Value()), kZeroEventDate);
  EXPECT_EQ(odd->eventCode, 102);

  // An empty text fails the read as the sender's fault.
  EXPECT_EQ(ReadNew<agentdata__AgentActivityEvent>(ActivityEventDocument("job_backup", "")),
            nullptr);
  EXPECT_EQ(readError_, SOAP_FAULT);
  EXPECT_EQ(FaultString(), "AgentActivityEvent.timestamp cannot be empty");
  soap_set_version(&ctx_, 1);
  agentdata__AgentActivityEvent empty;
  EXPECT_NE(empty.get(&ctx_), 0);
  EXPECT_STREQ(*soap_faultcode(&ctx_), "SOAP-ENV:Client");
}

TEST_F(AgentStatus, CopiedActivityEventKeepsItsParametersAndRendersItsTextsAgain) {
  auto* source = ReadNew<agentdata__AgentActivityEvent>(ActivityEventDocument(
      "job_backup", "2026-12-14T15:30:05.07+01:00",
      "<a:instance>i1</a:instance><a:name>Nightly</a:name>"
      "<a:parameters><a:field>safeset</a:field><a:value>42</a:value></a:parameters>"));
  ASSERT_NE(source, nullptr) << readError_;
  agentdata__AgentActivityEvent copy(*source);
  EXPECT_EQ(copy.soap, &ctx_);
  EXPECT_EQ(copy.event, "");
  EXPECT_EQ(copy.timestamp, "");
  EXPECT_EQ(copy.name, "Nightly");
  EXPECT_EQ(copy.instance, "i1");
  EXPECT_EQ(copy.eventCode, 101);
  ASSERT_EQ(copy.parameters.size(), 1u);
  EXPECT_EQ(copy.parameters[0].value, "42");
  source->timestampValue.reset();
  ASSERT_TRUE(copy.timestampValue.has_value());

  // Pushed into a list as a response does, it still carries everything.
  std::vector<agentdata__AgentActivityEvent> events;
  events.push_back(copy);
  std::string xml = Write(events.back());
  EXPECT_EQ(Children(xml, "event"), std::vector<std::string>{"JOB_BACKUP"});
  EXPECT_EQ(Children(xml, "timestamp"), std::vector<std::string>{"2026-12-14T15:30:05.07+01:00"});
  EXPECT_NE(xml.find("<agentdata:value>42</agentdata:value>"), std::string::npos);

  agentdata__AgentActivityEvent assigned;
  assigned = *source;
  EXPECT_EQ(assigned.event, "job_backup");
  EXPECT_EQ(assigned.soap, &ctx_);
  EXPECT_FALSE(assigned.timestampValue.has_value());
}

TEST_F(AgentStatus, UpdateSummaryDefaultsAndVersionAssignment) {
  agentdata__UpdateSummary fresh;
  EXPECT_EQ(testkit::XmlDifference(
                Ad("UpdateSummary",
                   "<a:action>UNKNOWN</a:action><a:identifier/><a:url/><a:version><a:Major>8"
                   "</a:Major><a:Minor>6</a:Minor><a:Patch>0</a:Patch><a:Build>8791</a:Build>"
                   "</a:version><a:size>0</a:size>"),
                Write(fresh)),
            "");
  fresh.actionCode = 2;
  fresh.soap_default(&ctx_);
  EXPECT_EQ(fresh.version.Build, 0u);
  EXPECT_EQ(fresh.actionCode, 2);

  auto* read = ReadNew<agentdata__UpdateSummary>(
      Ad("UpdateSummary",
         "<a:action>download_update</a:action><a:identifier>u1</a:identifier><a:url>https://"
         "updates.test/u1</a:url><a:version><a:Major>9</a:Major><a:Minor>1</a:Minor>"
         "<a:Patch>2</a:Patch><a:Build>3</a:Build></a:version>"
         "<a:customObjects objectId=\"x\"><a:xmlObject/></a:customObjects>"),
      /*strict=*/true);
  ASSERT_NE(read, nullptr) << readError_;
  EXPECT_EQ(read->actionCode, 1);
  EXPECT_EQ(read->size, 0u);

  // The version's assignment takes the four numbers only.
  agentdata__UpdateSummary target;
  target.version.customFields.emplace_back("kept", "yes");
  target = *read;
  EXPECT_EQ(target.version.Major, 9u);
  EXPECT_EQ(target.version.Build, 3u);
  ASSERT_EQ(target.version.customFields.size(), 1u);
  EXPECT_EQ(target.version.customFields[0].field, "kept");
  ASSERT_EQ(target.customObjects.size(), 1u);
  EXPECT_EQ(target.customObjects[0].soap, nullptr);
  EXPECT_EQ(target.identifier, "u1");

  EXPECT_EQ(
      ReadNew<agentdata__Version>(
          Ad("Version", "<a:Major>1</a:Major><a:Minor>2</a:Minor><a:Patch>3</a:Patch>"), true),
      nullptr);
  EXPECT_EQ(readError_, SOAP_OCCURS);
}

TEST_F(AgentStatus, OnlineStatusCatalogueRestoreAndLiveObjects) {
  agentdata__AgentOnlineStatus status;
  EXPECT_EQ(Children(Write(status), "status"), std::vector<std::string>{"UNKNOWN"});
  status.statusCode = 1;
  status.reasons = {"tunnel up", "console reachable"};
  EXPECT_EQ(testkit::XmlDifference(Ad("AgentOnlineStatus",
                                      "<a:status>ONLINE</a:status><a:reasons>tunnel up</a:reasons>"
                                      "<a:reasons>console reachable</a:reasons>"),
                                   Write(status)),
            "");
  auto* offline = ReadNew<agentdata__AgentOnlineStatus>(
      Ad("AgentOnlineStatus", "<a:status>Offline</a:status>"), true);
  ASSERT_NE(offline, nullptr) << readError_;
  EXPECT_EQ(offline->statusCode, 0);

  // Catalogue restore: one number per element; at least one in strict mode.
  const std::string ids = "<a:safesetIds>7</a:safesetIds><a:safesetIds>4294967295</a:safesetIds>";
  auto* restore = ReadNew<agentdata__RestoreCatalogInfo>(
      Ad("RestoreCatalogInfo", ids + "<a:password>p</a:password>"), true);
  ASSERT_NE(restore, nullptr) << readError_;
  EXPECT_EQ(restore->safesetIds, (std::vector<unsigned int>{7u, 4294967295u}));
  const std::string noIds = Ad("RestoreCatalogInfo", "<a:password>p</a:password>");
  EXPECT_EQ(ReadNew<agentdata__RestoreCatalogInfo>(noIds, true), nullptr);
  EXPECT_EQ(readError_, SOAP_OCCURS);
  EXPECT_NE(ReadNew<agentdata__RestoreCatalogInfo>(noIds), nullptr);

  // Live objects: written in table order; a copy is linked to the source's context.
  auto* live = ReadNew<agentdata__DataSourceLiveObject>(
      Ad("DataSourceLiveObject",
         "<a:type>database</a:type><a:name>Sales</a:name><a:localizeName>true</a:localizeName>"
         "<a:id>db-1</a:id><a:attributes><a:field>size</a:field><a:localizeField>false"
         "</a:localizeField><a:value>10</a:value><a:localizeValue>false</a:localizeValue>"
         "</a:attributes>"),
      true);
  ASSERT_NE(live, nullptr) << readError_;
  agentdata__DataSourceLiveObject copy(*live);
  EXPECT_EQ(copy.soap, &ctx_);
  ASSERT_EQ(copy.attributes.size(), 1u);
  EXPECT_EQ(copy.attributes[0].soap, &ctx_);
  EXPECT_EQ(testkit::XmlDifference(
                Ad("DataSourceLiveObject",
                   "<a:name>Sales</a:name><a:localizeName>true</a:localizeName><a:id>db-1</a:id>"
                   "<a:type>database</a:type><a:attributes><a:field>size</a:field>"
                   "<a:localizeField>false</a:localizeField><a:value>10</a:value>"
                   "<a:localizeValue>false</a:localizeValue></a:attributes>"),
                Write(copy)),
            "");

  agentdata__LiveFeatures features;
  features.namedProperties.emplace_back();
  features.namedProperties.back().field = "restore";
  features.namedProperties.back().values = {"granular"};
  EXPECT_EQ(testkit::XmlDifference(
                Ad("LiveFeatures",
                   "<a:namedProperties><a:field>restore</a:field><a:localizeField>false"
                   "</a:localizeField><a:values>granular</a:values><a:localizeValues>false"
                   "</a:localizeValues></a:namedProperties>"),
                Write(features)),
            "");
}

}  // namespace vorm::schema_classes_test
