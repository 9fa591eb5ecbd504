#include "agent/process/cluster_virtual_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/fake_agent_info.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/key_material_checks.h"
#include "agent/config/testing/status_of.h"
#include "agent/process/testing/virtual_server_table.h"
#include "csl/testing/temp_folder_test.h"
#include "disk/device_client.h"
#include "management/schema/notification_context.h"
#include "platform/testing/scoped_hooks.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "system/helpers/system_utilities.h"

namespace vorm::virtual_servers_test {

namespace fs = std::filesystem;
using config_testing::BytesOf;
using config_testing::FakeAgentInfo;
using config_testing::StatusOf;
using process_testing::ScopedVirtualServers;

std::string ThisNode() {
  std::string name;
  getComputerName(name, ComputerNameNetBIOS, false);
  return name;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Drives E to J are folders of the test's own; the node's configuration
// lives in "node/".
class VirtualServersTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::vector<platform::DriveEntry> drives;
    for (char letter = 'E'; letter <= 'J'; ++letter) {
      fs::create_directories(Drive(letter));
      platform::DriveEntry entry;
      entry.letter = letter;
      entry.folder = Drive(letter).string();
      drives.push_back(entry);
    }
    tables_ = std::make_unique<platform::testing::ScopedSystemTables>(
        drives, std::vector<platform::ShareEntry>{}, std::vector<platform::ServiceEntry>{});
    disk::InstallDeviceClient();
    vorn::SetupNotificationContext(&proxy_);
    fs::create_directories(dir_ / "node");
    node_ = std::make_unique<FakeAgentInfo>((dir_ / "node").string() + "/");
    node_->clusterPlugin = true;
  }
  void TearDown() override {
    disk::UninstallDeviceClient();
    tables_.reset();
    TempFolderTest::TearDown();
  }

  fs::path Drive(char letter) const { return dir_ / std::string(1, letter); }
  fs::path Shared(char letter) const { return Drive(letter) / "Orvanta_Shared"; }

  // A "pelmar.cfg" in the folder with the console settings given.
  void WritePelmar(const fs::path& folder, bool useConsole, int servers,
                   const std::string& agentId) {
    fs::create_directories(folder);
    AgentInfo info(folder.string() + "/");
    agentdata__PelmarConfiguration configuration(&proxy_, &info);
    configuration.useZADConsole = useConsole;
    for (int i = 0; i < servers; ++i) {
      agentdata__ZADServer server;
      server.soap = &proxy_;
      server.address = "console" + std::to_string(i) + ".example";
      server.port = 8087;
      configuration.servers.push_back(server);
    }
    configuration.agentId = agentId;
    std::string signature;
    configuration.save(signature, true, std::string());
  }
  void WriteVirtualGlobal(char letter) const {
    fs::create_directories(Shared(letter));
    config_testing::WriteGlobalFile((Shared(letter) / "Global.wyvc").string(),
                                    "Description = virtual\n");
  }

  std::unique_ptr<platform::testing::ScopedSystemTables> tables_;
  pelmar_notificationProxy proxy_;
  std::unique_ptr<FakeAgentInfo> node_;
};

TEST_F(VirtualServersTest, ListsTheServersThisNodeOwnsByTheirFolders) {
  const std::string node = ThisNode();
  ScopedVirtualServers cluster({{"VS-NEW", "10.0.0.5", node, {"E", "F"}},
                                {"VS-GLOBAL", "10.0.0.6", node, {"G", "F"}},
                                {"VS-UNREG", "10.0.0.7", node, {"H"}},
                                {"VS-REG", "10.0.0.8", node, {"I"}},
                                {"VS-ELSEWHERE", "10.0.0.9", "another-node", {"J"}}});
  WriteVirtualGlobal('G');
  // F holds only "pelmar.cfg": no configuration without "Global.wyvc".
  WritePelmar(Shared('F'), true, 1, "agent-f");
  WriteVirtualGlobal('H');
  WritePelmar(Shared('H'), false, 1, "agent-h");
  WriteVirtualGlobal('I');
  WritePelmar(Shared('I'), true, 1, "agent-i");
  WriteVirtualGlobal('J');
  WritePelmar(Shared('J'), true, 1, "agent-j");

  struct Expected {
    const char* name;
    const char* ip;
    int status;
    const char* location;
    std::vector<std::string> choices;
  };
  const std::vector<Expected> all = {
      {"VS-NEW", "10.0.0.5", kVirtualServerUnconfigured, "", {"E", "F"}},
      {"VS-GLOBAL", "10.0.0.6", kVirtualServerUnregistered, "G", {}},
      {"VS-UNREG", "10.0.0.7", kVirtualServerUnregistered, "H", {}},
      {"VS-REG", "10.0.0.8", kVirtualServerRegistered, "I", {}},
  };
  const std::map<int, std::vector<std::string>> byFilter = {
      {kVirtualServersAll, {"VS-NEW", "VS-GLOBAL", "VS-UNREG", "VS-REG"}},
      {kVirtualServerRegistered, {"VS-REG"}},
      {kVirtualServerUnregistered, {"VS-GLOBAL", "VS-UNREG"}},
      {kVirtualServerUnconfigured, {"VS-NEW"}},
      {kVirtualServerAvailable, {}},
  };
  for (const auto& [filter, names] : byFilter) {
    std::vector<agentdata__VirtualServerInfo> servers;
    listAvailableVirtualServers(*node_, filter, servers);
    std::vector<std::string> listed;
    for (const agentdata__VirtualServerInfo& server : servers) {
      listed.push_back(server.systemName);
      for (const Expected& expected : all) {
        if (server.systemName != expected.name) continue;
        EXPECT_EQ(server.statusCode, expected.status) << expected.name;
        EXPECT_EQ(server.ipAddress, expected.ip) << expected.name;
        EXPECT_EQ(server.location, expected.location) << expected.name;
        EXPECT_EQ(server.locationChoices, expected.choices) << expected.name;
        EXPECT_TRUE(server.fqdn.empty() && server.agentId.empty()) << expected.name;
      }
    }
    EXPECT_EQ(listed, names) << "filter " << filter;
  }
}

TEST_F(VirtualServersTest, NothingIsListedWithoutTheClusterPluginOrOnAVirtualServersAgent) {
  ScopedVirtualServers cluster({{"VS-NEW", "10.0.0.5", ThisNode(), {"E"}}});
  std::vector<agentdata__VirtualServerInfo> servers;
  listAvailableVirtualServers(*node_, kVirtualServersAll, servers);
  EXPECT_EQ(servers.size(), 1u);

  servers.clear();
  node_->clusterPlugin = false;
  listAvailableVirtualServers(*node_, kVirtualServersAll, servers);
  EXPECT_TRUE(servers.empty());

  node_->clusterPlugin = true;
  node_->parent = ParentAgentFacts{1, "VS-NEW", nullptr};
  listAvailableVirtualServers(*node_, kVirtualServersAll, servers);
  EXPECT_TRUE(servers.empty());
}

TEST_F(VirtualServersTest, TheShippedStandInIsANodeWithoutVirtualServers) {
  std::vector<agentdata__VirtualServerInfo> servers;
  listAvailableVirtualServers(*node_, kVirtualServersAll, servers);
  EXPECT_TRUE(servers.empty());
}

class CreateVirtualServerTest : public VirtualServersTest {
 protected:
  void SetUp() override {
    VirtualServersTest::SetUp();
    config_testing::WriteGlobalFile((dir_ / "node/Global.wyvc").string(),
                                    "AgentType = 4\n"
                                    "Server0.Name = vault-a\n"
                                    "Server3.Net_Address = 192.0.2.7\n"
                                    "Plugin0.Code = SQLSERVER_70\n"
                                    "Plugin0.Name = SQL\n"
                                    "Plugin2.Code = CLUSTER\n"
                                    "Plugin2.Name = Cluster\n"
                                    "Plugin2.Account = admin\n");
    WritePelmar(dir_ / "node", true, 2, "node-agent");
  }

  agentdata__NewVirtualServer Request(const std::string& drive) const {
    agentdata__NewVirtualServer request;
    request.systemName = "VS-NEW";
    request.ipAddress = "10.0.0.5";
    request.location = drive;
    request.agentId = "vs-agent-1";
    return request;
  }
};

TEST_F(CreateVirtualServerTest, WritesANewAgentsConfigurationOnTheDrive) {
  ScopedVirtualServers cluster({{"VS-NEW", "10.0.0.5", ThisNode(), {"E", "F"}}});
  xsd__base64Binary certificate;
  xsd__base64Binary authKey;
  agentdata__SystemInfo info;
  info.soap = &proxy_;
  createVirtualServerAgent(*node_, Request("F"), certificate, authKey, info);

  EXPECT_TRUE(fs::is_directory(Shared('F') / "ScheduleScripts"));
  // The new "pelmar.cfg": the node's console settings, its own agent id and
  // new key material, the very bytes answered.
  AgentInfo virtualServer(Shared('F').string() + "/");
  agentdata__PelmarConfiguration written(&proxy_, &virtualServer);
  std::string signature;
  ASSERT_EQ(written.load(signature, true, std::string()), 0);
  EXPECT_TRUE(written.useZADConsole);
  EXPECT_EQ(written.servers.size(), 2u);
  EXPECT_EQ(written.agentId, "vs-agent-1");
  EXPECT_EQ(BytesOf(written.agentCertificate), BytesOf(certificate));
  EXPECT_EQ(BytesOf(written.authKey), BytesOf(authKey));
  EXPECT_EQ(authKey.__size, 32);
  const std::string key = config_testing::WriteBytes(path("key.der"), written.privateKey.__ptr,
                                                     written.privateKey.__size);
  EXPECT_TRUE(config_testing::IsAgentRsaKey(key));
  const std::string cert =
      config_testing::WriteBytes(path("cert.der"), certificate.__ptr, certificate.__size);
  EXPECT_TRUE(config_testing::IsAgentCertificate(cert));

  // "Global.wyvc": the node's, without vault slots and the cluster slot.
  const std::string global = (Shared('F') / "Global.wyvc").string();
  EXPECT_EQ(config_testing::StoredValue(global, 214), "4");
  EXPECT_FALSE(config_testing::HasStoredKey(global, 10010));
  EXPECT_FALSE(config_testing::HasStoredKey(global, 10023));
  EXPECT_EQ(config_testing::StoredValue(global, 13110), "SQLSERVER_70");
  EXPECT_EQ(config_testing::StoredValue(global, 13120), "SQL");
  for (int key : {13112, 13122, 13142})
    EXPECT_FALSE(config_testing::HasStoredKey(global, key)) << key;

  // An empty schedule under the scheduler's header.
  const std::string schedule = FileText(Shared('F') / "Schedule.cfg");
  EXPECT_EQ(schedule.rfind("# 'Schedule.Cfg' generated by Pelmar 8.60.8791\r\n", 0), 0u)
      << schedule;
  std::istringstream lines(schedule);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line == "\r" || line[0] == '#') << line;

  info.set(&proxy_);
  EXPECT_EQ(info.type, "VIRTUAL_SERVER");
  EXPECT_EQ(info.systemName, "VS-NEW");
  EXPECT_EQ(info.ipAddress, "10.0.0.5");
}

TEST_F(CreateVirtualServerTest, AnExistingGlobalFileIsKeptAndTheKeysAreNew) {
  ScopedVirtualServers cluster({{"VS-NEW", "10.0.0.5", ThisNode(), {"E"}}});
  WriteVirtualGlobal('E');
  const std::string before = FileText(Shared('E') / "Global.wyvc");
  xsd__base64Binary certificate;
  xsd__base64Binary authKey;
  agentdata__SystemInfo info;
  createVirtualServerAgent(*node_, Request("E"), certificate, authKey, info);
  const std::string firstKey = FileText(Shared('E') / "pelmar.cfg");
  createVirtualServerAgent(*node_, Request("e"), certificate, authKey, info);
  EXPECT_EQ(FileText(Shared('E') / "Global.wyvc"), before);
  EXPECT_NE(FileText(Shared('E') / "pelmar.cfg"), firstKey);
}

TEST_F(CreateVirtualServerTest, OnlyADriveOfThatServerOnThisNode) {
  ScopedVirtualServers cluster(
      {{"VS-NEW", "10.0.0.5", ThisNode(), {"E"}}, {"VS-OTHER", "10.0.0.6", "another-node", {"F"}}});
  xsd__base64Binary certificate;
  xsd__base64Binary authKey;
  agentdata__SystemInfo info;
  for (const char* drive : {"F", "E:", "E:\\", "", "..", "Q"}) {
    EXPECT_EQ(StatusOf([&] {
                createVirtualServerAgent(*node_, Request(drive), certificate, authKey, info);
              }),
              -6)
        << drive;
  }
  agentdata__NewVirtualServer other = Request("F");
  other.systemName = "VS-OTHER";
  EXPECT_EQ(StatusOf([&] { createVirtualServerAgent(*node_, other, certificate, authKey, info); }),
            -6);
  EXPECT_FALSE(fs::exists(Shared('F')));
  EXPECT_FALSE(fs::exists(Shared('E')));
}

}  // namespace vorm::virtual_servers_test
