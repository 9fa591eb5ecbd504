// Inventory, browsing, process, log-paging, environment and upgrade classes:
// codes and texts kept in step both ways, the operator question's code lists,
// and the forms objects are written in before anything is set.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"

namespace vorm::schema_classes_test {

using CodeCompanions = SchemaClasses;

namespace {

// Reads <root>body</root>, checks the code the reader derived, writes the
// object back and returns the text of the child element `tag`.
template <class T>
std::string ReadCodeWriteText(SchemaClasses& t, const std::string& root, const std::string& body,
                              hw_int32 T::*code, hw_int32 expectedCode, const std::string& tag) {
  T* object = t.ReadNew<T>(Ad(root, body));
  if (!object) {
    ADD_FAILURE() << "read failed: " << t.readError_;
    return "";
  }
  EXPECT_EQ(object->*code, expectedCode);
  std::vector<std::string> texts = t.Children(t.Write(*object), tag);
  return texts.size() == 1 ? texts[0] : "<" + std::to_string(texts.size()) + " elements>";
}

}  // namespace

TEST_F(CodeCompanions, ReadingDerivesTheCodeAndWritingHonoursIt) {
  struct Case {
    std::string name;
    std::function<std::string(SchemaClasses&)> run;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"inventory type in lower case",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(
             t, "vCenterObject", "<a:inventoryObjectType>hostsystem</a:inventoryObjectType>",
             &agentdata__vCenterObject::inventoryObjectTypeCode, 2, "inventoryObjectType");
       },
       "HostSystem"},
      {"inventory type without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(
             t, "vCenterObject", "<a:inventoryObjectType>Cluster</a:inventoryObjectType>",
             &agentdata__vCenterObject::inventoryObjectTypeCode, 11, "inventoryObjectType");
       },
       "UNKNOWN"},
      {"vCenter written name keeps its mixed case",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(
             t, "vCenterObject", "<a:inventoryObjectType>VCENTER</a:inventoryObjectType>",
             &agentdata__vCenterObject::inventoryObjectTypeCode, 8, "inventoryObjectType");
       },
       "vCenter"},
      {"host connection state",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(
             t, "vCenterHost", "<a:connectionState>not_responding</a:connectionState>",
             &agentdata__vCenterHost::connectionStateCode, 2, "connectionState");
       },
       "NOT_RESPONDING"},
      {"host connection state without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "vCenterHost", "<a:connectionState/>",
                                  &agentdata__vCenterHost::connectionStateCode, 4,
                                  "connectionState");
       },
       "UNKNOWN"},
      {"log file format",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "ExtendedLogFileInfo", "<a:format>xml</a:format>",
                                  &agentdata__ExtendedLogFileInfo::formatCode, 1, "format");
       },
       "XML"},
      {"backup type accepted on input only",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "SafesetInfo", "<a:backupType>incr</a:backupType>",
                                  &agentdata__SafesetInfo::backupTypeCode, 2, "backupType");
       },
       "INCREMENTAL"},
      {"safeset status",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "SafesetInfo", "<a:status>Temporary_Online</a:status>",
                                  &agentdata__SafesetInfo::statusCode, 4, "status");
       },
       "TEMPORARY_ONLINE"},
      {"media type without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "SafesetInfo", "<a:mediaType>cloud</a:mediaType>",
                                  &agentdata__SafesetInfo::mediaTypeCode, 5, "mediaType");
       },
       "UNKNOWN"},
      {"device type",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "DeviceInfo", "<a:type>tape_library</a:type>",
                                  &agentdata__DeviceInfo::typeCode, 5, "type");
       },
       "TAPE_LIBRARY"},
      {"process status",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Progress", "<a:status>operator_request</a:status>",
                                  &agentdata__Progress::statusCode, 1, "status");
       },
       "OPERATOR_REQUEST"},
      {"process status without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Progress", "<a:status>paused</a:status>",
                                  &agentdata__Progress::statusCode, 5, "status");
       },
       "UNKNOWN"},
      {"object status",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Progress", "<a:objectStatus>Skipped</a:objectStatus>",
                                  &agentdata__Progress::objectStatusCode, 2, "objectStatus");
       },
       "SKIPPED"},
      {"process command",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Process", "<a:command>mapi_verify</a:command>",
                                  &agentdata__Process::commandCode, 3, "command");
       },
       "MAPI_VERIFY"},
      {"composite process command",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "CompositeProcess", "<a:command>Restore</a:command>",
                                  &agentdata__CompositeProcess::commandCode, 1, "command");
       },
       "RESTORE"},
      {"load type in mixed case",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "LogBrowseInfo", "<a:loadType>gOtO</a:loadType>",
                                  &agentdata__LogBrowseInfo::loadTypeCode, 1, "loadType");
       },
       "GOTO"},
      {"load type without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "FilteredLogBrowseInfo", "<a:loadType>first</a:loadType>",
                                  &agentdata__FilteredLogBrowseInfo::loadTypeCode, 4, "loadType");
       },
       "UNKNOWN"},
      {"filter without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "FilteredLogBrowseInfo", "<a:type>warnings</a:type>",
                                  &agentdata__FilteredLogBrowseInfo::typeCode, 0, "type");
       },
       "NONE"},
      {"filter",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "FilteredLogBrowseInfo", "<a:type>error_warnings</a:type>",
                                  &agentdata__FilteredLogBrowseInfo::typeCode, 2, "type");
       },
       "ERROR_WARNINGS"},
      {"page filter",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "FilteredLogPage", "<a:filter>Errors</a:filter>",
                                  &agentdata__FilteredLogPage::filterCode, 1, "filter");
       },
       "ERRORS"},
      {"page format without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "FilteredLogPage", "<a:format>html</a:format>",
                                  &agentdata__FilteredLogPage::formatCode, 0, "format");
       },
       "TEXT"},
      {"operating system in mixed case",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Environment", "<a:osType>Windows_2016</a:osType>",
                                  &agentdata__Environment::osTypeCode, 23, "osType");
       },
       "WINDOWS_2016"},
      {"empty operating system",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Environment", "<a:osType/>",
                                  &agentdata__Environment::osTypeCode, 24, "osType");
       },
       "UNKNOWN"},
      {"volume type",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Volume", "<a:type>Cluster_Shared_Volume</a:type>",
                                  &agentdata__Volume::typeCode, 1, "type");
       },
       "CLUSTER_SHARED_VOLUME"},
      {"volume type without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "Volume", "<a:type>network</a:type>",
                                  &agentdata__Volume::typeCode, 3, "type");
       },
       "UNKNOWN"},
      {"kit signature algorithm in any case",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "KitSignature", "<a:algorithm>ShA256</a:algorithm>",
                                  &agentdata__KitSignature::algorithmCode, 1, "algorithm");
       },
       "SHA256"},
      {"thumbprint algorithm without a name",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "CertificateThumbprint",
                                  "<a:certificateAlgorithm>md5</a:certificateAlgorithm>",
                                  &agentdata__CertificateThumbprint::certificateAlgorithmCode, 3,
                                  "certificateAlgorithm");
       },
       "UNKNOWN"},
      {"safeset entry object type and data source",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "SafesetEntryInfo",
                                  "<a:dataSource>Gibberish</a:dataSource><a:type>file</a:type>",
                                  &agentdata__SafesetEntryInfo::dataSourceCode, 32, "dataSource") +
                "|" +
                ReadCodeWriteText(t, "SafesetEntryInfo", "<a:type>file</a:type>",
                                  &agentdata__SafesetEntryInfo::typeCode, 0, "type");
       },
       "UNKNOWN|FILE"},
      {"browsed object type",
       [](SchemaClasses& t) {
         return ReadCodeWriteText(t, "ObjectEntryInfo", "<a:type>Directory</a:type>",
                                  &agentdata__ObjectEntryInfo::typeCode, 1, "type");
       },
       "DIRECTORY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(*this), c.written);
  }
}

// The code is what is written: a text set beside it is overwritten.
TEST_F(CodeCompanions, WritingOverwritesTheTextFromTheCode) {
  struct Case {
    std::string name;
    std::function<std::string(SchemaClasses&)> write;
    std::string tag;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"backup type",
       [](SchemaClasses& t) {
         agentdata__SafesetInfo safeset;
         safeset.backupTypeCode = 2;
         safeset.backupType = "FULL";
         return t.Write(safeset);
       },
       "backupType", "INCREMENTAL"},
      {"log format",
       [](SchemaClasses& t) {
         agentdata__ExtendedLogFileInfo info;
         info.format = "XML";
         return t.Write(info);
       },
       "format", "TEXT"},
      {"operating system",
       [](SchemaClasses& t) {
         agentdata__Environment environment;
         environment.osType = "linux";
         environment.osTypeCode = 21;
         return t.Write(environment);
       },
       "osType", "WINDOWS_2012_R2"},
      {"thumbprint never given an algorithm",
       [](SchemaClasses& t) {
         agentdata__CertificateThumbprint thumbprint;
         thumbprint.certificateAlgorithm = "sha1";
         return t.Write(thumbprint);
       },
       "certificateAlgorithm", "UNKNOWN"},
      {"inventory type",
       [](SchemaClasses& t) {
         agentdata__vCenterObject object;
         object.inventoryObjectTypeCode = 4;
         return t.Write(object);
       },
       "inventoryObjectType", "Resourcepool"},
      {"volume never given a type", [](SchemaClasses& t) { return t.Write(agentdata__Volume()); },
       "type", "LOCAL_VOLUME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Children(c.write(*this), c.tag), std::vector<std::string>{c.written});
  }
}

// An environment keeps the text it received; only the code follows it.
TEST_F(CodeCompanions, ReadingKeepsTheReceivedText) {
  auto* environment =
      ReadNew<agentdata__Environment>(Ad("Environment", "<a:osType>wInDoWs_2016</a:osType>"));
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->osType, "wInDoWs_2016");
  EXPECT_EQ(environment->osTypeCode, 23);
}

// The page size of 50 is the constructor's; a request read without one has 0.
TEST_F(CodeCompanions, RequestsReadWithoutAPageSizeHaveNone) {
  auto* browse = ReadNew<agentdata__ObjectBrowseInfo>(
      Ad("ObjectBrowseInfo", "<a:loadType>Last</a:loadType><a:page>0</a:page>"));
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->pageSize, 0u);
  EXPECT_EQ(browse->loadTypeCode, 0);
  auto* log = ReadNew<agentdata__LogBrowseInfo>(Ad("LogBrowseInfo", "<a:page>2</a:page>"));
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->pageSize, 0u);
  EXPECT_EQ(log->loadTypeCode, 4);
  auto* filtered = ReadNew<agentdata__FilteredLogBrowseInfo>(
      Ad("FilteredLogBrowseInfo", "<a:loadType>reload</a:loadType>"));
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->pageSize, 0u);
  EXPECT_EQ(filtered->loadTypeCode, 2);
  EXPECT_EQ(agentdata__FilteredLogBrowseInfo().pageSize, 50u);
}

// A copy's bytes live in the target's context; a target without one takes
// the source's. Bytes copied into another context outlive the first.
TEST_F(CodeCompanions, CertificateRequestCopiesItsBytesIntoTheTargetsContext) {
  struct soap other;
  soap_init(&other);
  {
    agentdata__UpdateAgentCertificateRequest elsewhere;
    elsewhere.soap_default(&other);
    auto* read = ReadNew<agentdata__UpdateAgentCertificateRequest>(
        Ad("UpdateAgentCertificateRequest", "<a:certificate>AAEC/w==</a:certificate>"), true);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->certificate.__size, 4);
    agentdata__UpdateAgentCertificateRequest plain(*read);
    EXPECT_EQ(plain.certificate.soap, &ctx_);
    EXPECT_NE(plain.certificate.__ptr, read->certificate.__ptr);
    elsewhere = *read;
    EXPECT_EQ(elsewhere.certificate.soap, &other);
    soap_destroy(&ctx_);
    soap_end(&ctx_);
    ASSERT_EQ(elsewhere.certificate.__size, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(elsewhere.certificate.__ptr), 4),
              std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(Children(Write(elsewhere), "certificate"), std::vector<std::string>{"AAEC/w=="});
  }
  soap_destroy(&other);
  soap_end(&other);
  soap_done(&other);
}

TEST_F(CodeCompanions, OperatorActionWritesAndReadsItsCodeLists) {
  agentdata__OperatorAction action;
  action.requestId = 7;
  action.severityCode = 1;
  action.messageTypeCode = 0;
  action.parameters = {"Replace the tape?"};
  action.choiceCodes = {3, 5};
  action.optionCodes = {1};
  action.choices = {"OK"};  // stale: the codes decide
  std::string xml = Write(action);
  EXPECT_EQ(Children(xml, "choices"), (std::vector<std::string>{"YES_TO_ALL", "NO_TO_ALL"}));
  EXPECT_EQ(Children(xml, "options"), std::vector<std::string>{"PASSWORD_BOX"});
  EXPECT_EQ(Children(xml, "severity"), std::vector<std::string>{"QUESTION"});
  EXPECT_EQ(Children(xml, "messageType"), std::vector<std::string>{"RAW_TEXT"});
  EXPECT_EQ(Children(xml, "defaultChoice"), std::vector<std::string>{"UNKNOWN"});

  auto* read = ReadNew<agentdata__OperatorAction>(
      Ad("OperatorAction",
         "<a:requestId>7</a:requestId><a:severity>warning</a:severity>"
         "<a:messageType>xml_message</a:messageType><a:parameters>one</a:parameters>"
         "<a:parameters>two</a:parameters><a:choices>yes to all</a:choices>"
         "<a:choices>no_to_all</a:choices><a:choices>maybe</a:choices>"
         "<a:defaultChoice>Reboot Later</a:defaultChoice><a:defaultText>t</a:defaultText>"
         "<a:options>deferrable</a:options><a:options>password_box</a:options>"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->choiceCodes, (std::vector<std::int32_t>{3, 5, 23}));
  EXPECT_EQ(read->optionCodes, (std::vector<std::int32_t>{3, 1}));
  EXPECT_EQ(read->defaultChoiceCode, 11);
  EXPECT_EQ(read->severityCode, 3);
  EXPECT_EQ(read->messageTypeCode, 1);
  EXPECT_EQ(read->parameters, (std::vector<std::string>{"one", "two"}));
  // A filled text list without codes is written without choices.
  read->choiceCodes.clear();
  EXPECT_TRUE(Children(Write(*read), "choices").empty());
}

// ---- written forms before anything is set ----------------------------------

namespace {

const std::string kUnsetProgress =
    "<a:objectName/><a:statusMessage/><a:objectStatus>UNKNOWN</a:objectStatus>"
    "<a:totalObjects>0</a:totalObjects><a:objectSize>0</a:objectSize>"
    "<a:objectProgress>0</a:objectProgress><a:totalBytes>0</a:totalBytes>"
    "<a:safesetBytes>0</a:safesetBytes><a:alive>false</a:alive><a:status>UNKNOWN</a:status>";
const std::string kUnsetSpec =
    "<a:name/><a:displayName/><a:localize>false</a:localize><a:type>UNKNOWN</a:type>";
const std::string kUnsetCredentials =
    "<a:method>UNKNOWN</a:method><a:consumer>UNKNOWN</a:consumer><a:username/><a:password/>"
    "<a:passwordChanged>false</a:passwordChanged><a:domain/><a:profile/>";

}  // namespace

TEST_F(CodeCompanions, DefaultObjectsAreWrittenInFull) {
  struct Case {
    std::string name;
    std::function<std::string(SchemaClasses&)> write;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"process", [](SchemaClasses& t) { return t.Write(agentdata__Process()); },
       Ad("Process",
          "<a:processId>0</a:processId><a:jobName/><a:jobId/><a:command>UNKNOWN</a:command>"
          "<a:registered>false</a:registered><a:progress>" +
              kUnsetProgress + "</a:progress>")},
      {"safeset entry", [](SchemaClasses& t) { return t.Write(agentdata__SafesetEntryInfo()); },
       Ad("SafesetEntryInfo",
          "<a:safesetId>0</a:safesetId><a:dataSource>UNKNOWN</a:dataSource>"
          "<a:spec>" +
              kUnsetSpec + "</a:spec><a:size>0</a:size><a:date/><a:type>UNKNOWN</a:type>")},
      {"browse request", [](SchemaClasses& t) { return t.Write(agentdata__ObjectBrowseInfo()); },
       Ad("ObjectBrowseInfo",
          "<a:search>false</a:search><a:loadType/><a:page>0</a:page><a:pageSize>50</a:pageSize>"
          "<a:sortKey/><a:sortDescending>false</a:sortDescending><a:credentials>" +
              kUnsetCredentials + "</a:credentials><a:jobId/>")},
      {"live object", [](SchemaClasses& t) { return t.Write(agentdata__BrowseLiveObject()); },
       Ad("BrowseLiveObject",
          "<a:type>0</a:type><a:hidden>false</a:hidden><a:selectable>true</a:selectable>"
          "<a:id/><a:displayName/><a:internalName/><a:size>0</a:size>")},
      {"live object after soap_default",
       [](SchemaClasses& t) {
         agentdata__BrowseLiveObject object;
         object.soap_default(&t.ctx_);
         return t.Write(object);
       },
       Ad("BrowseLiveObject",
          "<a:type>0</a:type><a:hidden>false</a:hidden><a:selectable>false</a:selectable>"
          "<a:id/><a:displayName/><a:internalName/><a:size>0</a:size>")},
      {"inventory object", [](SchemaClasses& t) { return t.Write(agentdata__vCenterObject()); },
       Ad("vCenterObject",
          "<a:inventoryObjectId/><a:inventoryObjectName/>"
          "<a:inventoryObjectType>UNKNOWN</a:inventoryObjectType>"
          "<a:parentIdForVMsAndTemplates/><a:parentIdForHostsAndClusters/>"
          "<a:guestOSDisplayName/><a:isGranularRestoreSupported>false"
          "</a:isGranularRestoreSupported><a:usedSizeMB>0</a:usedSizeMB>"
          "<a:allottedSizeMB>0</a:allottedSizeMB>")},
      {"log browse request", [](SchemaClasses& t) { return t.Write(agentdata__LogBrowseInfo()); },
       Ad("LogBrowseInfo",
          "<a:loadType>UNKNOWN</a:loadType><a:pageSize>50</a:pageSize><a:page>0</a:page>"
          "<a:filterLevel/><a:searchText/>")},
      {"filtered log browse request",
       [](SchemaClasses& t) { return t.Write(agentdata__FilteredLogBrowseInfo()); },
       Ad("FilteredLogBrowseInfo",
          "<a:loadType>UNKNOWN</a:loadType><a:pageSize>50</a:pageSize><a:page>0</a:page>"
          "<a:type>NONE</a:type><a:before>0</a:before><a:after>0</a:after>")},
      {"operator question", [](SchemaClasses& t) { return t.Write(agentdata__OperatorAction()); },
       Ad("OperatorAction",
          "<a:requestId>0</a:requestId><a:severity>UNKNOWN</a:severity>"
          "<a:messageType>UNKNOWN</a:messageType><a:defaultChoice>UNKNOWN</a:defaultChoice>"
          "<a:defaultText/>")},
      {"restore result", [](SchemaClasses& t) { return t.Write(agentdata__jobRestoreResult()); },
       Ad("jobRestoreResult",
          "<a:jobId/><a:safesetId>0</a:safesetId><a:processId>0</a:processId>"
          "<a:result><a:status>0</a:status></a:result>")},
      {"environment", [](SchemaClasses& t) { return t.Write(agentdata__Environment()); },
       Ad("Environment",
          "<a:id/><a:agentId/><a:isCluster>false</a:isCluster><a:name/>"
          "<a:osType>UNKNOWN</a:osType><a:osVersion/><a:osMajorVersion>0</a:osMajorVersion>"
          "<a:osMinorVersion>0</a:osMinorVersion><a:fqdn/>")},
      {"certificate request without bytes",
       [](SchemaClasses& t) { return t.Write(agentdata__UpdateAgentCertificateRequest()); },
       Ad("UpdateAgentCertificateRequest", "<a:certificate/>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = c.write(*this);
    EXPECT_EQ(testkit::XmlDifference(c.expected, xml), "") << xml;
  }
}

}  // namespace vorm::schema_classes_test
