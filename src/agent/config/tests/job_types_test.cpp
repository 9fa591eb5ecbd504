#include "agent/config/job_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/status_of.h"
#include "csl/startup_values.h"
#include "csl/testing/scoped_hooks.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"
#include "vault/session/prs.h"

namespace vorm::job_types_test {

using config_testing::StatusOf;

std::vector<std::string> Names(const std::vector<agentdata__JobType>& types) {
  std::vector<std::string> names;
  for (const agentdata__JobType& t : types) names.push_back(JobType::to_str(t.nameCode));
  return names;
}

std::vector<std::string> SourceNames(const agentdata__JobType& type) {
  std::vector<std::string> names;
  for (const agentdata__DataSource& s : type.dataSources)
    names.push_back(DataSourceType::to_str(s.nameCode));
  return names;
}

const agentdata__JobType* Find(const std::vector<agentdata__JobType>& types, const char* name) {
  for (const agentdata__JobType& t : types)
    if (JobType::to_str(t.nameCode) == name) return &t;
  return nullptr;
}

// The agent directory of this process (asked once and kept): the marker
// file of a vSphere appliance is put there.
std::string g_agentDirectory;
int ResolveAgentDirectory(const std::string& name, std::string& value, const std::string& dflt) {
  value = name == "ClientDataDir" ? g_agentDirectory : dflt;
  return 1;
}

class JobTypesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agentFolder_ = new platform::testing::TempFolder();
    g_agentDirectory = agentFolder_->path();
    resolver_ = new csl::testing::ScopedClientDirectoryResolver(&ResolveAgentDirectory);
  }
  static void TearDownTestSuite() {
    delete resolver_;
    delete agentFolder_;
  }
  void SetUp() override {
    folder_ = std::make_unique<platform::testing::TempFolder>();
    info_ = std::make_unique<AgentInfo>(folder_->path());
  }
  void WriteGlobal(const std::string& text) const {
    config_testing::WriteGlobalFile(folder_->path() + "/Global.wyvc", text);
  }
  // Plug-in slots 0.. holding these plug-ins.
  static std::string Plugins(const std::vector<std::string>& codes, const std::string& mapi = "") {
    std::string text;
    for (size_t k = 0; k < codes.size(); ++k) {
      text += "Plugin" + std::to_string(k) + " {\n  Code = " + codes[k] + "\n";
      if (codes[k] == "EXCHMAPI" && !mapi.empty()) text += "  Profile = " + mapi + "\n";
      text += "}\n";
    }
    return text;
  }
  std::vector<agentdata__JobType> Loaded() {
    std::vector<agentdata__JobType> types(1);
    EXPECT_EQ(JobTypeManager::load(*info_, types), 0);
    return types;
  }

  static platform::testing::TempFolder* agentFolder_;
  static csl::testing::ScopedClientDirectoryResolver* resolver_;
  std::unique_ptr<platform::testing::TempFolder> folder_;
  std::unique_ptr<AgentInfo> info_;
};

platform::testing::TempFolder* JobTypesTest::agentFolder_ = nullptr;
csl::testing::ScopedClientDirectoryResolver* JobTypesTest::resolver_ = nullptr;

const std::vector<std::string> kTenPlugins = {"EXCH",     "EXCHMAPI",   "SQLSERVER_70", "ORACLE",
                                              "VAULT",    "SHAREPOINT", "DPM",          "VSPHERE",
                                              "SQL_2012", "VOLUMEIMAGE"};

TEST_F(JobTypesTest, EverySourceButTheVssExchangeOnesGivesThirteenTypes) {
  WriteGlobal(Plugins(kTenPlugins, "Outlook"));
  const std::vector<agentdata__JobType> types = Loaded();
  EXPECT_EQ(Names(types),
            (std::vector<std::string>{"LOCAL_FILE", "UNC_FILE", "EXCH", "EXCHMAPI", "SQL_SERVER",
                                      "ORACLE", "VAULT", "SHAREPOINT", "DPM", "VSPHERE", "SQL_2012",
                                      "VOLUMEIMAGE", "MAP_FILE"}));
  // No removable storage, event logs, terminal services or BMR here.
  EXPECT_EQ(SourceNames(*Find(types, "LOCAL_FILE")),
            (std::vector<std::string>{"LOCAL_FILE", "SYSTEM_STATE"}));
  EXPECT_EQ(SourceNames(*Find(types, "VAULT")), (std::vector<std::string>{"VAULT"}));
  EXPECT_EQ(Find(types, "MAP_FILE")->features,
            (std::vector<std::string>{"DEFERRABLE", "MULTIPLE_SAFESET_RESTORE"}));
  EXPECT_TRUE(Find(types, "SQL_SERVER")->features.empty());
  for (const agentdata__JobType& t : types)
    for (const agentdata__DataSource& s : t.dataSources) EXPECT_TRUE(s.fields.empty());
  EXPECT_TRUE(Find(types, "EXCHMAPI")->dataSources[0].configured);
}

TEST_F(JobTypesTest, EverySourceAvailableGivesFourteenTypesWithoutExch) {
  agentdata__AgentConfiguration configuration;
  std::vector<agentdata__JobType> types;
  JobTypeManager::build(
      configuration, false, [](int32_t) { return true; }, types);
  EXPECT_EQ(Names(types),
            (std::vector<std::string>{"LOCAL_FILE", "UNC_FILE", "EXCHMAPI", "SQL_SERVER", "ORACLE",
                                      "VAULT", "SHAREPOINT", "EXCHANGE_VSS", "DPM", "EXCHANGE_2010",
                                      "VSPHERE", "SQL_2012", "VOLUMEIMAGE", "MAP_FILE"}));
  EXPECT_EQ(SourceNames(*Find(types, "LOCAL_FILE")),
            (std::vector<std::string>{"LOCAL_FILE", "SYSTEM_STATE", "RSM", "EVENT_LOGS",
                                      "TERMINAL_SERVICES", "BMR"}));
  EXPECT_EQ(SourceNames(*Find(types, "VAULT")), (std::vector<std::string>{"VAULT", "RSM"}));

  // One VSS Exchange source is enough to drop EXCH; without LOCAL_FILE the
  // file job type goes.
  const std::set<int32_t> missing = {0, 16};
  JobTypeManager::build(
      configuration, false, [&](int32_t s) { return missing.count(s) == 0; }, types);
  EXPECT_EQ(Find(types, "EXCH"), nullptr);
  EXPECT_EQ(Find(types, "LOCAL_FILE"), nullptr);
  EXPECT_NE(Find(types, "EXCHANGE_2010"), nullptr);
}

TEST_F(JobTypesTest, TheMapiSourceIsConfiguredOnlyByAProfileOfTheExactId) {
  struct Case {
    const char* id;
    const char* profile;
    bool configured;
  } cases[] = {
      {"EXCHMAPI", "Outlook", true}, {"EXCHMAPI", "", false}, {"exchmapi", "Outlook", false}};
  for (const Case& c : cases) {
    agentdata__AgentConfiguration configuration;
    configuration.plugins.emplace_back();
    configuration.plugins.back().id = c.id;
    configuration.plugins.back().credentials.profile = c.profile;
    std::vector<agentdata__JobType> types;
    JobTypeManager::build(
        configuration, false, [](int32_t) { return true; }, types);
    EXPECT_EQ(Find(types, "EXCHMAPI")->dataSources[0].configured, c.configured) << c.id;
  }
  // Through the file: a slot without a profile.
  WriteGlobal(Plugins({"EXCHMAPI"}));
  EXPECT_FALSE(Find(Loaded(), "EXCHMAPI")->dataSources[0].configured);
}

TEST_F(JobTypesTest, AVSphereApplianceOffersVSphereAlone) {
  const std::filesystem::path marker =
      std::filesystem::path(g_agentDirectory) / std::string(csl::kVSphereApplianceMarker);
  std::string cached;
  getAgentDirectoryCached(cached);
  if (cached != g_agentDirectory + "/")
    GTEST_SKIP() << "agent directory fixed elsewhere: " << cached;
  std::ofstream(marker).put('\n');
  WriteGlobal(Plugins(kTenPlugins));
  EXPECT_EQ(Names(Loaded()), std::vector<std::string>{"VSPHERE"});
  WriteGlobal(Plugins({"VAULT"}));
  EXPECT_TRUE(Loaded().empty());
  std::filesystem::remove(marker);
  EXPECT_EQ(Names(Loaded()),
            (std::vector<std::string>{"LOCAL_FILE", "UNC_FILE", "VAULT", "MAP_FILE"}));
}

TEST_F(JobTypesTest, AnUnreadableConfigurationEndsTheLoad) {
  std::vector<agentdata__JobType> types;
  EXPECT_EQ(StatusOf([&] { JobTypeManager::load(*info_, types); }), -15);
}

TEST(JobTypeMap, FifteenTypesInCodeOrder) {
  JTmap map;
  map.init();
  std::vector<int32_t> codes;
  for (const auto& [code, entry] : map.entries()) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 1, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14, 15, 16, 21}));
  const auto& local = map.entries().at(0);
  EXPECT_EQ(local.dataSources,
            (std::vector<std::pair<int32_t, bool>>{
                {0, true}, {3, false}, {4, false}, {5, false}, {6, false}, {15, false}}));
  EXPECT_EQ(local.features, (std::vector<std::string>{"DEFERRABLE", "MULTIPLE_SAFESET_RESTORE"}));
}

TEST(JobTypeMap, ConvertGivesThePluginOfAJobType) {
  const std::pair<int32_t, int32_t> table[] = {
      {3, 0},   {4, 1},   {5, 2},   {6, 3},   {7, 4},   {8, 6},   {9, 9},  {10, 11}, {11, 13},
      {12, 14}, {13, 15}, {14, 16}, {15, 18}, {16, 19}, {19, 12}, {0, 24}, {1, 24},  {2, 24},
      {17, 24}, {18, 24}, {20, 24}, {21, 24}, {22, 24}, {-1, 24}, {99, 24}};
  for (const auto& [jobType, plugin] : table)
    EXPECT_EQ(JobTypeManager::convert(jobType), plugin) << jobType;
}

}  // namespace vorm::job_types_test
