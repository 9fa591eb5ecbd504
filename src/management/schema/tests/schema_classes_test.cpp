// The schema classes of jobs, sources, schedules and system descriptions:
// their written forms, what reading makes of texts and missing members, and
// the hooks that keep codes and texts in step.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "csl/v_date_time.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/base_support.h"
#include "management/schema/management_service.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"
#include "ovccl/escaping.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace vorm::schema_classes_test {

using testkit::ReadFromString;
using testkit::ShellOutput;
using testkit::WriteToString;
using testkit::XmlDifference;

// ---- written forms -------------------------------------------------------------

struct WrittenForm {
  std::string name;
  std::function<std::string(SchemaClasses&)> write;
  std::string expected;
};

const std::string kDefaultNode =
    "<a:nodeId/><a:dnsHostName/><a:osName/><a:status>OFFLINE</a:status>";
const std::string kDefaultCredentials =
    "<a:method>UNKNOWN</a:method><a:consumer>UNKNOWN</a:consumer><a:username/><a:password/>"
    "<a:passwordChanged>false</a:passwordChanged><a:domain/><a:profile/>";
const std::string kDefaultSpec =
    "<a:name/><a:displayName/><a:localize>false</a:localize><a:type>UNKNOWN</a:type>";
const std::string kDefaultField =
    "<a:name/><a:type>UNKNOWN</a:type><a:defaultValue/><a:required>false</a:required>"
    "<a:readOnly>false</a:readOnly><a:display>true</a:display>";

class WrittenForms : public SchemaClasses {
 protected:
  template <class T>
  static std::function<std::string(SchemaClasses&)> Of(std::function<void(T&)> prepare = nullptr) {
    return [prepare](SchemaClasses& test) {
      T object;
      if (prepare) prepare(object);
      return static_cast<WrittenForms&>(test).Write(object);
    };
  }
  static std::vector<WrittenForm> Table();
};

std::vector<WrittenForm> WrittenForms::Table() {
  return {
      // Result and generic containers.
      {"Result", Of<agentdata__Result>([](auto& r) { r.status = -5; }),
       Ad("Result", "<a:status>-5</a:status>")},
      {"CustomObject", Of<agentdata__CustomObject>([](auto& c) { c.objectId = "Version"; }),
       Ad("CustomObject", " objectId=\"UNKNOWN\" binaryFormat=\"UNKNOWN\"",
          "<a:xmlObject/><a:binaryObject/>")},
      {"CustomObjectX509", Of<agentdata__CustomObject>([](auto& c) {
         c = agentdata__CustomObject(nullptr, "<PairList/>");
         c.binaryFormatCode = 0;
       }),
       Ad("CustomObject", " objectId=\"PairList\" binaryFormat=\"X509\"",
          "<a:xmlObject>&lt;PairList/&gt;</a:xmlObject><a:binaryObject/>")},
      {"Pair", Of<agentdata__Pair>([](auto& p) { p = agentdata__Pair("f", "v"); }),
       Ad("Pair",
          "<a:field>f</a:field><a:localizeField>false</a:localizeField><a:value>v</a:value>"
          "<a:localizeValue>false</a:localizeValue>")},
      {"NamedList", Of<agentdata__NamedList>([](auto& l) {
         l.field = "MaximumJobCount";
         l.values = {"4", "5"};
         l.localizeValues = true;
       }),
       Ad("NamedList",
          "<a:field>MaximumJobCount</a:field><a:localizeField>false</a:localizeField>"
          "<a:values>4</a:values><a:values>5</a:values><a:localizeValues>true</a:localizeValues>")},
      // Credentials and cluster nodes.
      {"Credentials", Of<agentdata__Credentials>(), Ad("Credentials", kDefaultCredentials)},
      {"NodeOnline", Of<agentdata__Node>([](auto& n) {
         n.statusCode = 0;
         n.ipV4Addresses = {"10.0.0.1"};
       }),
       Ad("Node",
          "<a:nodeId/><a:ipV4Addresses>10.0.0.1</a:ipV4Addresses><a:dnsHostName/><a:osName/>"
          "<a:status>ONLINE</a:status>")},
      {"NodeDefault", Of<agentdata__Node>([](auto& n) { n.status = "ONLINE"; }),
       Ad("Node", kDefaultNode)},
      {"NodeCode7", Of<agentdata__Node>([](auto& n) { n.statusCode = 7; }),
       Ad("Node", kDefaultNode)},
      {"GuestDefault", Of<agentdata__VirtualMachineGuestInformation>(),
       Ad("VirtualMachineGuestInformation",
          "<a:osName/><a:osVersion/><a:availability>OFFLINE</"
          "a:availability><a:dnsFullyQualifiedName/>"
          "<a:primaryAddress/>")},
      {"GuestCode2",
       Of<agentdata__VirtualMachineGuestInformation>([](auto& g) { g.availabilityCode = 2; }),
       Ad("VirtualMachineGuestInformation",
          "<a:osName/><a:osVersion/><a:availability>UNKNOWN</"
          "a:availability><a:dnsFullyQualifiedName/>"
          "<a:primaryAddress/>")},
      {"NodeCredentials", Of<agentdata__NodeCredentials>(),
       Ad("NodeCredentials", "<a:node>" + kDefaultNode + "</a:node><a:credentials>" +
                                 kDefaultCredentials + "</a:credentials>")},
      // Job summaries, file-lock managers and system information.
      {"JobInfoDefault", Of<agentdata__JobInfo>(),
       Ad("JobInfo",
          "<a:name/><a:description/><a:type>UNKNOWN</a:type><a:jobId/><a:nativeJob>true</"
          "a:nativeJob>"
          "<a:computerName/><a:vaultComputerId/>")},
      {"JobInfoBadFormat", Of<agentdata__JobInfo>([](auto& j) {
         j.typeCode = 22;
         j.plugins = {"p1", "p2"};
       }),
       Ad("JobInfo",
          "<a:name/><a:description/><a:type>BAD_JOB_FORMAT</a:type><a:plugins>p1</a:plugins>"
          "<a:plugins>p2</a:plugins><a:jobId/><a:nativeJob>true</a:nativeJob><a:computerName/>"
          "<a:vaultComputerId/>")},
      {"FileLockManager", Of<agentdata__FileLockManager>([](auto& f) {
         f.featureCodes = {2, 4};
         f.features = {"stale1", "stale2", "stale3"};
       }),
       Ad("FileLockManager",
          "<a:name/><a:description/><a:version/><a:features>CACHE_SIZE</a:features>"
          "<a:features>ACTIVITY_TIMEOUT</a:features>")},
      {"SystemInfo", Of<agentdata__SystemInfo>([](auto& s) { s.osMajorVersion = -1; }),
       Ad("SystemInfo",
          "<a:systemName/><a:fqdn/><a:ipAddress/><a:runningAsSystem>false</"
          "a:runningAsSystem><a:user/>"
          "<a:osType>UNKNOWN</a:osType><a:osVersion/><a:osMajorVersion>-1</a:osMajorVersion>"
          "<a:osMinorVersion>0</a:osMinorVersion><a:agentVersion/><a:buildDate/>"
          "<a:agentMajorVersion>8</a:agentMajorVersion><a:agentMinorVersion>6</a:agentMinorVersion>"
          "<a:agentPatchVersion>0</a:agentPatchVersion><a:pid>0</a:pid><a:type>UNKNOWN</a:type>")},
      // Fields, data sources and job types.
      {"Field", Of<agentdata__Field>(), Ad("Field", kDefaultField)},
      {"DataSourceCode40", Of<agentdata__DataSource>([](auto& d) { d.nameCode = 40; }),
       Ad("DataSource",
          "<a:name>UNKNOWN</a:name><a:configured>false</a:configured>"
          "<a:browseable>false</a:browseable><a:searchable>false</a:searchable>")},
      {"JobTypeNested", Of<agentdata__JobType>([](auto& j) {
         j.dataSources.resize(2);
         j.dataSources[1].fields.resize(1);
         j.features = {"F"};
         j.featureCodes = {9};
       }),
       Ad("JobType",
          "<a:name>UNKNOWN</a:name>"
          "<a:dataSources><a:name>UNKNOWN</a:name><a:configured>false</a:configured>"
          "<a:browseable>false</a:browseable><a:searchable>false</a:searchable></a:dataSources>"
          "<a:dataSources><a:name>UNKNOWN</a:name><a:configured>false</a:configured>"
          "<a:browseable>false</a:browseable><a:searchable>false</a:searchable>"
          "<a:fields>" +
              kDefaultField + "</a:fields></a:dataSources><a:features>F</a:features>")},
      // Schedule entries, cycles and options.
      {"ScheduleEntry", Of<agentdata__ScheduleEntry>(),
       Ad("ScheduleEntry",
          "<a:operation>UNKNOWN</a:operation><a:identifier/><a:legacy>false</a:legacy>"
          "<a:cycle><a:type>UNKNOWN</a:type><a:hour>0</a:hour><a:minute>0</a:minute><a:daysOfWeek/>"
          "<a:daysOfMonth/><a:lastDayOfMonth>false</a:lastDayOfMonth><a:custom/></a:cycle>"
          "<a:options><a:deferAfter>0</a:deferAfter><a:deltaProcessing>false</a:deltaProcessing>"
          "<a:quickFileScan>false</a:quickFileScan><a:retention/><a:compressionLevel>UNKNOWN</"
          "a:compressionLevel>"
          "<a:backupType>UNKNOWN</a:backupType><a:deleteDataSourceLogs>false</"
          "a:deleteDataSourceLogs></a:options>"
          "<a:enabled>false</a:enabled>")},
      {"ScheduleOptionsFull", Of<agentdata__ScheduleOptions>([](auto& o) { o.backupTypeCode = 1; }),
       Ad("ScheduleOptions",
          "<a:deferAfter>0</a:deferAfter><a:deltaProcessing>false</a:deltaProcessing>"
          "<a:quickFileScan>false</a:quickFileScan><a:retention/><a:compressionLevel>UNKNOWN</"
          "a:compressionLevel>"
          "<a:backupType>FULL</a:backupType><a:deleteDataSourceLogs>false</"
          "a:deleteDataSourceLogs>")},
      {"ScheduleOptionsCode0",
       Of<agentdata__ScheduleOptions>([](auto& o) { o.backupTypeCode = 0; }),
       Ad("ScheduleOptions",
          "<a:deferAfter>0</a:deferAfter><a:deltaProcessing>false</a:deltaProcessing>"
          "<a:quickFileScan>false</a:quickFileScan><a:retention/><a:compressionLevel>UNKNOWN</"
          "a:compressionLevel>"
          "<a:backupType>UNKNOWN</a:backupType><a:deleteDataSourceLogs>false</"
          "a:deleteDataSourceLogs>")},
      // Job sources and object selection.
      {"ObjectSpec", Of<agentdata__ObjectSpec>(), Ad("ObjectSpec", kDefaultSpec)},
      {"ObjectSelector", Of<agentdata__ObjectSelector>(),
       Ad("ObjectSelector",
          "<a:startLocation/><a:separator/><a:returnType>ALL</a:returnType>"
          "<a:recursive>false</a:recursive>")},
      {"DateFilterNoTo", Of<agentdata__DateFilter>([](auto& d) {
         d.fromValue = Date(2014, 3, 5, 10, 20, 30, 45, -300);
         d.to = "stale";
         d.typeCode = 2;
       }),
       Ad("DateFilter",
          "<a:from>2014-03-05T10:20:30.45-05:00</a:from><a:to/><a:type>MODIFY</a:type>")},
      {"DateFilterZeroTo", Of<agentdata__DateFilter>([](auto& d) {
         d.fromValue = Date(2014, 3, 5, 10, 20, 30, 45, 0);
         d.toValue = VDateTime(isotime{});
       }),
       Ad("DateFilter",
          "<a:from>2014-03-05T10:20:30.45+00:00</a:from><a:to/><a:type>UNKNOWN</a:type>")},
      {"JobSource", Of<agentdata__JobSource>([](auto& j) { j.dataSource = "stale"; }),
       Ad("JobSource", "<a:dataSource>UNKNOWN</a:dataSource><a:topLevelContainer>" + kDefaultSpec +
                           "</a:topLevelContainer>")},
      // Job processing and log settings.
      {"JobProcessing", Of<agentdata__JobProcessing>(),
       Ad("JobProcessing",
          "<a:compressionLevel>UNKNOWN</a:compressionLevel><a:nameEncoding>UTF8</"
          "a:nameEncoding><a:destination/>"
          "<a:retentionId/><a:deltaBlockSize>0</a:deltaBlockSize><a:deferAfter>0</a:deferAfter>"
          "<a:deltaProcessing>false</a:deltaProcessing><a:quickFileScan>false</a:quickFileScan>"
          "<a:backupOpenFiles>false</a:backupOpenFiles><a:createLocalCatalog>false</"
          "a:createLocalCatalog>"
          "<a:disablePrescan>false</a:disablePrescan>")},
      {"JobProcessingAnsi", Of<agentdata__JobProcessing>([](auto& p) { p.nameEncodingCode = 1; }),
       Ad("JobProcessing",
          "<a:compressionLevel>UNKNOWN</a:compressionLevel><a:nameEncoding>ANSI</"
          "a:nameEncoding><a:destination/>"
          "<a:retentionId/><a:deltaBlockSize>0</a:deltaBlockSize><a:deferAfter>0</a:deferAfter>"
          "<a:deltaProcessing>false</a:deltaProcessing><a:quickFileScan>false</a:quickFileScan>"
          "<a:backupOpenFiles>false</a:backupOpenFiles><a:createLocalCatalog>false</"
          "a:createLocalCatalog>"
          "<a:disablePrescan>false</a:disablePrescan>")},
      {"JobLogSettings", Of<agentdata__JobLogSettings>(),
       Ad("JobLogSettings",
          "<a:createLog>true</a:createLog><a:level>UNKNOWN</a:level><a:format>UNKNOWN</a:format>"
          "<a:purgeExpiredOnly>false</a:purgeExpiredOnly><a:maxLogCopies>0</a:maxLogCopies>")},
  };
}

TEST_F(WrittenForms, EveryClassIsWrittenWithTheTextsOfItsCodes) {
  for (const WrittenForm& form : Table()) {
    SCOPED_TRACE(form.name);
    std::string xml = form.write(*this);
    EXPECT_EQ(lastWriteError_, 0);
    EXPECT_EQ(XmlDifference(form.expected, xml), "") << xml;
  }
}

// The emitted schema has no root elements: a wrapper declares one per class.
TEST_F(WrittenForms, EveryWrittenFormValidatesAgainstTheEmittedSchema) {
  platform::testing::TempFolder folder;
  std::string roots;
  std::string files;
  std::vector<std::string> declared;
  for (const WrittenForm& form : Table()) {
    std::string xml = form.write(*this);
    std::string root = xml.substr(xml.find("agentdata:") + 10);
    root = root.substr(0, root.find_first_of(" >/"));
    if (std::find(declared.begin(), declared.end(), root) == declared.end()) {
      declared.push_back(root);
      roots += "<element name=\"" + root + "\" type=\"agentdata:" + root + "\"/>";
    }
    platform::testing::Put(folder / (form.name + ".xml"), xml);
    files += " " + (folder / (form.name + ".xml"));
  }
  platform::testing::Put(
      folder / "roots.xsd",
      std::string("<schema xmlns=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"") +
          kAgentdata + "\" xmlns:agentdata=\"" + kAgentdata +
          "\" elementFormDefault=\"qualified\"><include schemaLocation=\"" +
          OSTRAVEL_SOAP_GENERATED_DIR "/agentdata.xsd\"/>" + roots + "</schema>");
  std::string report =
      ShellOutput("xmllint --noout --schema " + (folder / "roots.xsd") + files + " 2>&1");
  for (const WrittenForm& form : Table())
    EXPECT_NE(report.find(form.name + ".xml validates"), std::string::npos) << report;
}

// ---- reading ---------------------------------------------------------------------

TEST_F(SchemaClasses, ReadingSetsTheCodesFromTheTextsWhateverTheirCase) {
  struct Case {
    std::string name;
    std::string xml;
    std::function<void(SchemaClasses&, const std::string&)> check;
  };
  const std::vector<Case> cases = {
      {"x509", Ad("CustomObject", " objectId=\"pairlist\" binaryFormat=\"x509\"", "<a:xmlObject/>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* c = t.ReadNew<agentdata__CustomObject>(xml);
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->objectIdCode, 0);
         EXPECT_EQ(c->binaryFormatCode, 0);
       }},
      {"X509", Ad("CustomObject", " objectId=\"Version\" binaryFormat=\"X509\"", "<a:xmlObject/>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* c = t.ReadNew<agentdata__CustomObject>(xml);
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->objectIdCode, CustomObjectId::from_str("Version"));
         EXPECT_EQ(c->binaryFormatCode, 0);
       }},
      {"no binaryFormat after a reset", Ad("CustomObject", " objectId=\"x\"", "<a:xmlObject/>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* c = t.ReadNew<agentdata__CustomObject>(xml);
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->binaryFormatCode, 2);
         EXPECT_EQ(c->objectIdCode, 18);
       }},
      {"node online", Ad("Node", "<a:nodeId>n</a:nodeId><a:status>online</a:status>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* n = t.ReadNew<agentdata__Node>(xml);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->statusCode, 0);
         EXPECT_EQ(n->statusCode, NodeStatus::from_str("online"));
       }},
      {"selector containers", Ad("ObjectSelector", "<a:returnType>containers</a:returnType>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* s = t.ReadNew<agentdata__ObjectSelector>(xml);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->returnTypeCode, SelectorReturnType::from_str("containers"));
         EXPECT_NE(t.Write(*s).find(">CONTAINERS<"), std::string::npos);
       }},
      {"job source hyperv", Ad("JobSource", "<a:dataSource>hyperv</a:dataSource>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* j = t.ReadNew<agentdata__JobSource>(xml, true);
         ASSERT_NE(j, nullptr) << "a job source without a top-level container reads in strict mode";
         EXPECT_EQ(j->dataSourceCode, DataSourceType::from_str("hyperv"));
         EXPECT_NE(j->dataSourceCode, 32);
         EXPECT_EQ(j->topLevelContainer.typeCode, 69);
         const std::string name = DataSourceType::to_str(j->dataSourceCode);
         EXPECT_NE(t.Write(*j).find("<agentdata:dataSource>" + name + "</agentdata:dataSource>"),
                   std::string::npos);
       }},
      {"unknown compression level",
       Ad("JobProcessing", "<a:compressionLevel>fastest</a:compressionLevel>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* p = t.ReadNew<agentdata__JobProcessing>(xml);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->compressionLevelCode, 10);
         EXPECT_NE(t.Write(*p).find("<agentdata:compressionLevel>UNKNOWN<"), std::string::npos);
       }},
      {"file-lock manager without features", Ad("FileLockManager", "<a:name>m</a:name>"),
       [](SchemaClasses& t, const std::string& xml) {
         agentdata__FileLockManager m;
         m.featureCodes = {1, 2};
         ASSERT_EQ(t.ReadInto(&m, xml), 0);
         EXPECT_TRUE(m.featureCodes.empty());
       }},
      {"stale code lists survive",
       Ad("DataSource", "<a:name>hyperv</a:name><a:features>X</a:features>"),
       [](SchemaClasses& t, const std::string& xml) {
         agentdata__DataSource d;
         d.credentialConsumerCodes = {3};
         ASSERT_EQ(t.ReadInto(&d, xml), 0);
         EXPECT_EQ(d.credentialConsumerCodes, std::vector<std::int32_t>{3});
         EXPECT_EQ(d.nameCode, DataSourceType::from_str("hyperv"));
       }},
      {"m-jobKey is passed over",
       Ad("Field", "<a:name>f</a:name><a:m-jobKey>7</a:m-jobKey><a:type>number</a:type>"),
       [](SchemaClasses& t, const std::string& xml) {
         auto* f = t.ReadNew<agentdata__Field>(xml);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->m_jobKey, 0);
         EXPECT_EQ(f->m_backupKey, 0);
         EXPECT_EQ(f->typeCode, 2);
         EXPECT_FALSE(f->display) << "an object the reader made is reset, not constructed";
       }},
      {"m-default is passed over",
       Ad("Result", "<a:status>3</a:status><a:m-default>1</a:m-default>"),
       [](SchemaClasses& t, const std::string& xml) {
         agentdata__Result r;
         ASSERT_EQ(r.m_default, 1);
         ASSERT_EQ(t.ReadInto(&r, xml), 0);
         EXPECT_EQ(r.m_default, 0);
         EXPECT_EQ(r.status, 3);
       }},
      {"schedule entry keeps what only the file writer sets",
       Ad("ScheduleEntry", "<a:operation>backup</a:operation>"),
       [](SchemaClasses& t, const std::string& xml) {
         agentdata__ScheduleEntry e;
         auto* agent = reinterpret_cast<AgentInfo*>(&e);
         e.agentInfo = e.cycle.agentInfo = agent;
         e.options.jobTypeCode = 4;
         ASSERT_EQ(t.ReadInto(&e, xml), 0);
         EXPECT_EQ(e.operationCode, 0);
         EXPECT_EQ(e.agentInfo, agent);
         EXPECT_EQ(e.cycle.agentInfo, agent);
         EXPECT_EQ(e.options.agentInfo, nullptr);
         EXPECT_EQ(e.options.jobTypeCode, 4);
         EXPECT_EQ(e.cycle.jobTypeCode, 23);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(*this, c.xml);
  }
}

TEST_F(SchemaClasses, StrictReadingRequiresTheSingleMembersOfEachClass) {
  const std::string cycle =
      "<a:type>WEEKLY</a:type><a:hour>1</a:hour><a:minute>2</a:minute><a:lastDayOfMonth>false</"
      "a:lastDayOfMonth>";
  const std::string options =
      "<a:deferAfter>0</a:deferAfter><a:deltaProcessing>0</a:deltaProcessing><a:quickFileScan>0</"
      "a:quickFileScan>"
      "<a:retention/><a:compressionLevel/><a:deleteDataSourceLogs>0</a:deleteDataSourceLogs>";
  const std::string entry =
      "<a:operation>BACKUP</a:operation><a:legacy>0</a:legacy><a:enabled>1</a:enabled>";
  struct Case {
    std::string name;
    std::function<int(SchemaClasses&)> read;
    int strictError;
  };
  auto credentials = [](std::string body) {
    return [body](SchemaClasses& t) {
      t.ReadNew<agentdata__Credentials>(Ad("Credentials", body), true);
      return t.readError_;
    };
  };
  auto scheduleEntry = [](std::string body) {
    return [body](SchemaClasses& t) {
      t.ReadNew<agentdata__ScheduleEntry>(Ad("ScheduleEntry", body), true);
      return t.readError_;
    };
  };
  const std::vector<Case> cases = {
      {"credentials without consumer",
       credentials("<a:method>UNSET</a:method><a:passwordChanged>1</a:passwordChanged>"), 0},
      {"credentials without passwordChanged",
       credentials("<a:method>UNSET</a:method><a:consumer>x</a:consumer>"), SOAP_OCCURS},
      {"entry complete",
       scheduleEntry(entry + "<a:cycle>" + cycle + "</a:cycle><a:options>" + options +
                     "</a:options>"),
       0},
      {"cycle without hour",
       scheduleEntry(entry +
                     "<a:cycle><a:type>WEEKLY</a:type><a:minute>2</a:minute>"
                     "<a:lastDayOfMonth>false</a:lastDayOfMonth></a:cycle><a:options>" +
                     options + "</a:options>"),
       SOAP_OCCURS},
      {"entry without options", scheduleEntry(entry + "<a:cycle>" + cycle + "</a:cycle>"),
       SOAP_OCCURS},
      {"node credentials without node",
       [](SchemaClasses& t) {
         t.ReadNew<agentdata__NodeCredentials>(Ad("NodeCredentials",
                                                  "<a:credentials><a:method/><a:passwordChanged>0</"
                                                  "a:passwordChanged></a:credentials>"),
                                               true);
         return t.readError_;
       },
       SOAP_OCCURS},
      {"log settings without createLog",
       [](SchemaClasses& t) {
         t.ReadNew<agentdata__JobLogSettings>(
             Ad("JobLogSettings",
                "<a:level>FILES</a:level><a:format>FULL</a:format>"
                "<a:purgeExpiredOnly>0</a:purgeExpiredOnly><a:maxLogCopies>3</a:maxLogCopies>"),
             true);
         return t.readError_;
       },
       SOAP_OCCURS},
      {"named list without values",
       [](SchemaClasses& t) {
         t.ReadNew<agentdata__NamedList>(
             Ad("NamedList",
                "<a:field/><a:localizeField>0</a:localizeField><a:localizeValues>0</"
                "a:localizeValues>"),
             true);
         return t.readError_;
       },
       SOAP_OCCURS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(*this), c.strictError);
  }
}

TEST_F(SchemaClasses, OutsideStrictModeMissingMembersKeepTheResetValues) {
  auto* log = ReadNew<agentdata__JobLogSettings>(Ad("JobLogSettings", "<a:level>files</a:level>"));
  ASSERT_NE(log, nullptr);
  EXPECT_FALSE(log->createLog);
  EXPECT_EQ(log->levelCode, 1);
  EXPECT_TRUE(agentdata__JobLogSettings().createLog);

  auto* info = ReadNew<agentdata__SystemInfo>(
      Ad("SystemInfo", "<a:systemName>s</a:systemName><a:pid>42</a:pid>"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->agentMajorVersion, 0);
  EXPECT_EQ(info->agentMinorVersion, 0);
  EXPECT_EQ(info->pid, 42);
  EXPECT_EQ(info->osTypeCode, OsType::from_str(""));
  agentdata__SystemInfo constructed;
  EXPECT_EQ(constructed.agentMajorVersion, 8);
  EXPECT_EQ(constructed.agentMinorVersion, 6);
  EXPECT_EQ(constructed.osTypeCode, 24);
  EXPECT_EQ(constructed.typeCode, 14);

  auto* list = ReadNew<agentdata__NamedList>(Ad("NamedList", "<a:field>f</a:field>"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->values.empty());

  auto* pair = ReadNew<agentdata__NodeCredentials>(Ad("NodeCredentials", "<a:credentials/>"));
  ASSERT_NE(pair, nullptr);
  EXPECT_TRUE(pair->node.nodeId.empty());
}

// ---- date filters ----------------------------------------------------------------

TEST_F(SchemaClasses, DateFilterWithoutFromValueRecordsAFaultAndIsStillWritten) {
  agentdata__DateFilter filter;
  filter.from = "2014-03-05T10:20:30.45-05:00";
  filter.typeCode = 0;
  // The runtime's element writers clear the context's error as the writer
  // goes on; the recorded fault stays for the caller.
  std::string xml = Write(filter);
  EXPECT_EQ(FaultString(), "DateFilter.from cannot be empty");
  const char** code = soap_faultcode(&ctx_);
  ASSERT_TRUE(code && *code);
  EXPECT_STREQ(*code, "SOAP-ENV:Server");

  soap_set_version(&ctx_, 2);
  Write(filter);
  code = soap_faultcode(&ctx_);
  ASSERT_TRUE(code && *code);
  EXPECT_STREQ(*code, "SOAP-ENV:Receiver");
  EXPECT_NE(xml.find("<agentdata:from>2014-03-05T10:20:30.45-05:00</agentdata:from>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("</agentdata:DateFilter>"), std::string::npos) << xml;
}

TEST_F(SchemaClasses, DateFilterReadFromTextsHasItsValues) {
  auto* filter = ReadNew<agentdata__DateFilter>(
      Ad("DateFilter", "<a:from>2014-03-05T10:20:30.45-05:00</a:from><a:type>access</a:type>"));
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(filter->fromValue.has_value());
  EXPECT_FALSE(filter->toValue.has_value());
  EXPECT_EQ(filter->fromValue->Value().hundredths, 45);
  EXPECT_EQ(zoneOffsetOf(filter->fromValue->Value()), -300);
  EXPECT_EQ(filter->typeCode, 3);
}

// The sequence reader appends copies: they must keep their dates, or writing
// the selector back loses them with a fault.
TEST_F(SchemaClasses, SelectorReadWithTwoDateFiltersWritesTheSameDatesBack) {
  const std::string filters =
      "<a:dateFilters><a:from>2014-03-05T10:20:30.45-05:00</"
      "a:from><a:to>2015-01-02T03:04:05.06+01:30</a:to>"
      "<a:type>CREATE</a:type></a:dateFilters>"
      "<a:dateFilters><a:from>2016-12-31T23:59:59+00:00</a:from><a:type>MODIFY</a:type></"
      "a:dateFilters>";
  auto* selector = ReadNew<agentdata__ObjectSelector>(
      Ad("ObjectSelector",
         "<a:returnType>OBJECTS</a:returnType><a:recursive>true</a:recursive>" + filters));
  ASSERT_NE(selector, nullptr);
  ASSERT_EQ(selector->dateFilters.size(), 2u);
  agentdata__ObjectSelector copy(*selector);
  std::string xml = Write(copy);
  EXPECT_EQ(ctx_.error, 0);
  EXPECT_EQ(FaultString(), "");
  EXPECT_EQ(
      XmlDifference(
          Ad("ObjectSelector",
             "<a:startLocation/><a:separator/><a:returnType>OBJECTS</"
             "a:returnType><a:recursive>true</a:recursive>"
             "<a:dateFilters><a:from>2014-03-05T10:20:30.45-05:00</a:from>"
             "<a:to>2015-01-02T03:04:05.06+01:30</a:to><a:type>CREATE</a:type></a:dateFilters>"
             "<a:dateFilters><a:from>2016-12-31T23:59:59.00+00:00</a:from><a:to/>"
             "<a:type>MODIFY</a:type></a:dateFilters>"),
          xml),
      "");
}

// ---- copies ----------------------------------------------------------------------

TEST_F(SchemaClasses, CopiesKeepTheMembersThatAreNotOnTheWire) {
  agentdata__ScheduleEntry entry;
  auto* agent = reinterpret_cast<AgentInfo*>(&entry);
  entry.agentInfo = entry.cycle.agentInfo = entry.options.agentInfo = agent;
  entry.jobTypeCode = entry.cycle.jobTypeCode = entry.options.jobTypeCode = 5;
  agentdata__ScheduleEntry copy;
  copy = entry;
  for (AgentInfo* info : {copy.agentInfo, copy.cycle.agentInfo, copy.options.agentInfo})
    EXPECT_EQ(info, agent);
  for (int code : {copy.jobTypeCode, copy.cycle.jobTypeCode, copy.options.jobTypeCode})
    EXPECT_EQ(code, 5);

  agentdata__ScheduleEntry fresh;
  EXPECT_EQ(fresh.agentInfo, nullptr);
  EXPECT_EQ(fresh.cycle.agentInfo, nullptr);
  EXPECT_EQ(fresh.options.agentInfo, nullptr);
  EXPECT_EQ(fresh.cycle.jobTypeCode, 23);
  EXPECT_EQ(fresh.options.jobTypeCode, 23);
  EXPECT_EQ(agentdata__JobInfo().typeCode, 23);

  // A record copied into a context owns its bytes there and keeps its codes.
  agentdata__CustomObject record(3, "<x/>");
  const unsigned char bytes[] = {1, 2, 3};
  xsd__base64Binary literal;
  literal.__ptr = const_cast<unsigned char*>(bytes);
  literal.__size = 3;
  copyBase64Binary(&record.binaryObject, &literal);
  literal.__ptr = nullptr;
  agentdata__CustomObject inContext(&ctx_, record);
  EXPECT_EQ(inContext.soap, &ctx_);
  EXPECT_EQ(inContext.objectIdCode, 3);
  EXPECT_EQ(inContext.xmlObject, "<x/>");
  ASSERT_EQ(inContext.binaryObject.__size, 3);
  EXPECT_NE(inContext.binaryObject.__ptr, record.binaryObject.__ptr);
  EXPECT_EQ(inContext.binaryObject.__ptr[2], 3);

  agentdata__DateFilter filter;
  filter.fromValue = Date(2020, 1, 2, 3, 4, 5, 6, 60);
  filter.customInfo.emplace_back(0, "<PairList/>");
  agentdata__DateFilter filterCopy(&ctx_, filter);
  filter.fromValue.reset();
  ASSERT_TRUE(filterCopy.fromValue.has_value());
  EXPECT_EQ(filterCopy.fromValue->Value().year, 2020);
  ASSERT_EQ(filterCopy.customInfo.size(), 1u);
  EXPECT_EQ(filterCopy.customInfo[0].soap, &ctx_);
}

// ---- an independent reader ------------------------------------------------------

TEST_F(SchemaClasses, PythonReadsBackTheValuesSet) {
  agentdata__JobSource source;
  source.dataSourceCode = DataSourceType::from_str("hyperv");
  source.topLevelContainer.name = "host \xC3\xA9";
  source.include.resize(1);
  source.include[0].startLocation = "C:\\VMs & <more>";
  source.include[0].returnTypeCode = 1;
  source.include[0].dateFilters.resize(1);
  source.include[0].dateFilters[0].fromValue = Date(1999, 12, 31, 23, 59, 58, 99, 330);
  source.parameters.emplace_back("KEY", "value");
  source.credentials.resize(1);
  source.credentials[0].username = "admin";
  source.credentials[0].passwordChanged = true;
  platform::testing::TempFolder folder;
  platform::testing::Put(folder / "source.xml", Write(source));
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "n = {'a': 'urn:agent-management-data-structures'}\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "paths = ['a:dataSource', 'a:topLevelContainer/a:name', 'a:topLevelContainer/a:type',\n"
      "         'a:include/a:startLocation', 'a:include/a:returnType', "
      "'a:include/a:dateFilters/a:from',\n"
      "         'a:parameters/a:field', 'a:parameters/a:value', 'a:credentials/a:username',\n"
      "         'a:credentials/a:passwordChanged', 'a:credentials/a:method']\n"
      "sys.stdout.buffer.write('|'.join(r.find(p, n).text or '' for p in paths).encode())\n";
  platform::testing::Put(folder / "read.py", script);
  EXPECT_EQ(ShellOutput("/usr/bin/python3 " + (folder / "read.py") + " " + (folder / "source.xml")),
            DataSourceType::to_str(source.dataSourceCode) +
                "|host \xC3\xA9|UNKNOWN|C:\\VMs & "
                "<more>|OBJECTS|1999-12-31T23:59:58.99+05:30|KEY|value|admin|true|"
                "UNKNOWN");
}

}  // namespace vorm::schema_classes_test
