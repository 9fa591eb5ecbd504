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
#include "management/schema/management_service.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "ovccl/escaping.h"
#include "patterns/tests/temp_folder.h"
#include "soapH.h"

namespace vorm::schema_classes_test {

using testkit::ReadFromString;
using testkit::ShellOutput;
using testkit::WriteToString;
using testkit::XmlDifference;

constexpr const char* kAgentdata = "urn:agent-management-data-structures";

// A root element of the schema with the prefix "a".
std::string Ad(const std::string& root, const std::string& attributes, const std::string& body) {
  return "<a:" + root + " xmlns:a=\"" + kAgentdata + "\"" + attributes + ">" + body + "</a:" + root + ">";
}
std::string Ad(const std::string& root, const std::string& body) { return Ad(root, "", body); }

VDateTime Date(int year, int month, int day, int hour, int minute, int second, int hundredths, int offset) {
  isotime t{};
  t.year = static_cast<int16_t>(year);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  t.hundredths = static_cast<uint8_t>(hundredths);
  t.zone = zoneWordFor(offset);
  return VDateTime(t);
}

class SchemaClasses : public ::testing::Test {
 protected:
  SchemaClasses() {
    soap_init(&ctx_);
    SetupManagementContext(&ctx_);
  }
  ~SchemaClasses() override {
    soap_destroy(&ctx_);
    soap_end(&ctx_);
    soap_done(&ctx_);
  }
  template <class T>
  std::string Write(const T& object) {
    object.soap_serialize(&ctx_);
    auto out = WriteToString(&ctx_, [&](struct soap* s) { return object.soap_put(s, nullptr, ""); });
    lastWriteError_ = out.error;
    return out.text;
  }
  // Reads a document into a new object that the reader makes (and resets).
  template <class T>
  T* ReadNew(const std::string& xml, bool strict = false) {
    T* made = nullptr;
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    readError_ = ReadFromString(&ctx_, xml, [&](struct soap* s) {
      made = static_cast<T*>(T().soap_in(s, nullptr, nullptr));
      return made ? 0 : s->error;
    });
    if (strict) soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return readError_ ? nullptr : made;
  }
  // Reads a document into an object that exists already.
  template <class T>
  int ReadInto(T* target, const std::string& xml, bool strict = false) {
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    int error = ReadFromString(&ctx_, xml,
                               [&](struct soap* s) { return target->soap_get(s, nullptr, nullptr) ? 0 : s->error; });
    if (strict) soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return error;
  }
  std::string FaultString() {
    const char** text = soap_faultstring(&ctx_);
    return text && *text ? *text : "";
  }

  struct soap ctx_;
  int lastWriteError_ = 0;
  int readError_ = 0;
};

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
const std::string kDefaultSpec = "<a:name/><a:displayName/><a:localize>false</a:localize><a:type>UNKNOWN</a:type>";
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
       Ad("CustomObject", " objectId=\"UNKNOWN\" binaryFormat=\"UNKNOWN\"", "<a:xmlObject/><a:binaryObject/>")},
      {"CustomObjectX509",
       Of<agentdata__CustomObject>([](auto& c) {
         c = agentdata__CustomObject(nullptr, "<PairList/>");
         c.binaryFormatCode = 0;
       }),
       Ad("CustomObject", " objectId=\"PairList\" binaryFormat=\"X509\"",
          "<a:xmlObject>&lt;PairList/&gt;</a:xmlObject><a:binaryObject/>")},
      {"Pair", Of<agentdata__Pair>([](auto& p) { p = agentdata__Pair("f", "v"); }),
       Ad("Pair", "<a:field>f</a:field><a:localizeField>false</a:localizeField><a:value>v</a:value>"
                  "<a:localizeValue>false</a:localizeValue>")},
      {"NamedList",
       Of<agentdata__NamedList>([](auto& l) {
         l.field = "MaximumJobCount";
         l.values = {"4", "5"};
         l.localizeValues = true;
       }),
       Ad("NamedList", "<a:field>MaximumJobCount</a:field><a:localizeField>false</a:localizeField>"
                       "<a:values>4</a:values><a:values>5</a:values><a:localizeValues>true</a:localizeValues>")},
      // Credentials and cluster nodes.
      {"Credentials", Of<agentdata__Credentials>(), Ad("Credentials", kDefaultCredentials)},
      {"NodeOnline",
       Of<agentdata__Node>([](auto& n) {
         n.statusCode = 0;
         n.ipV4Addresses = {"10.0.0.1"};
       }),
       Ad("Node", "<a:nodeId/><a:ipV4Addresses>10.0.0.1</a:ipV4Addresses><a:dnsHostName/><a:osName/>"
                  "<a:status>ONLINE</a:status>")},
      {"NodeDefault", Of<agentdata__Node>([](auto& n) { n.status = "ONLINE"; }), Ad("Node", kDefaultNode)},
      {"NodeCode7", Of<agentdata__Node>([](auto& n) { n.statusCode = 7; }), Ad("Node", kDefaultNode)},
      {"GuestDefault", Of<agentdata__VirtualMachineGuestInformation>(),
       Ad("VirtualMachineGuestInformation",
          "<a:osName/><a:osVersion/><a:availability>OFFLINE</a:availability><a:dnsFullyQualifiedName/>"
          "<a:primaryAddress/>")},
      {"GuestCode2",
       Of<agentdata__VirtualMachineGuestInformation>([](auto& g) { g.availabilityCode = 2; }),
       Ad("VirtualMachineGuestInformation",
          "<a:osName/><a:osVersion/><a:availability>UNKNOWN</a:availability><a:dnsFullyQualifiedName/>"
          "<a:primaryAddress/>")},
      {"NodeCredentials", Of<agentdata__NodeCredentials>(),
       Ad("NodeCredentials",
          "<a:node>" + kDefaultNode + "</a:node><a:credentials>" + kDefaultCredentials + "</a:credentials>")},
      // Job summaries, file-lock managers and system information.
      {"JobInfoDefault", Of<agentdata__JobInfo>(),
       Ad("JobInfo", "<a:name/><a:description/><a:type>UNKNOWN</a:type><a:jobId/><a:nativeJob>true</a:nativeJob>"
                     "<a:computerName/><a:vaultComputerId/>")},
      {"JobInfoBadFormat",
       Of<agentdata__JobInfo>([](auto& j) {
         j.typeCode = 22;
         j.plugins = {"p1", "p2"};
       }),
       Ad("JobInfo", "<a:name/><a:description/><a:type>BAD_JOB_FORMAT</a:type><a:plugins>p1</a:plugins>"
                     "<a:plugins>p2</a:plugins><a:jobId/><a:nativeJob>true</a:nativeJob><a:computerName/>"
                     "<a:vaultComputerId/>")},
      {"FileLockManager",
       Of<agentdata__FileLockManager>([](auto& f) {
         f.featureCodes = {2, 4};
         f.features = {"stale1", "stale2", "stale3"};
       }),
       Ad("FileLockManager", "<a:name/><a:description/><a:version/><a:features>CACHE_SIZE</a:features>"
                             "<a:features>ACTIVITY_TIMEOUT</a:features>")},
      {"SystemInfo", Of<agentdata__SystemInfo>([](auto& s) { s.osMajorVersion = -1; }),
       Ad("SystemInfo",
          "<a:systemName/><a:fqdn/><a:ipAddress/><a:runningAsSystem>false</a:runningAsSystem><a:user/>"
          "<a:osType>UNKNOWN</a:osType><a:osVersion/><a:osMajorVersion>-1</a:osMajorVersion>"
          "<a:osMinorVersion>0</a:osMinorVersion><a:agentVersion/><a:buildDate/>"
          "<a:agentMajorVersion>8</a:agentMajorVersion><a:agentMinorVersion>6</a:agentMinorVersion>"
          "<a:agentPatchVersion>0</a:agentPatchVersion><a:pid>0</a:pid><a:type>UNKNOWN</a:type>")},
      // Fields, data sources and job types.
      {"Field", Of<agentdata__Field>(), Ad("Field", kDefaultField)},
      {"DataSourceCode40", Of<agentdata__DataSource>([](auto& d) { d.nameCode = 40; }),
       Ad("DataSource", "<a:name>UNKNOWN</a:name><a:configured>false</a:configured>"
                        "<a:browseable>false</a:browseable><a:searchable>false</a:searchable>")},
      {"JobTypeNested",
       Of<agentdata__JobType>([](auto& j) {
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
          "<a:fields>" + kDefaultField + "</a:fields></a:dataSources><a:features>F</a:features>")},
      // Schedule entries, cycles and options.
      {"ScheduleEntry", Of<agentdata__ScheduleEntry>(),
       Ad("ScheduleEntry",
          "<a:operation>UNKNOWN</a:operation><a:identifier/><a:legacy>false</a:legacy>"
          "<a:cycle><a:type>UNKNOWN</a:type><a:hour>0</a:hour><a:minute>0</a:minute><a:daysOfWeek/>"
          "<a:daysOfMonth/><a:lastDayOfMonth>false</a:lastDayOfMonth><a:custom/></a:cycle>"
          "<a:options><a:deferAfter>0</a:deferAfter><a:deltaProcessing>false</a:deltaProcessing>"
          "<a:quickFileScan>false</a:quickFileScan><a:retention/><a:compressionLevel>UNKNOWN</a:compressionLevel>"
          "<a:backupType>UNKNOWN</a:backupType><a:deleteDataSourceLogs>false</a:deleteDataSourceLogs></a:options>"
          "<a:enabled>false</a:enabled>")},
      {"ScheduleOptionsFull", Of<agentdata__ScheduleOptions>([](auto& o) { o.backupTypeCode = 1; }),
       Ad("ScheduleOptions",
          "<a:deferAfter>0</a:deferAfter><a:deltaProcessing>false</a:deltaProcessing>"
          "<a:quickFileScan>false</a:quickFileScan><a:retention/><a:compressionLevel>UNKNOWN</a:compressionLevel>"
          "<a:backupType>FULL</a:backupType><a:deleteDataSourceLogs>false</a:deleteDataSourceLogs>")},
      {"ScheduleOptionsCode0", Of<agentdata__ScheduleOptions>([](auto& o) { o.backupTypeCode = 0; }),
       Ad("ScheduleOptions",
          "<a:deferAfter>0</a:deferAfter><a:deltaProcessing>false</a:deltaProcessing>"
          "<a:quickFileScan>false</a:quickFileScan><a:retention/><a:compressionLevel>UNKNOWN</a:compressionLevel>"
          "<a:backupType>UNKNOWN</a:backupType><a:deleteDataSourceLogs>false</a:deleteDataSourceLogs>")},
      // Job sources and object selection.
      {"ObjectSpec", Of<agentdata__ObjectSpec>(), Ad("ObjectSpec", kDefaultSpec)},
      {"ObjectSelector", Of<agentdata__ObjectSelector>(),
       Ad("ObjectSelector", "<a:startLocation/><a:separator/><a:returnType>ALL</a:returnType>"
                            "<a:recursive>false</a:recursive>")},
      {"DateFilterNoTo",
       Of<agentdata__DateFilter>([](auto& d) {
         d.fromValue = Date(2014, 3, 5, 10, 20, 30, 45, -300);
         d.to = "stale";
         d.typeCode = 2;
       }),
       Ad("DateFilter", "<a:from>2014-03-05T10:20:30.45-05:00</a:from><a:to/><a:type>MODIFY</a:type>")},
      {"DateFilterZeroTo",
       Of<agentdata__DateFilter>([](auto& d) {
         d.fromValue = Date(2014, 3, 5, 10, 20, 30, 45, 0);
         d.toValue = VDateTime(isotime{});
       }),
       Ad("DateFilter", "<a:from>2014-03-05T10:20:30.45+00:00</a:from><a:to/><a:type>UNKNOWN</a:type>")},
      {"JobSource", Of<agentdata__JobSource>([](auto& j) { j.dataSource = "stale"; }),
       Ad("JobSource", "<a:dataSource>UNKNOWN</a:dataSource><a:topLevelContainer>" + kDefaultSpec +
                           "</a:topLevelContainer>")},
      // Job processing and log settings.
      {"JobProcessing", Of<agentdata__JobProcessing>(),
       Ad("JobProcessing",
          "<a:compressionLevel>UNKNOWN</a:compressionLevel><a:nameEncoding>UTF8</a:nameEncoding><a:destination/>"
          "<a:retentionId/><a:deltaBlockSize>0</a:deltaBlockSize><a:deferAfter>0</a:deferAfter>"
          "<a:deltaProcessing>false</a:deltaProcessing><a:quickFileScan>false</a:quickFileScan>"
          "<a:backupOpenFiles>false</a:backupOpenFiles><a:createLocalCatalog>false</a:createLocalCatalog>"
          "<a:disablePrescan>false</a:disablePrescan>")},
      {"JobProcessingAnsi", Of<agentdata__JobProcessing>([](auto& p) { p.nameEncodingCode = 1; }),
       Ad("JobProcessing",
          "<a:compressionLevel>UNKNOWN</a:compressionLevel><a:nameEncoding>ANSI</a:nameEncoding><a:destination/>"
          "<a:retentionId/><a:deltaBlockSize>0</a:deltaBlockSize><a:deferAfter>0</a:deferAfter>"
          "<a:deltaProcessing>false</a:deltaProcessing><a:quickFileScan>false</a:quickFileScan>"
          "<a:backupOpenFiles>false</a:backupOpenFiles><a:createLocalCatalog>false</a:createLocalCatalog>"
          "<a:disablePrescan>false</a:disablePrescan>")},
      {"JobLogSettings", Of<agentdata__JobLogSettings>(),
       Ad("JobLogSettings", "<a:createLog>true</a:createLog><a:level>UNKNOWN</a:level><a:format>UNKNOWN</a:format>"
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
  patterns::testing::TempFolder folder;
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
    patterns::testing::Put(folder / (form.name + ".xml"), xml);
    files += " " + (folder / (form.name + ".xml"));
  }
  patterns::testing::Put(folder / "roots.xsd",
                         std::string("<schema xmlns=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"") +
                             kAgentdata + "\" xmlns:agentdata=\"" + kAgentdata +
                             "\" elementFormDefault=\"qualified\"><include schemaLocation=\"" +
                             OSTRAVEL_SOAP_GENERATED_DIR "/agentdata.xsd\"/>" + roots + "</schema>");
  std::string report = ShellOutput("xmllint --noout --schema " + (folder / "roots.xsd") + files + " 2>&1");
  for (const WrittenForm& form : Table())
    EXPECT_NE(report.find(form.name + ".xml validates"), std::string::npos) << report;
}

}  // namespace vorm::schema_classes_test
