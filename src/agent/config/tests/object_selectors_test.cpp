// Object selectors: selection strings of every data source read into a
// selector and written back, the display locations, the object types the
// forms give, the failures, and copies.
#include "agent/config/object_selectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/config/exchange_mapi_paths.h"
#include "agent/config/testing/status_of.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/browse_attribute_level.h"
#include "formats/browse_object_attribute.h"
#include "management/schema/testkit/shell_output.h"
#include "ovccl/base64.h"
#include "soapH.h"

namespace vorm::object_selectors_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

// Data-source codes.
constexpr int32_t kLocalFile = 0;
constexpr int32_t kUncFile = 1;
constexpr int32_t kNfsFile = 2;
constexpr int32_t kExch = 7;
constexpr int32_t kExchMapi = 8;
constexpr int32_t kSqlServer = 9;
constexpr int32_t kOracle = 10;
constexpr int32_t kVmware = 13;
constexpr int32_t kSharePoint = 14;
constexpr int32_t kExchangeVss = 16;
constexpr int32_t kDpm = 17;
constexpr int32_t kExchange2010 = 18;
constexpr int32_t kVsphere = 19;
constexpr int32_t kSql2012 = 20;
constexpr int32_t kVolumeImage = 21;

agentdata__ObjectSelector Read(const std::string& selection, int32_t dataSource) {
  agentdata__ObjectSelector selector;
  selector.init(selection, dataSource);
  return selector;
}

std::string Base64Of(const std::string& text) {
  return ShellOutput("printf %s '" + text + "' | base64 -w0");
}

std::string Sql2012Selection(const std::string& instance, const std::string& database) {
  Plugins::SqlBrowseObjectAttribute attribute;
  attribute.AddValue(Plugins::BrowseAttributeLevel::kInstance, instance);
  if (!database.empty()) attribute.AddValue(Plugins::BrowseAttributeLevel::kDatabase, database);
  return attribute.ToPath();
}

struct Shape {
  std::string startLocation;
  bool recursive;
  std::vector<std::string> containers;  // names
  std::vector<std::string> objects;     // name | displayName | typeCode
};

Shape ShapeOf(const agentdata__ObjectSelector& selector) {
  Shape shape{selector.startLocation, selector.recursive, {}, {}};
  for (const agentdata__ObjectSpec& spec : selector.containerSpecs)
    shape.containers.push_back(spec.name + " | " + spec.displayName);
  for (const agentdata__ObjectSpec& spec : selector.specs)
    shape.objects.push_back(spec.name + " | " + spec.displayName + " | " +
                            std::to_string(spec.typeCode) + (spec.localize ? " L" : ""));
  return shape;
}

void ExpectShape(const Shape& actual, const Shape& expected) {
  EXPECT_EQ(actual.startLocation, expected.startLocation);
  EXPECT_EQ(actual.recursive, expected.recursive);
  EXPECT_EQ(actual.containers, expected.containers);
  EXPECT_EQ(actual.objects, expected.objects);
}

TEST(ObjectSelectors, EveryFormReadsAndWritesBackTheStoredString) {
  const std::string group = "Linux VMs";
  const std::string vm = "Web Servers";
  const std::string groupB64 = Base64Of(group);
  const std::string vmB64 = Base64Of(vm);
  ASSERT_EQ(groupB64, "TGludXggVk1z");
  const std::string sql = Sql2012Selection("MSSQLSERVER", "Sales");

  struct Case {
    int32_t dataSource;
    std::string selection;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {kLocalFile, "<#42>", {"", false, {}, {"42 |  | 21"}}},
      // Too short for a dataset, and other sources have none: plain paths.
      {kLocalFile, "<#>", {"", false, {}, {"<#> | <#> | 69"}}},
      {kUncFile, "<#42>", {"", false, {}, {"<#42> | <#42> | 69"}}},
      {kLocalFile,
       "C:\\data\\report.txt",
       {"C:\\data\\", false, {}, {"report.txt | report.txt | 69"}}},
      {kLocalFile, "C:\\data\\.\\*.*", {"C:\\data\\", true, {}, {"*.* | *.* | 69"}}},
      {kLocalFile, "C:\\data\\*\\*.log", {"C:\\data\\", false, {"* | *"}, {"*.log | *.log | 69"}}},
      {kLocalFile, "C:\\data\\a?c\\.\\x", {"C:\\data\\", true, {"a?c | a?c"}, {"x | x | 69"}}},
      {kLocalFile, "C:\\data\\", {"C:\\data\\", false, {}, {}}},
      // A wildcard folder level standing last: the folders of that name.
      {kLocalFile, "C:\\abc*\\", {"C:\\", false, {"abc* | abc*"}, {}}},
      {kLocalFile, "C:\\Data\\tmp?\\", {"C:\\Data\\", false, {"tmp? | tmp?"}, {}}},
      {kLocalFile, "C:\\abc*\\.\\", {"C:\\", true, {"abc* | abc*"}, {}}},
      {kUncFile, "\\\\filer\\share\\ab*\\", {"\\\\filer\\share\\", false, {"ab* | ab*"}, {}}},
      {kUncFile,
       "\\\\filer\\share\\dir\\plan.doc",
       {"\\\\filer\\share\\dir\\", false, {}, {"plan.doc | plan.doc | 69"}}},
      {kNfsFile, "\\\\filer\\export\\.\\*", {"\\\\filer\\export\\", true, {}, {"* | * | 69"}}},
      {kOracle, "$ORACLE$:\\ORCL\\USERS", {"$ORACLE$:\\ORCL\\", false, {}, {"USERS | USERS | 69"}}},
      {kSqlServer, "$SQLSERVER$:\\$DEF$", {"$SQLSERVER$:", false, {}, {"$DEF$ | $DEF$ | 10 L"}}},
      {kSqlServer,
       "$SQLSERVER$:\\HOST\\.\\$def$",
       {"$SQLSERVER$:\\HOST", true, {}, {"$def$ | $def$ | 10"}}},
      {kVmware,
       "$VMWARE$:\\esx01;ESX%3b01\\vm-17;Web%20Server",
       {"$VMWARE$:\\esx01;ESX%3b01\\", false, {}, {"vm-17;Web%20Server | Web Server | 69"}}},
      {kVsphere,
       "/Datacenter/./" + groupB64,
       {"/Datacenter/", true, {}, {group + " | " + group + " | 53"}}},
      {kVsphere,
       "/Datacenter/vm/./vm-42;" + vmB64,
       {"/Datacenter/vm/", true, {}, {"vm-42;" + vmB64 + " | " + vm + " | 54"}}},
      {kVsphere,
       "/Datacenter/vm/vm-42;" + vmB64,
       {"/Datacenter/vm/", false, {}, {"vm-42;" + vmB64 + " | " + vm + " | 54"}}},
      {kExchangeVss,
       "$EXCHANGEVSS$:\\SRV1\\.\\*",
       {"$EXCHANGEVSS$:\\SRV1\\", true, {}, {"* | * | 23"}}},
      {kExchangeVss,
       "$EXCHANGEVSS$:\\SRV1\\SG1;First^20Group\\.\\*",
       {"$EXCHANGEVSS$:\\SRV1\\SG1;First^20Group\\", true, {}, {"* | * | 24"}}},
      {kExchangeVss,
       "$EXCHANGEVSS$:\\SRV1\\SG1\\DB1\\.\\log;Logs",
       {"$EXCHANGEVSS$:\\SRV1\\SG1\\DB1\\", true, {}, {"log;Logs | Logs | 25"}}},
      {kExchange2010,
       "$EXCHANGE2010$:\\SRV1\\DB7;Mail",
       {"$EXCHANGE2010$:\\SRV1\\", false, {}, {"DB7;Mail | Mail | 44"}}},
      {kExch,
       "$EXCH$:\\SRV1\\Mailboxes\\Inbox",
       {"$EXCH$:\\SRV1\\Mailboxes\\", false, {}, {"Inbox | Inbox | 69"}}},
      {kSql2012, sql, {sql.substr(0, sql.rfind('\\') + 1), false, {}, {sql + " | Sales | 12"}}},
      {kVolumeImage,
       "$VOLUMEIMAGE$:\\Volume{4d36e967}.vol",
       {"$VOLUMEIMAGE$:\\",
        false,
        {},
        {"$VOLUMEIMAGE$:\\Volume{4d36e967}.vol | Volume{4d36e967} | 62"}}},
      {kSharePoint,
       "$SHAREPOINT$:\\$SPVSADMIN$.$TYPE_VS$\\Site%20A.$TYPE_SITE$\\report.$TYPE_DOC$tar_gz",
       {"$SHAREPOINT$:\\$SPVSADMIN$.$TYPE_VS$\\Site%20A.$TYPE_SITE$\\",
        false,
        {},
        {"report.$TYPE_DOC$tar_gz | report.$TYPE_DOC$tar_gz | 69"}}},
      {kSharePoint,
       "$SHAREPOINT$:\\Root.$TYPE_ROOT$\\Q1%2fQ2*\\",
       {"$SHAREPOINT$:\\Root.$TYPE_ROOT$\\", false, {"Q1%2fQ2* | Q1/Q2*"}, {}}},
      {kSharePoint,
       "$SHAREPOINT$:\\Root.$TYPE_ROOT$\\Q1%2fQ2*\\.\\*.*",
       {"$SHAREPOINT$:\\Root.$TYPE_ROOT$\\", true, {"Q1%2fQ2* | Q1/Q2*"}, {"*.* | *.* | 69"}}},
      // The start location already names the container: written once.
      {kDpm,
       "$DPM$:\\dpm01\\PG%201\\DS1",
       {"$DPM$:\\dpm01\\PG%201\\", false, {"dpm01\\PG%201 | dpm01\\PG 1"}, {"DS1 | DS1 | 31"}}},
      {kDpm, "$DPM$:\\dpm01", {"$DPM$:\\", false, {" | "}, {"dpm01 | dpm01 | 29"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    const agentdata__ObjectSelector selector = Read(c.selection, c.dataSource);
    ExpectShape(ShapeOf(selector), c.shape);
    const bool dataset = c.dataSource == kLocalFile && c.selection == "<#42>";
    EXPECT_EQ(selector.separator, dataset ? "" : "\\");
    EXPECT_EQ(selector.selectors(c.dataSource), std::vector<std::string>{c.selection});
  }
}

// File paths whose name parts would be written back as another path (a
// colon past the drive, a bare or drive-relative drive, a rooted path
// without a drive, a device, a long-path prefix that would be dropped) are
// kept whole as the selection's one object.
// Paths written back with the same meaning keep their parts.
TEST(ObjectSelectors, FilePathsAreWrittenBackWithTheirMeaning) {
  struct Case {
    int32_t dataSource;
    std::string selection;
    bool whole;           // kept as one object
    std::string written;  // when not the selection itself
  };
  const std::vector<Case> cases = {
      {kLocalFile, "\\:x", true, ""},
      {kLocalFile, "\\ab:c", true, ""},
      {kLocalFile, "C:", true, ""},
      {kLocalFile, "C:x", true, ""},
      {kLocalFile, "x:y\\z", true, ""},
      {kLocalFile, "\\Data\\x", true, ""},
      {kLocalFile, "\\\\.\\PhysicalDrive0", true, ""},
      {kLocalFile, "\\", true, ""},
      {kLocalFile, "\\\\", true, ""},
      {kUncFile, "\\\\", true, ""},
      {kUncFile, "\\\\filer\\share\\a:b", true, ""},
      {kUncFile, "\\\\?\\ab:\\x\\", true, ""},
      {kLocalFile, "\\\\?\\ab:\\x", true, ""},
      {26, "\\:x", true, ""},
      {kLocalFile, "C:\\a\\b:c", false, ""},
      {kUncFile, "\\\\?\\C:\\x\\", false, ""},
      {kLocalFile, "C:\\a:b\\", false, ""},
      {kNfsFile, "\\\\filer\\export\\a:b\\", false, ""},
      {kLocalFile, "data\\x", false, ""},
      {kLocalFile, "C:\\a\\\\b", false, "C:\\a\\b"},
      {kUncFile, "\\\\filer\\share", false, "\\\\filer\\share\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    const agentdata__ObjectSelector selector = Read(c.selection, c.dataSource);
    const std::string written = c.written.empty() ? c.selection : c.written;
    EXPECT_EQ(selector.selectors(c.dataSource), std::vector<std::string>{written});
    // What a save wrote loads and saves as itself.
    EXPECT_EQ(Read(written, c.dataSource).selectors(c.dataSource),
              std::vector<std::string>{written});
    if (c.whole) {
      ExpectShape(ShapeOf(selector),
                  {"", false, {}, {c.selection + " | " + c.selection + " | 69"}});
      EXPECT_TRUE(selector.displayLocation.empty());
      EXPECT_EQ(selector.separator, "\\");
    } else {
      EXPECT_FALSE(selector.startLocation.empty());
    }
  }
}

TEST(ObjectSelectors, ExchangeObjectTypesFollowTheLevelAndWildcards) {
  struct Case {
    int32_t dataSource;
    std::string selection;
    int32_t typeCode;
  };
  const std::vector<Case> cases = {
      {kExchangeVss, "$EXCHANGEVSS$:\\SRV1", 69},
      {kExchangeVss, "$EXCHANGEVSS$:\\SRV1\\.\\x", 23},
      {kExchangeVss, "$EXCHANGEVSS$:\\SRV1\\*\\.\\x", 23},
      {kExchangeVss, "$EXCHANGEVSS$:\\SRV1\\SG?\\x", 23},
      {kExchangeVss, "$EXCHANGEVSS$:\\SRV1\\SG1\\x", 24},
      {kExchangeVss, "$EXCHANGEVSS$:\\SRV1\\SG1\\DB1\\x", 25},
      {kExchangeVss, "$EXCHANGEVSS$:\\SRV1\\SG1\\DB1\\more\\x", 69},
      {kExchange2010, "$EXCHANGE2010$:\\SRV1\\*", 43},
      {kExchange2010, "$EXCHANGE2010$:\\SRV1\\DB1", 44},
      {kExchange2010, "$EXCHANGE2010$:\\SRV1\\*\\x", 43},
      {kExchange2010, "$EXCHANGE2010$:\\SRV1\\DB1\\x", 44},
      {kExchange2010, "$EXCHANGE2010$:\\SRV1\\DB1\\x\\y", 69},
      {kExchange2010, "$EXCHANGE2010$:\\DB1", 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    const agentdata__ObjectSelector selector = Read(c.selection, c.dataSource);
    ASSERT_EQ(selector.specs.size(), 1u);
    EXPECT_EQ(selector.specs[0].typeCode, c.typeCode);
  }
  // A wildcard storage group becomes a container; writing puts it behind
  // the marker that always follows an Exchange VSS start location.
  EXPECT_EQ(Read("$EXCHANGEVSS$:\\SRV1\\*\\.\\x", kExchangeVss).selectors(kExchangeVss),
            std::vector<std::string>{"$EXCHANGEVSS$:\\SRV1\\.\\*\\x"});
}

std::vector<std::string> Display(const std::vector<agentdata__ObjectSpec>& elements) {
  std::vector<std::string> shown;
  for (const agentdata__ObjectSpec& e : elements)
    shown.push_back(e.name + " | " + e.displayName + " | " + std::to_string(e.typeCode) +
                    (e.localize ? " L" : ""));
  return shown;
}

TEST(ObjectSelectors, DisplayLocationsPerDataSource) {
  const std::string sqlDefault = Sql2012Selection("mssqlserver", "");
  const std::string sqlNamed = Sql2012Selection("REPORTS", "");
  struct Case {
    int32_t dataSource;
    std::string startLocation;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {kLocalFile, "C:\\data\\sub\\", {"C | C: | 69", "data | data | 69", "sub | sub | 69"}},
      {kUncFile,
       "\\\\filer\\share\\dir\\",
       {"\\\\filer\\share | \\\\filer\\share | 69", "dir | dir | 69"}},
      {kExch,
       "$EXCH$:\\SRV1\\Mailboxes\\Inbox\\",
       {"$EXCH$:\\SRV1\\ | SRV1 | 69", "Mailboxes | Mailboxes | 69 L", "Inbox | Inbox | 69 L"}},
      {kSqlServer, "$SQLSERVER$:\\$DEF$", {"$SQLSERVER$:\\$DEF$ | $DEF$ | 10 L"}},
      {kSqlServer, "$SQLSERVER$:\\$Def$", {"$SQLSERVER$:\\$Def$ | $Def$ | 10"}},
      {kSql2012, sqlDefault, {sqlDefault + " | mssqlserver | 10 L"}},
      {kSql2012, sqlNamed, {sqlNamed + " | REPORTS | 10"}},
      {kSharePoint,
       "$SHAREPOINT$:\\$SPVSADMIN$.$TYPE_VS$\\Site%20A.$TYPE_SITE$\\Lists.$TYPE_LISTS$\\",
       {"$SHAREPOINT$:\\$SPVSADMIN$.$TYPE_VS$\\Site%20A.$TYPE_SITE$\\Lists.$TYPE_LISTS$\\ | "
        "$SPVSADMIN$ | 69 L",
        "Site%20A.$TYPE_SITE$ | Site A | 69", "Lists.$TYPE_LISTS$ | Lists | 69 L"}},
      {kSharePoint,
       "$SHAREPOINT$:\\portal.$TYPE_VS$\\",
       {"$SHAREPOINT$:\\portal.$TYPE_VS$\\ | portal | 69"}},
      {kVmware,
       "$VMWARE$:\\esx01;ESX 01\\dc\\",
       {"$VMWARE$:\\esx01;ESX 01\\dc\\ | esx01;ESX 01\\dc | 69"}},
      {kExchangeVss,
       "$EXCHANGEVSS$:\\SRV1\\SG1;First^20Group\\DB1\\",
       {"SRV1 | SRV1 | 69", "SG1;First^20Group | First Group | 69", "DB1 | DB1 | 69"}},
      {kVsphere,
       "/Datacenter/vm-7;Web/",
       {" | / | 69", "Datacenter | Datacenter | 69", "vm-7;Web | Web | 69"}},
      {kDpm, "$DPM$:\\dpm01\\PG%201\\", {"dpm01 | dpm01 | 69", "PG%201 | PG 1 | 69"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startLocation);
    std::vector<agentdata__ObjectSpec> shown(2);  // cleared first
    fillDisplayLocation(c.dataSource, c.startLocation, shown);
    EXPECT_EQ(Display(shown), c.shown);
  }
}

TEST(ObjectSelectors, SelectionsWithoutAStartLocationNeedObjectsAndNoContainers) {
  agentdata__ObjectSelector containerOnly;
  containerOnly.containerSpecs.resize(1);
  containerOnly.specs.resize(1);
  EXPECT_EQ(StatusOf([&] { containerOnly.selectors(kLocalFile); }), -300);

  agentdata__ObjectSelector empty;
  EXPECT_EQ(StatusOf([&] { empty.selectors(kLocalFile); }), -300);

  // A path without a start location is its object's name.
  agentdata__ObjectSelector plain = Read("notes.txt", kLocalFile);
  EXPECT_EQ(plain.startLocation, "");
  EXPECT_EQ(plain.selectors(kLocalFile), std::vector<std::string>{"notes.txt"});
}

TEST(ObjectSelectors, ToSelectorsConcatenatesInOrder) {
  agentdata__ObjectSelector two = Read("C:\\data\\a.txt", kLocalFile);
  two.specs.push_back(two.specs[0]);
  two.specs[1].name = "b.txt";
  agentdata__ObjectSelector three;
  for (const char* id : {"1", "2", "3"}) three.init(std::string("<#") + id + ">", kLocalFile);
  EXPECT_EQ(
      agentdata__ObjectSelector::to_selectors({two, three}, kLocalFile),
      (std::vector<std::string>{"C:\\data\\a.txt", "C:\\data\\b.txt", "<#1>", "<#2>", "<#3>"}));
  EXPECT_TRUE(agentdata__ObjectSelector::to_selectors({}, kLocalFile).empty());
  // One bad selector fails the whole list.
  EXPECT_EQ(
      StatusOf([&] {
        agentdata__ObjectSelector::to_selectors({two, agentdata__ObjectSelector()}, kLocalFile);
      }),
      -300);
}

TEST(ObjectSelectors, WritingCompletesWhatABrowseRequestCarries) {
  agentdata__ObjectSelector everything;
  everything.startLocation = "*";
  EXPECT_EQ(everything.selectors(kLocalFile), std::vector<std::string>{"*:\\"});

  agentdata__ObjectSelector host;
  host.startLocation = "$VMWARE$:\\";
  host.specs.resize(1);
  host.specs[0].name = "esx;01:a/b%";
  host.specs[0].typeCode = 16;
  EXPECT_EQ(host.selectors(kVmware), std::vector<std::string>{"$VMWARE$:\\esx%3b01%3aa%2fb%25"});

  agentdata__ObjectSelector folder;
  folder.startLocation = "/Datacenter\\";
  EXPECT_EQ(folder.selectors(kVsphere), std::vector<std::string>{"/Datacenter/"});

  agentdata__ObjectSelector twoContainers = Read("C:\\data\\*\\.\\x", kLocalFile);
  twoContainers.containerSpecs.push_back(twoContainers.containerSpecs[0]);
  twoContainers.containerSpecs[1].name = "?b";
  EXPECT_EQ(twoContainers.selectors(kLocalFile),
            (std::vector<std::string>{"C:\\data\\*\\.\\x", "C:\\data\\?b\\.\\x"}));
}

TEST(ObjectSelectors, MalformedInputFailsWithItsOwnError) {
  EXPECT_THROW(Read("/Datacenter/./#not-base64#", kVsphere), ovccl::Base64::exception);

  bool dpmRefused = false;
  try {
    Read("C:\\not\\dpm", kDpm);
  } catch (const VI18NError& error) {
    dpmRefused = error.GetMessage()->GetNumber() == msg::kDpmSelectionLevelUnknown;
  }
  EXPECT_TRUE(dpmRefused);
}

// Exchange MAPI start locations go to the console hex-encoded, a component a
// token; saving decodes them, so the selection comes back as it was read.
TEST(ObjectSelectors, ExchangeMapiStartLocationsTravelEncoded) {
  const struct {
    std::string selection;
    std::string startLocation;
  } cases[] = {
      {"$EXCHMAPI$:\\SRV1\\Mailbox\\Inbox", "$EXCHMAPI$:\\53525631\\4D61696C626F78\\"},
      {"$EXCHMAPI$:\\SRV1\\x", "$EXCHMAPI$:\\53525631\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    agentdata__ObjectSelector selector = Read(c.selection, kExchMapi);
    EXPECT_EQ(selector.startLocation, c.startLocation);
    selector.startLocation = vorm::decodeExchangeMapiPath(selector.startLocation);
    EXPECT_EQ(selector.selectors(kExchMapi), std::vector<std::string>{c.selection});
  }
}

TEST(ObjectSelectors, CopiesKeepEverySequenceAndTakeTheirContext) {
  struct soap* source = soap_new();
  struct soap* other = soap_new();
  agentdata__ObjectSelector original;
  original.soap = source;
  original.init("C:\\data\\*\\.\\report.txt", kLocalFile);
  original.returnTypeCode = 1;
  original.dateFilters.resize(1);
  original.customInfo.resize(1);

  const agentdata__ObjectSelector copy(original);
  const agentdata__ObjectSelector moved(other, original);
  agentdata__ObjectSelector assigned;
  assigned.soap = other;
  assigned = original;
  EXPECT_EQ(copy.soap, source);
  EXPECT_EQ(moved.soap, other);
  EXPECT_EQ(assigned.soap, other);
  for (const agentdata__ObjectSelector* c :
       std::vector<const agentdata__ObjectSelector*>{&copy, &moved, &assigned}) {
    ExpectShape(ShapeOf(*c), ShapeOf(original));
    EXPECT_TRUE(c->recursive);
    EXPECT_EQ(c->returnTypeCode, 1);
    EXPECT_EQ(c->separator, "\\");
    EXPECT_EQ(Display(c->displayLocation), Display(original.displayLocation));
    EXPECT_EQ(c->dateFilters.size(), 1u);
    EXPECT_EQ(c->customInfo.size(), 1u);
    EXPECT_EQ(c->specs.at(0).soap, c->soap);
    EXPECT_EQ(c->displayLocation.at(0).soap, c->soap);
    EXPECT_EQ(c->selectors(kLocalFile), original.selectors(kLocalFile));
  }
  for (struct soap* context : {source, other}) {
    soap_destroy(context);
    soap_end(context);
    soap_free(context);
  }
}

}  // namespace vorm::object_selectors_test
