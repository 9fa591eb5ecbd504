#include "agent/browse/plugin_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/browse/tests/plugin_test_support.h"
#include "agent/config/pelmar_exception.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace browse_plugin_test {

enum Type : int32_t {
  kExch = 7,
  kSqlServer = 9,
  kOracle = 10,
  kVmware = 13,
  kSharePoint = 14,
  kVSphere = 19,
  kSql2012 = 20,
  kVolumeImage = 21,
};

agentdata__ObjectBrowseInfo Request(const std::string& start, const std::string& spec,
                                    int32_t returnType = 2) {
  agentdata__ObjectBrowseInfo request;
  agentdata__ObjectSelector filter;
  filter.startLocation = start;
  filter.returnTypeCode = returnType;
  agentdata__ObjectSpec objectSpec;
  objectSpec.name = spec;
  filter.specs.push_back(objectSpec);
  request.filters.push_back(filter);
  return request;
}

// SharePoint refuses credentials without extension data.
agentdata__ObjectBrowseInfo SharePointRequest(const std::string& start, const std::string& spec) {
  agentdata__ObjectBrowseInfo request = Request(start, spec);
  request.credentials.customInfo.push_back(PairListObject({}));
  return request;
}

std::vector<agentdata__ObjectEntryInfo> ReadAll(vorm::PluginReader& reader) {
  std::vector<agentdata__ObjectEntryInfo> entries;
  agentdata__ObjectEntryInfo entry;
  while (reader.getNextItem(entry)) entries.push_back(entry);
  return entries;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n" + line;
  return text;
}

class PluginReaderTest : public ::testing::Test {
 protected:
  PluginReaderTest() { info_.parent = vorm::ParentAgentFacts{0, "HOST1", nullptr}; }

  // The scripted plug-in and a host for the test's remaining scope.
  void Script(const std::vector<std::string>& lines) {
    host_.reset();
    script_.reset();
    std::remove((folder_.path() + "/plugin-calls.txt").c_str());
    script_ = std::make_unique<plugins_host_testing::TestPluginScript>(folder_.path(), lines);
    host_ = std::make_unique<plugins_host_testing::ScopedPluginHost>();
  }
  std::unique_ptr<vorm::PluginReader> Reader(int32_t type,
                                             const agentdata__ObjectBrowseInfo& request) {
    return std::make_unique<vorm::PluginReader>(type, &info_, request);
  }
  std::vector<std::string> Calls() const { return script_->recorded(); }
  bool Called(const std::string& line) const {
    const auto calls = Calls();
    return std::find(calls.begin(), calls.end(), line) != calls.end();
  }

  platform::testing::TempFolder folder_;
  MemoryAgentInfo info_{folder_.path()};
  std::unique_ptr<plugins_host_testing::TestPluginScript> script_;
  std::unique_ptr<plugins_host_testing::ScopedPluginHost> host_;
};

TEST_F(PluginReaderTest, StartLocationsInThePluginsSyntax) {
  const struct {
    int32_t type;
    agentdata__ObjectBrowseInfo request;
    std::string location;
    std::string prefix;
    std::string separator;
  } cases[] = {
      {kExch, Request("", "Server1"), "$EXCH$:\\Server1", "$EXCH$:\\", "\\"},
      {kSharePoint, SharePointRequest("", ""), "$SPP$:\\.\\*", "$SPP$:\\", "\\"},
      {kSqlServer, Request("", ""), "$SQL1$:\\*\\*", "", "\\"},
      {kOracle, Request("X", "*"), "$ORA$:\\*", "", "\\"},
      {kVSphere, Request("", "ignored"), "/$VSPHERE$", "", "/"},
      {kVSphere, Request("/$VSPHERE$/dc1", "ignored"), "/$VSPHERE$/dc1", "", "/"},
      {kExch, Request("$EXCH$:\\Srv\\", "DB*"), "$EXCH$:\\Srv\\DB*", "$EXCH$:\\Srv\\", "\\"},
  };
  for (const auto& c : cases) {
    Script({"show-key 12120", "show-key 14", "item HOST1\\INST||0|1|1"});
    auto reader = Reader(c.type, c.request);
    EXPECT_EQ(reader->location(), c.location) << c.type;
    EXPECT_EQ(reader->namePrefix(), c.prefix) << c.type;
    EXPECT_EQ(reader->getSeparator(), c.separator) << c.type;
    agentdata__ObjectEntryInfo entry;
    EXPECT_TRUE(reader->getNextItem(entry));
    // The plug-in is asked at that location, and knows its own name.
    EXPECT_TRUE(Called("nextEntries " + c.location)) << c.type;
    EXPECT_TRUE(Called("key 14=" + reader->pluginName())) << c.type;
    if (c.type == kOracle) {
      EXPECT_TRUE(Called("key 12120=X"));
    }
  }
}

TEST_F(PluginReaderTest, RefusedRequests) {
  Script({});
  const struct {
    int32_t type;
    agentdata__ObjectBrowseInfo request;
    int32_t status;
  } cases[] = {
      {kOracle, Request("", "*"), -300},
      {11, Request("", "*"), -300},
      {22, Request("", "*"), -300},
      {kSharePoint, Request("", ""), -252},
  };
  for (const auto& c : cases) {
    try {
      Reader(c.type, c.request);
      ADD_FAILURE() << c.type;
    } catch (const vorm::PelmarException& error) {
      EXPECT_EQ(error.code, c.status) << c.type;
    }
  }
  EXPECT_THROW(Reader(kExch, agentdata__ObjectBrowseInfo()), std::out_of_range);
}

TEST_F(PluginReaderTest, FailedConstructionGivesTheBrowseObjectBack) {
  Script({});
  // No spec: the browse object exists by then.
  agentdata__ObjectBrowseInfo noSpec = Request("", "");
  noSpec.filters[0].specs.clear();
  EXPECT_THROW(Reader(kExch, noSpec), std::out_of_range);
  EXPECT_TRUE(Called("newBrowse"));
  EXPECT_TRUE(Called("close"));
  EXPECT_TRUE(Called("deleteBrowse"));
  EXPECT_EQ(LiveBrowses("WyvExchPlg.dll"), 0);
  // A start location the system code page cannot hold.
  Script({});
  try {
    Reader(kExch, Request("$EXCH$:\\\xe6\x97\xa5\xe6\x9c\xac", "*"));
    ADD_FAILURE() << "converted";
  } catch (const vorm::PelmarException& error) {
    EXPECT_EQ(error.code, -17);
  }
  EXPECT_EQ(LiveBrowses("WyvExchPlg.dll"), 0);
}

TEST_F(PluginReaderTest, ReaderGivesItsBrowseObjectBackUnderThePluginsName) {
  // The SQL Server plug-in's name is not its data source's name.
  Script({"item HOST1\\INST||0|1|1"});
  auto reader = Reader(kSqlServer, Request("", ""));
  ASSERT_EQ(ReadAll(*reader).size(), 1u);
  EXPECT_EQ(LiveBrowses("WyvSqlPlg.dll"), 1);
  reader.reset();
  EXPECT_EQ(LiveBrowses("WyvSqlPlg.dll"), 0);
  const auto calls = Calls();
  const auto close = std::find(calls.begin(), calls.end(), "close");
  ASSERT_NE(close, calls.end());
  EXPECT_NE(std::find(close, calls.end(), "deleteBrowse"), calls.end());
}

TEST_F(PluginReaderTest, VCenterCredentialsAsThePluginRecordedThem) {
  const struct {
    int32_t consumer;
    std::vector<std::string> keys;
  } cases[] = {
      {5,
       {"key 1251=vcuser", "key 1252=vcpass", "key 1253=vc.example", "key 1258=True",
        "key 1259=CORP", "key 1260=True"}},
      {4,
       {"key 1251=vcuser", "key 1252=vcpass", "key 1253=vc.example", "key 1258=False",
        "key 1259=", "key 1260="}},
      {1, {"key 1251=", "key 1252=", "key 1258="}},
  };
  for (const auto& c : cases) {
    Script({"show-key 1251", "show-key 1252", "show-key 1253", "show-key 1258", "show-key 1259",
            "show-key 1260"});
    agentdata__ObjectBrowseInfo request = Request("", "");
    request.credentials.consumerCode = c.consumer;
    request.credentials.username = "vcuser";
    request.credentials.password = "vcpass";
    request.credentials.domain = "CORP";
    request.credentials.profile = "vc.example";
    auto reader = Reader(kVmware, request);
    EXPECT_EQ(reader->location(), "$VM30$:");
    for (const std::string& key : c.keys) EXPECT_TRUE(Called(key)) << c.consumer << " " << key;
  }
}

TEST_F(PluginReaderTest, ReturnTypeSelectsContainersOrObjects) {
  const std::vector<std::string> items = {"item A||0|1|1", "item b.txt||0|0|1", "item C||0|1|1"};
  const std::pair<int32_t, std::vector<std::string>> cases[] = {
      {0, {"A", "C"}},
      {1, {"b.txt"}},
      {2, {"A", "b.txt", "C"}},
  };
  for (const auto& [returnType, names] : cases) {
    Script(items);
    auto reader = Reader(kExch, Request("$EXCH$:\\Srv", "*", returnType));
    std::vector<std::string> read;
    for (const auto& entry : ReadAll(*reader)) read.push_back(entry.spec.name);
    EXPECT_EQ(read, names) << returnType;
  }
}

TEST_F(PluginReaderTest, ExchangeNamesTakeTheStartPrefix) {
  Script({"item Mailbox DB||0|1|1", "item notes.txt||0|0|1"});
  auto reader = Reader(kExch, Request("", "Server1"));
  const auto entries = ReadAll(*reader);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].spec.name, "$EXCH$:\\Mailbox DB");
  EXPECT_EQ(entries[0].spec.displayName, "Mailbox DB");
  EXPECT_EQ(entries[0].typeCode, 1);
  EXPECT_TRUE(entries[0].browseable);
  EXPECT_EQ(entries[1].typeCode, 0);
  EXPECT_TRUE(entries[1].selectable);
}

TEST_F(PluginReaderTest, VmwareGuests) {
  Script(
      {"item host1;vm%201||0|0|1", "item vm1||0|0|1", "item host2;vm2||0|0|0", "item esx||0|1|0"});
  auto reader = Reader(kVmware, Request("", ""));
  const auto entries = ReadAll(*reader);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].spec.displayName, "vm 1");
  EXPECT_EQ(entries[0].spec.name, "host1;vm%201");
  EXPECT_TRUE(entries[0].selectable);
  EXPECT_EQ(entries[0].typeCode, 17);
  EXPECT_FALSE(entries[1].selectable) << "no host part";
  EXPECT_EQ(entries[2].typeCode, 19);
  EXPECT_FALSE(entries[2].selectable);
  EXPECT_EQ(entries[3].typeCode, 16);
  EXPECT_EQ(entries[3].spec.displayName, "$VM30$");
  EXPECT_TRUE(entries[3].spec.localize);
}

TEST_F(PluginReaderTest, SqlInstancesVirtualInstancesAndDatabases) {
  const struct {
    int parentKind;
    std::string item;
    int32_t type;
    std::string displayName;
    bool localize;
  } cases[] = {
      {0, "HOST1\\$DEF$", 10, "$DEF$", true},     {0, "HOST1\\INST", 10, "INST", false},
      {0, "VSQL\\INST", 11, "VSQL\\INST", false}, {1, "VSQL\\INST", 10, "INST", false},
      {0, "HOST1\\INST\\DB1", 12, "DB1", false},
  };
  for (const auto& c : cases) {
    info_.parent->kind = c.parentKind;
    Script({"item " + c.item + "||0|1|1"});
    auto reader = Reader(kSqlServer, Request("$SQL1$:\\HOST1", "*"));
    const auto entries = ReadAll(*reader);
    ASSERT_EQ(entries.size(), 1u) << c.item;
    EXPECT_EQ(entries[0].typeCode, c.type) << c.item;
    EXPECT_EQ(entries[0].spec.displayName, c.displayName) << c.item;
    EXPECT_EQ(entries[0].spec.localize, c.localize) << c.item;
    if (c.type == 12) {
      EXPECT_EQ(entries[0].spec.name, "DB1.*");
    }
  }
  // No instance at all: the credentials did not let the plug-in in.
  Script({});
  auto reader = Reader(kSqlServer, Request("", ""));
  agentdata__ObjectEntryInfo entry;
  try {
    reader->getNextItem(entry);
    ADD_FAILURE() << "no failure";
  } catch (const vorm::PelmarException& error) {
    EXPECT_EQ(error.code, -252);
  }
}

TEST_F(PluginReaderTest, Sql2012CredentialCheckBeforeTheFirstItem) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {8, -252}, {13, -255}, {-1, -255}};
  for (const auto& [result, status] : cases) {
    Script({"result " + std::to_string(result), "item HOST1\\INST||10|1|1", "show-key 12020"});
    agentdata__ObjectBrowseInfo request = Request("$SQL2012$:\\Instance=SU5TVDE=", "");
    request.credentials.consumerCode = 1;
    request.credentials.username = "sa";
    request.credentials.password = "pw";
    auto reader = Reader(kSql2012, request);
    int32_t got = 0;
    try {
      EXPECT_EQ(ReadAll(*reader).size(), 1u);
    } catch (const vorm::PelmarException& error) {
      got = error.code;
    }
    EXPECT_EQ(got, status) << result;
    EXPECT_TRUE(Called("credentials sa||pw|Instance=INST1")) << result << Joined(Calls());
    EXPECT_TRUE(Called("key 12020=HOST1\\INST1")) << result;
  }
  // Other plug-ins are never asked.
  Script({"result 8"});
  auto reader = Reader(kExch, Request("", ""));
  ReadAll(*reader);
  EXPECT_FALSE(Called("verifyCredentials"));
}

TEST_F(PluginReaderTest, LiveObjects) {
  const struct {
    std::vector<std::string> props;
    bool answer;
    std::vector<std::string> objects;
  } cases[] = {
      {{"live-prop id=vm-1", "live-prop objects=a\\0b\\0", "live-prop type=12",
        "live-prop size=4096", "live-prop hidden=true"},
       true,
       {"a", "b"}},
      {{"live-prop objects=a\\0b"}, true, {"a"}},
      {{"live-prop hidden=TRUE"}, false, {}},
      {{"live-prop type=x"}, false, {}},
      {{"live-prop selectable=yes"}, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"live-object"};
    lines.insert(lines.end(), c.props.begin(), c.props.end());
    Script(lines);
    auto reader = Reader(kVSphere, Request("", ""));
    std::vector<agentdata__BrowseLiveObject> objects;
    std::string rootId;
    EXPECT_EQ(reader->getLiveObjects(objects, rootId), c.answer) << c.props.front();
    EXPECT_TRUE(Called("releaseLiveObjectList")) << c.props.front();
    if (!c.answer) continue;
    EXPECT_EQ(rootId, "root");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].objects, c.objects);
  }
  Script({"live-object", "live-prop id=vm-1", "live-prop type=12", "live-prop size=4096",
          "live-prop hidden=true", "live-prop displayName=VM 1", "live-object"});
  auto reader = Reader(kVSphere, Request("", ""));
  std::vector<agentdata__BrowseLiveObject> objects;
  std::string rootId;
  ASSERT_TRUE(reader->getLiveObjects(objects, rootId));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].id, "vm-1");
  EXPECT_EQ(objects[0].type, 12);
  EXPECT_EQ(objects[0].size, 4096);
  EXPECT_TRUE(objects[0].hidden);
  EXPECT_EQ(objects[0].displayName, "VM 1");
  EXPECT_TRUE(objects[1].selectable);
  EXPECT_FALSE(objects[1].hidden);
}

TEST_F(PluginReaderTest, VolumeImageItemsKeepTheirSize) {
  Script({"item C:|System|62|1|1|1024", "item D:||62|0|0|0"});
  auto reader = Reader(kVolumeImage, Request("", ""));
  EXPECT_EQ(reader->location(), "$VOLUMEIMAGE$:\\*");
  const auto entries = ReadAll(*reader);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size, 1024);
  EXPECT_EQ(entries[0].spec.displayName, "System");
  EXPECT_EQ(entries[0].typeCode, 62);
  EXPECT_TRUE(entries[0].spec.localize);
  EXPECT_FALSE(entries[1].selectable);
}

}  // namespace browse_plugin_test
