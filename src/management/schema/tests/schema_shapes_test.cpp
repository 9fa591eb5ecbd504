// Recursive and special shapes: composite processes, the lists and the type
// carrier, 64-bit volumes, catalogue-search and restore requests, and what
// strict reading requires of each class.

#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"

namespace vorm::schema_classes_test {

using SchemaShapes = SchemaClasses;

namespace {

agentdata__CompositeProcess CompositeNamed(const std::string& jobName, int processId) {
  agentdata__CompositeProcess process;
  process.jobName = jobName;
  process.processId = processId;
  process.commandCode = 0;
  process.progress.statusCode = 2;
  return process;
}

// The job status needs a date to be written without a fault.
void Dated(agentdata__CompositeProcess* process) {
  process->jobStatus.dateTimeValue = Date(2026, 12, 14, 16, 0, 0, 0, 0);
}

}  // namespace

TEST_F(SchemaShapes, CompositeProcessWithoutChildrenIsReadStrictlyOnlyWithOne) {
  agentdata__CompositeProcess lone = CompositeNamed("lone", 1);
  Dated(&lone);
  std::string xml = Write(lone);
  EXPECT_EQ(xml.find("childItems"), std::string::npos) << xml;
  EXPECT_NE(ReadNew<agentdata__CompositeProcess>(xml), nullptr);
  EXPECT_EQ(ReadNew<agentdata__CompositeProcess>(xml, true), nullptr);
  EXPECT_EQ(readError_, SOAP_OCCURS);
}

TEST_F(SchemaShapes, ThreeLevelCompositeProcessRoundTrips) {
  agentdata__CompositeProcess root = CompositeNamed("root", 1);
  agentdata__CompositeProcess child = CompositeNamed("child", 2);
  agentdata__CompositeProcess grandchild = CompositeNamed("grandchild", 3);
  grandchild.commandCode = 5;
  Dated(&root);
  Dated(&child);
  Dated(&grandchild);
  child.childItems.push_back(grandchild);
  child.childItems.push_back(CompositeNamed("second grandchild", 4));
  Dated(&child.childItems.back());
  root.childItems.push_back(child);
  std::string xml = Write(root);

  auto* read = ReadNew<agentdata__CompositeProcess>(xml);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->childItems.size(), 1u);
  const agentdata__CompositeProcess& readChild = read->childItems[0];
  EXPECT_EQ(readChild.jobName, "child");
  ASSERT_EQ(readChild.childItems.size(), 2u);
  EXPECT_EQ(readChild.childItems[0].jobName, "grandchild");
  EXPECT_EQ(readChild.childItems[0].commandCode, 5);
  EXPECT_EQ(readChild.childItems[0].progress.statusCode, 2);
  EXPECT_EQ(readChild.childItems[1].processId, 4);
  EXPECT_EQ(testkit::XmlDifference(xml, Write(*read)), "");
}

TEST_F(SchemaShapes, ListsAndTheirElementNames) {
  struct Case {
    std::string name;
    std::function<std::string(SchemaClasses&)> write;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty pair list", [](SchemaClasses& t) { return t.Write(agentdata__PairList()); },
       Ad("PairList", "<a:foolDotNet>false</a:foolDotNet>")},
      {"pair list",
       [](SchemaClasses& t) {
         agentdata__PairList list;
         list.entries.emplace_back("k", "v");
         return t.Write(list);
       },
       Ad("PairList",
          "<a:entries><a:field>k</a:field><a:localizeField>false</a:localizeField>"
          "<a:value>v</a:value><a:localizeValue>false</a:localizeValue></a:entries>"
          "<a:foolDotNet>false</a:foolDotNet>")},
      {"empty vault list", [](SchemaClasses& t) { return t.Write(agentdata__VaultSettingsList()); },
       Ad("VaultSettingsList", "<a:foolDotNet>false</a:foolDotNet>")},
      {"dataset folders",
       [](SchemaClasses& t) {
         agentdata__DatasetSummaryFoldersList list;
         list.dataset_folders.resize(1);
         list.dataset_folders[0].id = "d1";
         return t.Write(list);
       },
       Ad("DatasetSummaryFoldersList", "<a:dataset-folders><a:id>d1</a:id></a:dataset-folders>")},
      {"schedule list leaves its file state off the wire",
       [](SchemaClasses& t) {
         agentdata__ScheduleEntryList list;
         list.signature = "sig";
         list.m_signature = "loaded";
         list.m_rest = {"# comment"};
         return t.Write(list);
       },
       Ad("ScheduleEntryList", "<a:signature>sig</a:signature>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = c.write(*this);
    EXPECT_EQ(testkit::XmlDifference(c.expected, xml), "") << xml;
  }
  auto* folders = ReadNew<agentdata__DatasetSummaryFoldersList>(
      Ad("DatasetSummaryFoldersList", "<a:dataset-folders/><a:dataset-folders/>"));
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->dataset_folders.size(), 2u);
}

TEST_F(SchemaShapes, ScheduleListKeepsItsFileStateThroughResetAndReading) {
  agentdata__ScheduleEntryList list;
  list.m_signature = "loaded";
  list.m_rest = {"# kept"};
  list.signature = "old";
  list.soap_default(&ctx_);
  EXPECT_EQ(list.signature, "");
  EXPECT_EQ(list.m_signature, "loaded");
  EXPECT_EQ(list.m_rest, std::vector<std::string>{"# kept"});

  const std::string withFileState =
      Ad("ScheduleEntryList",
         "<a:signature>s</a:signature><a:m-signature>x</a:m-signature><a:m-rest>y</a:m-rest>");
  EXPECT_EQ(ReadInto(&list, withFileState), 0);
  EXPECT_EQ(list.signature, "s");
  EXPECT_EQ(list.m_signature, "loaded");
  EXPECT_EQ(list.m_rest, std::vector<std::string>{"# kept"});
  EXPECT_EQ(ReadNew<agentdata__ScheduleEntryList>(withFileState, true), nullptr);
  EXPECT_EQ(readError_, SOAP_TAG_MISMATCH);
}

TEST_F(SchemaShapes, VolumeCapacityIsUnsignedSixtyFourBit) {
  agentdata__Volume volume;
  volume.capacityInBytes = 18446744073709551615ull;
  volume.availableSpaceInBytes = 9223372036854775808ull;
  volume.userFriendlyNames = {"C:"};
  std::string xml = Write(volume);
  EXPECT_EQ(Children(xml, "capacityInBytes"), std::vector<std::string>{"18446744073709551615"});
  EXPECT_EQ(Children(xml, "availableSpaceInBytes"),
            std::vector<std::string>{"9223372036854775808"});
  auto* read = ReadNew<agentdata__Volume>(xml, true);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->capacityInBytes, 18446744073709551615ull);
  EXPECT_EQ(read->typeCode, 0);
}

TEST_F(SchemaShapes, CatalogueSearchRequestAlwaysCarriesItsDateMembers) {
  agentdata__catalogSearchRequest request;
  request.filenamePatterns = {"*.vhdx"};
  request.safesetDate.fromValue = Date(2026, 1, 2, 3, 4, 5, 0, 0);
  request.safesetDate.typeCode = 0;
  std::string xml = Write(request);
  EXPECT_EQ(Children(xml, "safesetDate").size(), 1u);
  EXPECT_EQ(Children(xml, "searchAllSafesetsWithinDatesRange"), std::vector<std::string>{"false"});
  EXPECT_EQ(xml.find("dataSourceType"), std::string::npos);
  EXPECT_EQ(xml.find("job"), std::string::npos) << xml;

  // The data source is never read: a request from a message always has 1.
  auto* read = ReadNew<agentdata__catalogSearchRequest>(
      Ad("catalogSearchRequest",
         "<a:filenamePatterns>*.doc</a:filenamePatterns><a:dataSourceType>7</a:dataSourceType>"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->dataSourceType, 1);
  EXPECT_EQ(read->filenamePatterns, std::vector<std::string>{"*.doc"});
  EXPECT_FALSE(read->searchAllSafesetsWithinDatesRange);
}

TEST_F(SchemaShapes, RestoreEntryLeavesItsLogSettingsOffTheWire) {
  agentdata__jobRestoreEntry entry;
  entry.jobId = "j1";
  entry.logSettings.maxLogCopies = 9;
  std::string xml = Write(entry);
  EXPECT_EQ(xml.find("logSettings"), std::string::npos) << xml;
  EXPECT_EQ(Children(xml, "options").size(), 1u);

  const std::string incoming =
      Ad("jobRestoreEntry",
         "<a:jobId>j2</a:jobId><a:logSettings><a:maxLogCopies>5</a:maxLogCopies></a:logSettings>"
         "<a:options><a:safesetId>3</a:safesetId><a:source>s</a:source>"
         "<a:disablePrescan>false</a:disablePrescan></a:options>");
  auto* read = ReadNew<agentdata__jobRestoreEntry>(incoming);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->jobId, "j2");
  EXPECT_EQ(read->options.safesetId, 3u);
  EXPECT_EQ(read->logSettings.maxLogCopies, 0);
  EXPECT_EQ(ReadNew<agentdata__jobRestoreEntry>(incoming, true), nullptr);
  EXPECT_EQ(readError_, SOAP_TAG_MISMATCH);

  // Copies carry the member that is not on the wire.
  agentdata__jobRestoreEntry copy(entry);
  EXPECT_EQ(copy.logSettings.maxLogCopies, 9);
}

// One class per row: a document missing what strict reading requires is
// refused strictly and accepted otherwise; the complete one is accepted.
TEST_F(SchemaShapes, StrictReadingRequiresEachClassesMembers) {
  struct Case {
    std::string name;
    std::function<int(SchemaClasses&, const std::string&, bool)> read;
    std::string root;
    std::string complete;
    std::string missing;
  };
  auto reader = [](auto* typeTag) {
    using T = std::remove_pointer_t<decltype(typeTag)>;
    return [](SchemaClasses& t, const std::string& xml, bool strict) {
      return t.ReadNew<T>(xml, strict) ? 0 : t.readError_;
    };
  };
  const std::string cred =
      "<a:credentials><a:method>x</a:method>"
      "<a:passwordChanged>false</a:passwordChanged></a:credentials>";
  const std::vector<Case> cases = {
      {"vCenter host without datastores", reader((agentdata__vCenterHost*)nullptr), "vCenterHost",
       "<a:availableForRestores>true</a:availableForRestores><a:connectionState/>"
       "<a:datastoreIds>d</a:datastoreIds><a:isClustered>false</a:isClustered>"
       "<a:inMaintenanceMode>false</a:inMaintenanceMode>",
       "<a:availableForRestores>true</a:availableForRestores><a:connectionState/>"
       "<a:isClustered>false</a:isClustered><a:inMaintenanceMode>false</a:inMaintenanceMode>"},
      {"operator question without parameters", reader((agentdata__OperatorAction*)nullptr),
       "OperatorAction",
       "<a:requestId>1</a:requestId><a:severity/><a:messageType/><a:parameters>p</a:parameters>",
       "<a:requestId>1</a:requestId><a:severity/><a:messageType/>"},
      {"filtered page without lines", reader((agentdata__FilteredLogPage*)nullptr),
       "FilteredLogPage",
       "<a:format/><a:filter/><a:lines><a:number>1</a:number><a:text>t</a:text></a:lines>"
       "<a:estimate>1</a:estimate><a:current>1</a:current><a:more>false</a:more>",
       "<a:format/><a:filter/><a:estimate>1</a:estimate><a:current>1</a:current>"
       "<a:more>false</a:more>"},
      {"environment without minor version", reader((agentdata__Environment*)nullptr), "Environment",
       "<a:id/><a:agentId/><a:isCluster>false</a:isCluster><a:name/><a:osType/><a:osVersion/>"
       "<a:osMajorVersion>10</a:osMajorVersion><a:osMinorVersion>0</a:osMinorVersion>",
       "<a:id/><a:agentId/><a:isCluster>false</a:isCluster><a:name/><a:osType/><a:osVersion/>"
       "<a:osMajorVersion>10</a:osMajorVersion><a:fqdn>h.example</a:fqdn>"},
      {"registration without credentials", reader((agentdata__EnvironmentRegistration*)nullptr),
       "EnvironmentRegistration", "<a:id/><a:name/>" + cred, "<a:id/><a:name/>"},
      {"catalogue search without patterns", reader((agentdata__catalogSearchRequest*)nullptr),
       "catalogSearchRequest", "<a:filenamePatterns>*</a:filenamePatterns>",
       "<a:jobIds>j</a:jobIds>"},
      {"restore request without entries", reader((agentdata__startJobsRestoreRequest*)nullptr),
       "startJobsRestoreRequest",
       "<a:restoreRequests><a:jobId>j</a:jobId><a:options><a:safesetId>0</a:safesetId>"
       "<a:source/><a:disablePrescan>false</a:disablePrescan></a:options></a:restoreRequests>",
       "<a:publicOptions><a:safesetId>0</a:safesetId><a:source/>"
       "<a:disablePrescan>false</a:disablePrescan></a:publicOptions>"},
      {"upgrade check without agent", reader((agentdata__CheckForAutoUpgradeRequest*)nullptr),
       "CheckForAutoUpgradeRequest", "<a:agentId>a</a:agentId>", ""},
      {"certificate request without certificate",
       reader((agentdata__UpdateAgentCertificateRequest*)nullptr), "UpdateAgentCertificateRequest",
       "<a:certificate>AAEC</a:certificate>", ""},
      {"kit signature without signature", reader((agentdata__KitSignature*)nullptr), "KitSignature",
       "<a:algorithm>sha1</a:algorithm><a:signature>s</a:signature>",
       "<a:algorithm>sha1</a:algorithm>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(*this, Ad(c.root, c.complete), true), 0);
    EXPECT_EQ(c.read(*this, Ad(c.root, c.missing), true), SOAP_OCCURS);
    EXPECT_EQ(c.read(*this, Ad(c.root, c.missing), false), 0);
  }
}

namespace {

// The document without the root's first direct child of that local name.
std::string WithoutElement(const std::string& xml, const std::string& local) {
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str())) return xml;
  pugi::xml_node root = doc.document_element();
  pugi::xml_node child = root.child(("agentdata:" + local).c_str());
  if (!child) return xml;
  root.remove_child(child);
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

}  // namespace

// Every required member of a class, one left out at a time, from the class's
// own written form: refused strictly (occurrence error), accepted otherwise.
TEST_F(SchemaShapes, StrictReadingRequiresEveryRequiredMember) {
  struct Case {
    std::string name;
    std::function<std::string(SchemaClasses&)> write;
    std::function<int(SchemaClasses&, const std::string&, bool)> read;
    std::vector<std::string> required;
  };
  auto of = [](auto prototype, auto fill) {
    using T = decltype(prototype);
    return std::make_pair(std::function<std::string(SchemaClasses&)>([fill](SchemaClasses& t) {
                            T object;
                            fill(object);
                            return t.Write(object);
                          }),
                          std::function<int(SchemaClasses&, const std::string&, bool)>(
                              [](SchemaClasses& t, const std::string& xml, bool strict) {
                                return t.ReadNew<T>(xml, strict) ? 0 : t.readError_;
                              }));
  };
  auto noFill = [](auto&) {};
  std::vector<Case> cases;
  auto add = [&](const std::string& name, auto pair, std::vector<std::string> required) {
    cases.push_back({name, pair.first, pair.second, std::move(required)});
  };
  add("safeset", of(agentdata__SafesetInfo(), noFill),
      {"safesetId", "copiesNearline", "copiesOnline", "daysNearline", "daysOffline", "daysOnline",
       "compressed", "encrypted", "backupTime", "backupType", "expiry", "location", "mediaType",
       "status", "tapeLabel", "compressedSize", "deltaSize", "originalSize", "hasCatalog"});
  add("type carrier",
      of(agentdata__Junk(), [](agentdata__Junk& j) { j.vcHost.datastoreIds = {"d"}; }),
      {"elfi", "mss", "pl", "vcCluster", "vcHost", "vcVirtualMachine", "vcDatastore"});
  add("schedule list",
      of(agentdata__ScheduleEntryList(),
         [](agentdata__ScheduleEntryList& l) { l.entries.resize(1); }),
      {"entries", "signature"});
  add("environment", of(agentdata__Environment(), noFill),
      {"id", "agentId", "isCluster", "name", "osType", "osVersion", "osMajorVersion",
       "osMinorVersion"});
  add("volume", of(agentdata__Volume(), [](agentdata__Volume& v) { v.userFriendlyNames = {"C:"}; }),
      {"volumeId", "ownerId", "userFriendlyNames", "isLocal", "capacityInBytes",
       "availableSpaceInBytes", "type"});
  add("virtual-machine safesets", of(agentdata__VornVirtualMachineSafesetInfo(), noFill),
      {"vaultComputerId", "vmId", "vmName"});
  add("live object",
      of(agentdata__BrowseLiveObject(), [](agentdata__BrowseLiveObject& o) { o.objects = {"o"}; }),
      {"type", "hidden", "selectable", "id", "displayName", "internalName", "size", "objects"});
  add("restore result", of(agentdata__jobRestoreResult(), noFill),
      {"jobId", "safesetId", "result"});
  add("restore entry", of(agentdata__jobRestoreEntry(), noFill), {"jobId", "options"});
  add("thumbprint", of(agentdata__CertificateThumbprint(), noFill),
      {"certificateAlgorithm", "thumbprint"});
  add("progress", of(agentdata__Progress(), noFill),
      {"objectStatus", "totalObjects", "objectSize", "objectProgress", "totalBytes", "safesetBytes",
       "alive", "status"});
  add("process", of(agentdata__Process(), noFill), {"processId", "command", "registered"});
  add("browse position", of(agentdata__BrowsePosition(), noFill),
      {"location", "more", "pageNumber"});
  add("safeset entry", of(agentdata__SafesetEntryInfo(), noFill),
      {"safesetId", "dataSource", "spec", "size", "date", "type"});
  add("browsed object", of(agentdata__ObjectEntryInfo(), noFill),
      {"spec", "size", "type", "browseable", "selectable"});
  add("device", of(agentdata__DeviceInfo(), noFill), {"name", "description", "type"});
  add("log browse request", of(agentdata__LogBrowseInfo(), noFill),
      {"loadType", "pageSize", "page"});
  add("filtered log request", of(agentdata__FilteredLogBrowseInfo(), noFill),
      {"loadType", "pageSize", "page", "type"});
  add("log page", of(agentdata__LogPage(), noFill), {"text", "estimate", "current", "more"});
  add("inventory object", of(agentdata__vCenterObject(), noFill),
      {"inventoryObjectId", "inventoryObjectName", "inventoryObjectType",
       "parentIdForVMsAndTemplates", "parentIdForHostsAndClusters"});
  add("datastore", of(agentdata__vCenterDatastore(), noFill),
      {"availableSpaceInMegaBytes", "capacityInMegaBytes", "isOnline"});
  add("log file", of(agentdata__FileInfo(), noFill), {"name", "size", "date"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string complete = c.write(*this);
    EXPECT_EQ(c.read(*this, complete, true), 0) << complete;
    for (const std::string& member : c.required) {
      SCOPED_TRACE(member);
      const std::string missing = WithoutElement(complete, member);
      ASSERT_NE(missing, complete);
      EXPECT_EQ(c.read(*this, missing, true), SOAP_OCCURS);
      EXPECT_EQ(c.read(*this, missing, false), 0);
    }
  }
}

}  // namespace vorm::schema_classes_test
