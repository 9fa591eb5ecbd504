// The vault slot, vault job and catalogue handlers through the real service
// on 127.0.0.1: curl posts each request, xmllint reads the response. Vault
// calls go to the Python test vault; engines are the stand-in job engine.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/config/vault_settings.h"
#include "agent/process/process_manager.h"
#include "agent/process/testing/test_engine.h"
#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/operator_request.h"
#include "disk/device_client.h"
#include "formats/task_data.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/browsing_components.h"
#include "management/service/catalog_handler_support.h"
#include "management/service/tests/test_agent.h"
#include "management/service/vault_handler_support.h"
#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "soapH.h"
#include "vault/testing/vault_peer.h"

namespace vorm {
namespace {

namespace fs = std::filesystem;
using process_testing::ScopedTestIndex;
using process_testing::TestEngine;
using service_testing::AgentService;
using service_testing::TestAgent;
using service_testing::TestBrowsing;
using testkit::Served;
using testkit::ShellOutput;

constexpr const char* kPeerPassword = "pa55-word!";

// A catalogue whose entries and missing safesets the test sets; it counts
// its searches and browses.
class FakeCatalogue : public Safeset::Catalog, public CatalogueQueries {
 public:
  std::vector<std::string> names;
  std::vector<uint32_t> missing;
  int browses = 0;
  int searches = 0;
  std::string location;

  int systemState(std::vector<std::string>&) override { return 0; }
  int browse(const agentdata__ObjectBrowseInfo&, const std::string& at,
             vorm__browseSafesetCatalogResponse& response) override {
    ++browses;
    location = at;
    Fill(response);
    return 0;
  }
  int search(const agentdata__ObjectBrowseInfo&,
             vorm__browseSafesetCatalogResponse& response) override {
    ++searches;
    Fill(response);
    return 0;
  }
  std::vector<uint32_t> missingCatalogues() const override { return missing; }

 private:
  void Fill(vorm__browseSafesetCatalogResponse& response) {
    for (const std::string& name : names) {
      response.entries.emplace_back();
      response.entries.back().spec.name = name;
    }
  }
};

class FakeSafesets : public Safeset {
 public:
  std::shared_ptr<FakeCatalogue> catalogue = std::make_shared<FakeCatalogue>();
  std::vector<uint32_t> askedSafesets;
  int askedMode = -1;
  std::string askedView;

  int loadSafesetsForJob(const std::string&, std::vector<agentdata__SafesetInfo>&,
                         struct soap*) override {
    return 0;
  }
  std::unique_ptr<Catalog> openCatalog(const std::string&, uint32_t) override { return nullptr; }
  std::shared_ptr<Catalog> getCatalog(const agentdata__ObjectBrowseInfo&, const std::string&,
                                      const std::vector<uint32_t>& safesets, int32_t, int32_t,
                                      int browseMode, std::shared_ptr<CfgServiceAgentImpl> config,
                                      bool) override {
    askedSafesets = safesets;
    askedMode = browseMode;
    if (config) config->GetStringText(1425, askedView);
    return catalogue;
  }
};

class SafesetBrowsing : public TestBrowsing {
 public:
  FakeSafesets* safesets = nullptr;  // null: the component is not available
  Safeset& Safesets() override {
    return safesets != nullptr ? *safesets : TestBrowsing::Safesets();
  }
};

// The test agent over a configuration folder of its own.
class FolderAgent : public TestAgent {
 public:
  FolderAgent(const std::string& logFolder, AgentInfo& info, BrowsingServices* browsing)
      : TestAgent(logFolder, browsing), info_(info) {
    processInfo = &info;
  }
  AgentInfo& Info() override { return info_; }

 private:
  AgentInfo& info_;
};

// Agent information whose agent directory (where the engine lies) the test
// chooses.
class VaultEngineAgentInfo : public AgentInfo {
 public:
  VaultEngineAgentInfo(const std::string& configFolder, std::string agentDirectory)
      : AgentInfo(configFolder), agentDirectory_(std::move(agentDirectory)) {}
  std::string getAgentDirectory() const override { return agentDirectory_; }

 private:
  std::string agentDirectory_;
};

class VaultAndCatalogueHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"config", "agent", "log", "registry"})
      fs::create_directories(folder_ / sub);
    registry_ = std::make_unique<platform::testing::ScopedRegistryFolder>(folder_ / "registry");
    Encryption::reloadCipherSettings();
    disk::InstallDeviceClient();
    index_ = std::make_unique<ScopedTestIndex>();
    info_ = std::make_unique<VaultEngineAgentInfo>(Config(""), folder_ / "agent/");
    config_testing::WriteGlobalFile(info_->getGlobalConfigPath(), "");
    agent_ = std::make_unique<FolderAgent>(folder_ / "log", *info_, &browsing_);
    server_ = std::make_unique<Served<AgentService>>(*agent_);
  }
  void TearDown() override {
    server_.reset();
    agent_.reset();
    index_.reset();
    disk::UninstallDeviceClient();
    registry_.reset();
    Encryption::reloadCipherSettings();
  }
  std::string Config(const std::string& name) const { return folder_ / ("config/" + name); }

  // Posts the operation; the response is kept for X().
  void Post(const std::string& op, const std::string& body = "") {
    const std::string request = folder_ / "request.xml";
    std::ofstream(request, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><m:"
        << op
        << " xmlns:m=\"urn:pelmar-management\" "
           "xmlns:a=\"urn:agent-management-data-structures\">"
        << body << "</m:" << op << "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    server_->RunClient("curl -s -o " + Response() +
                       " -H 'Content-Type: text/xml; charset=utf-8' --data-binary @" + request +
                       " " + server_->Url());
  }
  std::string Response() const { return folder_ / "response.xml"; }
  // An XPath over the last response, its elements matched by local name:
  // "result/status" reads the response element's result status.
  std::string X(const std::string& path) const {
    std::string expression = "/*/*[local-name()='Body']/*";
    std::istringstream steps(path);
    for (std::string step; std::getline(steps, step, '/');) {
      if (step.empty()) {
        expression += "/";
      } else {
        expression += "/*[local-name()='" + step + "']";
      }
    }
    return ShellOutput("xmllint --xpath \"" + expression + "\" " + Response() +
                       " 2>/dev/null | sed -e 's/<[^>]*>/ /g' | xargs");
  }
  std::string Status() const { return X("result/status"); }
  std::string Params() const { return X("result/messageParams"); }

  // Stores a vault slot the way the console's save does.
  void StoreVault(const std::string& id, const std::vector<std::string>& addresses,
                  const std::vector<int>& ports, const std::string& password = "secret",
                  const std::string& guid = "") {
    agentdata__VaultSettings vault;
    vault.agentInfo = info_.get();
    vault.vaultComputerId = id;
    vault.networkAddresses = addresses;
    vault.ports = ports;
    vault.account = "acct";
    vault.username = "operator";
    vault.password = password;
    vault.passwordChanged = true;
    vault.vaultGuid = guid;
    vault.encryptionEnabled = true;
    vault.saveToTaskData();
  }
  std::string Slot(int key) const {
    return config_testing::StoredValue(info_->getGlobalConfigPath(), key);
  }
  static std::string Settings(const std::string& inner) {
    return "<m:vault>" + inner + "</m:vault>";
  }

  platform::testing::TempFolder folder_;
  std::unique_ptr<platform::testing::ScopedRegistryFolder> registry_;
  std::unique_ptr<ScopedTestIndex> index_;
  std::unique_ptr<VaultEngineAgentInfo> info_;
  SafesetBrowsing browsing_;
  std::unique_ptr<FolderAgent> agent_;
  std::unique_ptr<Served<AgentService>> server_;
};

TEST_F(VaultAndCatalogueHandlers, VaultSlotsAreListedInSlotOrderAndGuardedOnSaveAndRemove) {
  StoreVault("FIRST", {"10.0.0.1"}, {2546});
  StoreVault("SECOND", {"10.0.0.2"}, {2546});
  StoreVault("THIRD", {"10.0.0.3"}, {2546});
  ASSERT_EQ(Slot(vault_slot_keys::kComputerId + 2), "THIRD");
  // Slot 1 freed: slots 0 and 2 remain.
  Post("deletrIvavu", "<m:vaultComputerId>SECOND</m:vaultComputerId>");
  ASSERT_EQ(Status(), "0");
  EXPECT_FALSE(
      config_testing::HasStoredKey(info_->getGlobalConfigPath(), vault_slot_keys::kComputerId + 1));

  Post("loadVaults");
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(X("vaultList/vaultComputerId"), "FIRST THIRD");
  // The listing never carries a stored password.
  EXPECT_EQ(X("vaultList/password"), "");

  // A job that names the vault keeps it.
  config_testing::WriteJobFile(Config("Daily.wyvc"),
                               {{"TASK_ID", "6f1c2a1e-0000-4000-8000-00000000abcd"},
                                {"TASK_COMPUTER_ID", "THIRD"},
                                {"Backup.Destination", "Server2:"}});
  Post("deletrIvavu", "<m:vaultComputerId>THIRD</m:vaultComputerId>");
  EXPECT_EQ(Status(), "-818");
  EXPECT_EQ(Slot(vault_slot_keys::kComputerId + 2), "THIRD");
  fs::remove(Config("Daily.wyvc"));
  Post("deletrIvavu", "<m:vaultComputerId>THIRD</m:vaultComputerId>");
  EXPECT_EQ(Status(), "0");
  EXPECT_FALSE(
      config_testing::HasStoredKey(info_->getGlobalConfigPath(), vault_slot_keys::kNetAddress + 2));

  struct Case {
    const char* what;
    std::string body;
    const char* status;
  } const cases[] = {
      {"no name", Settings("<a:vaultComputerId></a:vaultComputerId>"), "-806"},
      {"a new name while all ten slots are used",
       Settings("<a:vaultComputerId>ELEVENTH</a:vaultComputerId>"
                "<a:networkAddresses>10.0.0.11</a:networkAddresses>"
                "<a:passwordChanged>true</a:passwordChanged>"),
       "-816"},
  };
  for (int slot = 1; slot < kVaultSlotCount; ++slot)
    StoreVault("V" + std::to_string(slot), {"10.0.1.1"}, {2546});
  const std::string before = ShellOutput("sha1sum < " + info_->getGlobalConfigPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Post("savrIvavu", c.body);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(X("signature"), "");
    EXPECT_EQ(ShellOutput("sha1sum < " + info_->getGlobalConfigPath()), before);
  }
}

TEST_F(VaultAndCatalogueHandlers, ASavedVaultAnswersItsSignatureAndAnnouncesTheChange) {
  Post("savrIvavu", Settings("<a:vaultComputerId>NEW</a:vaultComputerId>"
                             "<a:networkAddresses>10.0.0.9</a:networkAddresses>"
                             "<a:ports>2546</a:ports><a:account>acct</a:account>"
                             "<a:password>typed</a:password>"
                             "<a:passwordChanged>true</a:passwordChanged>"));
  ASSERT_EQ(Status(), "0");
  EXPECT_EQ(X("signature").size(), 40u);
  EXPECT_EQ(Slot(vault_slot_keys::kComputerId), "NEW");
  std::vector<std::unique_ptr<csl::ActivityEventEntry>> events;
  index_->Index().findActivityEvents(events, 1, "", "");
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(VaultAndCatalogueHandlers, UnknownVaultsAnswerNotFoundBeforeAnyConnection) {
  StoreVault("KNOWN", {"127.0.0.1"}, {9}, "secret", "GUID-1");
  struct Case {
    const char* op;
    std::string body;
    const char* status;
    const char* params;
  } const cases[] = {
      // The loading fails, not the feature list.
      {"vaultSupportedFeatures", "<m:vaultComputerId>NOPE</m:vaultComputerId>", "-806", "NOPE"},
      // A GUID no slot holds wins over a stored computer id.
      {"loadComputersForVault",
       Settings("<a:vaultComputerId>KNOWN</a:vaultComputerId><a:vaultGuid>OTHER</a:vaultGuid>"),
       "-806", ""},
      {"testVaultRegistration", Settings("<a:vaultComputerId>NOPE</a:vaultComputerId>"), "-806",
       "NOPE"},
      {"loadJobsForComputer",
       "<m:vaultComputerId>NOPE</m:vaultComputerId><m:computer></m:computer>", "-806", "NOPE"},
      {"downloadJobForComputer",
       "<m:vaultComputerId>NOPE</m:vaultComputerId><m:computer></m:computer>"
       "<m:jobId>Daily</m:jobId>",
       "-806", "NOPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Post(c.op, c.body);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(Params(), c.params);
  }
}

class VaultPeerHandlers : public VaultAndCatalogueHandlers {
 protected:
  void SetUp() override {
    VaultAndCatalogueHandlers::SetUp();
    peer_ = std::make_unique<vault_test::VaultPeer>(
        std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
        kPeerPassword + R"("}], "vaultId": "VAULT-1", "features": {"Zeta": "9", "Alpha": "1"}})");
    const platform::RegistryValue value{platform::kRegSz,
                                        peer_->certificateFile() + std::string(1, '\0')};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value), 0);
    Encryption::reloadCipherSettings();
  }
  void TearDown() override {
    peer_.reset();
    VaultAndCatalogueHandlers::TearDown();
  }
  std::string Port() const { return std::to_string(peer_->vaultPort()); }

  std::unique_ptr<vault_test::VaultPeer> peer_;
};

TEST_F(VaultPeerHandlers, AStoredPasswordIsNeverSentToAnotherDestination) {
  // The stored vault lives elsewhere; the request points at the peer.
  StoreVault("STORED", {"127.0.0.1"}, {peer_->vaultPort() + 1}, kPeerPassword);
  const std::string before = ShellOutput("sha1sum < " + info_->getGlobalConfigPath());
  const std::string toPeer =
      "<a:vaultComputerId>STORED</a:vaultComputerId>"
      "<a:networkAddresses>127.0.0.1</a:networkAddresses>"
      "<a:ports>" +
      Port() + "</a:ports><a:account>acct</a:account>";
  const char* const ops[] = {"testVaultRegistration", "loadComputersForVault", "savrIvavu",
                             "creatrIvavu"};
  for (const char* op : ops) {
    SCOPED_TRACE(op);
    Post(op, Settings(toPeer + "<a:passwordChanged>false</a:passwordChanged>"));
    EXPECT_EQ(Status(), "-252");
  }
  EXPECT_TRUE(peer_->events("connection").empty()) << "the peer saw a login attempt";
  EXPECT_EQ(ShellOutput("sha1sum < " + info_->getGlobalConfigPath()), before);

  // A password sent with the request goes where the request says.
  Post("savrIvavu", Settings(toPeer + "<a:password>typed</a:password>"
                                      "<a:passwordChanged>true</a:passwordChanged>"));
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(Slot(vault_slot_keys::kServiceNumber), Port());
}

TEST_F(VaultPeerHandlers, TheRegistrationTestUsesTheStoredVaultAndItsPasswordUnlessOneIsSent) {
  StoreVault("STORED", {"127.0.0.1"}, {peer_->vaultPort()}, kPeerPassword);
  struct Case {
    const char* what;
    std::string settings;
    const char* status;
  } const cases[] = {
      // Neither address nor password sent: both come from the slot.
      {"the stored password",
       "<a:vaultComputerId>STORED</a:vaultComputerId><a:passwordChanged>false</a:passwordChanged>",
       "0"},
      {"the password sent",
       "<a:vaultComputerId>STORED</a:vaultComputerId><a:password>wrong</a:password>"
       "<a:passwordChanged>true</a:passwordChanged>",
       "-800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Post("testVaultRegistration", Settings(c.settings));
    EXPECT_EQ(Status(), c.status);
  }
}

TEST_F(VaultPeerHandlers, FeaturesComeFromTheStoredVaultInNameOrder) {
  StoreVault("STORED", {"127.0.0.1"}, {peer_->vaultPort()}, kPeerPassword);
  Post("vaultSupportedFeatures", "<m:vaultComputerId>STORED</m:vaultComputerId>");
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(X("features/field"), "Alpha Zeta");
  EXPECT_EQ(X("features/value"), "1 9");
  EXPECT_FALSE(peer_->events("connection").empty());
}

TEST_F(VaultAndCatalogueHandlers, BrowseRequestsAreValidatedBeforeAnyCatalogueOpens) {
  FakeSafesets safesets;
  browsing_.safesets = &safesets;
  config_testing::WriteJobFile(Config("Daily.wyvc"), {{"Backup.Destination", "Server0:"}});
  const std::string filter = "<a:filters><a:startLocation>C:\\Data</a:startLocation></a:filters>";
  const std::string recursive =
      "<a:filters><a:startLocation>C:\\</a:startLocation><a:recursive>true</a:recursive>"
      "</a:filters>";
  struct Case {
    const char* what;
    std::string browser;
    const char* status;
  } const cases[] = {
      {"page size 0",
       "<a:search>false</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>0</a:pageSize>" +
           filter,
       "-302"},
      {"browse without a filter",
       "<a:search>false</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>10</a:pageSize>",
       "-300"},
      {"browse with two filters",
       "<a:search>false</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>10</a:pageSize>" +
           filter + filter,
       "-300"},
      {"recursive browse",
       "<a:search>false</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>10</a:pageSize>" +
           recursive,
       "-300"},
      {"search without a filter",
       "<a:search>true</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>10</a:pageSize>",
       "-300"},
      {"goto page 0",
       "<a:search>false</a:search><a:loadType>goto</a:loadType><a:page>0</a:page>"
       "<a:pageSize>10</a:pageSize>" +
           filter,
       "-301"},
      {"last page 0",
       "<a:search>false</a:search><a:loadType>last</a:loadType><a:page>0</a:page>"
       "<a:pageSize>10</a:pageSize>" +
           filter,
       "0"},
      {"search with two filters",
       "<a:search>true</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>10</a:pageSize>" +
           filter + recursive,
       "0"},
  };
  int reached = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Post("browseSafesetCatalog", "<m:browser>" + c.browser +
                                     "</m:browser><m:jobId>Daily</m:jobId><m:safesetId>4</"
                                     "m:safesetId>");
    EXPECT_EQ(Status(), c.status);
    if (std::string(c.status) == "0") ++reached;
    EXPECT_EQ(safesets.catalogue->browses + safesets.catalogue->searches, reached);
  }
}

TEST_F(VaultAndCatalogueHandlers, MissingCataloguesBecomeNestedWarningsBesideTheEntries) {
  FakeSafesets safesets;
  safesets.catalogue->names = {"a.txt", "b.txt"};
  safesets.catalogue->missing = {3000000000u};
  browsing_.safesets = &safesets;
  config_testing::WriteJobFile(Config("Daily.wyvc"), {{"Backup.Destination", "Server0:"}});
  Post("browseSafesetCatalog",
       "<m:browser><a:search>false</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>10</a:pageSize><a:filters><a:startLocation>C:\\Data</a:startLocation>"
       "</a:filters><a:customInfo objectId=\"namedlist\"><a:xmlObject>VMDK FILEBASED"
       "</a:xmlObject></a:customInfo></m:browser>"
       "<m:jobId>Daily</m:jobId><m:safesetId>7</m:safesetId><m:safesetId>3000000000</m:safesetId>");
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(X("entries/spec/name"), "a.txt b.txt");
  EXPECT_EQ(X("result/result/status"), "701");
  EXPECT_EQ(X("result/result/messageParams"), "Daily 3000000000");
  EXPECT_EQ(safesets.askedSafesets, (std::vector<uint32_t>{7, 3000000000u}));
  // One object naming a view and a mode: the mode wins, the view stays unset.
  EXPECT_EQ(safesets.askedMode, 1);
  EXPECT_EQ(safesets.askedView, "UNKNOWN");

  // Without the safeset manager the frame answers "not available".
  browsing_.safesets = nullptr;
  Post("browseSafesetCatalog",
       "<m:browser><a:search>false</a:search><a:loadType>goto</a:loadType><a:page>1</a:page>"
       "<a:pageSize>10</a:pageSize><a:filters><a:startLocation>C:\\</a:startLocation>"
       "</a:filters></m:browser><m:jobId>Daily</m:jobId><m:safesetId>7</m:safesetId>");
  EXPECT_EQ(Status(), "-7");
}

TEST(CatalogueBrowseModes, LaterObjectsOverrideAndTheLongerViewWordWins) {
  auto named = [](const std::string& text) {
    agentdata__CustomObject object;
    object.objectIdCode = 1;
    object.xmlObject = text;
    return object;
  };
  agentdata__CustomObject pairs = named("VMDK");
  pairs.objectIdCode = 0;
  struct Case {
    std::vector<agentdata__CustomObject> objects;
    int32_t mode;
    int32_t view;
  } const cases[] = {
      {{}, 5, 4},
      {{named("VMDK FILEBASED")}, 1, 4},
      {{named("<x>VMDK</x>")}, 5, 1},
      {{named("VM")}, 5, 0},
      {{named("OBJECTBASED FILEBASED")}, 2, 4},
      {{named("APPLICATIONAWAREOBJECTS")}, 3, 4},
      {{named("DEFAULT"), named("VMDK"), named("FILEBASED")}, 1, 1},
      {{named("objectbased")}, 5, 4},
      {{pairs}, 5, 4},
  };
  for (const Case& c : cases) {
    const CatalogueBrowseMode chosen = catalogueBrowseMode(c.objects);
    EXPECT_EQ(chosen.mode, c.mode);
    EXPECT_EQ(chosen.view, c.view);
  }
}

class CatalogueRuns : public VaultAndCatalogueHandlers {
 protected:
  void SetUp() override {
    VaultAndCatalogueHandlers::SetUp();
    engine_ = std::make_unique<TestEngine>(folder_ / "engine", Config(""), *index_);
    engine_->Lifetime(30000);
    fs::create_symlink(TestEngine::Program(), folder_ / ("agent/" + std::string(kJobEngineFile)));
    config_testing::WriteGlobalFile(info_->getGlobalConfigPath(),
                                    "Server0 {\n  COMPUTER_ID = 42\n}\n");
    config_testing::WriteJobFile(Config("MyJob.wyvc"), {{"Backup.Destination", "Server0:"}});
  }
  void TearDown() override {
    for (pid_t pid : started_) signalGlobalEvent("Terminate", static_cast<unsigned>(pid));
    engine_.reset();
    VaultAndCatalogueHandlers::TearDown();
  }
  std::unique_ptr<TestEngine> engine_;
  std::vector<pid_t> started_;
};

TEST_F(CatalogueRuns, BothOperationsStartTheSynchRunWithUnsignedIds) {
  auto ids = [](const std::vector<std::string>& list, const char* element) {
    std::string text;
    for (const std::string& id : list)
      text += std::string("<") + element + ">" + id + "</" + element + ">";
    return text;
  };
  struct Case {
    const char* op;
    std::string jobId;
    std::vector<std::string> safesets;
    const char* status;
    std::string option;  // the engine's last argument; empty: no engine
    std::string vprFile;
  } const cases[] = {
      {"restoreCatalogFiles",
       "MyJob",
       {"7", "12", "3"},
       "0",
       "/SAFESETS=7,12,3",
       "MyJob_00000012.vpr"},
      {"restoreCatalogFiles",
       "MyJob",
       {"3000000000", "5"},
       "0",
       "/SAFESETS=3000000000,5",
       "MyJob_3000000000.vpr"},
      {"restoreCatalogFiles", "C:\\Jobs\\MyJob:1", {"4"}, "0", "/SAFESETS=4", "MyJob_00000004.vpr"},
      {"restoreCatalogFiles", "MyJob", {}, "-700", "", ""},
      {"restoreCatalogFiles", "", {"7"}, "-603", "", ""},
      {"restoreCatalogFiles", "../x", {"7"}, "-510", "", ""},
      {"downloadCatalogs", "MyJob", {"7", "12"}, "0", "/SAFESETS=7,12", ""},
      {"downloadCatalogs", "MyJob", {}, "0", "/SAFESETS=", ""},
      {"downloadCatalogs", "MyJob", {"3000000000"}, "0", "/SAFESETS=3000000000", ""},
      {"downloadCatalogs", "", {"7"}, "-603", "", ""},
      {"downloadCatalogs", "../x", {"7"}, "-510", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.jobId);
    const std::string body =
        std::string(c.op) == "restoreCatalogFiles"
            ? "<m:jobId>" + c.jobId + "</m:jobId><m:restoreCatalogInfo>" +
                  ids(c.safesets, "a:safesetIds") +
                  "<a:password>catalogue-secret</a:password></m:restoreCatalogInfo>"
            : "<m:jobId>" + c.jobId + "</m:jobId>" + ids(c.safesets, "m:safesetIds");
    Post(c.op, body);
    EXPECT_EQ(Status(), c.status);
    const pid_t pid = static_cast<pid_t>(std::stol("0" + X("processId")));
    if (c.option.empty()) {
      EXPECT_EQ(X("processId"), "-1");
      continue;
    }
    ASSERT_GT(pid, 0);
    started_.push_back(pid);
    ASSERT_TRUE(engine_->WaitFor(pid, "ready"));
    // Each id list stays one argument, whatever the ids.
    EXPECT_EQ(engine_->Arguments(pid),
              (std::vector<std::string>{"SYNCH", "/operator=remote", c.option, "MyJob"}));
    if (!c.vprFile.empty()) {
      EXPECT_TRUE(fs::exists(Config(c.vprFile)));
      EXPECT_EQ(ShellOutput("grep -c catalogue-secret " + Config(c.vprFile)), "0");
    }
  }
  // Refused requests wrote no options file.
  for (const auto& entry : fs::directory_iterator(Config("")))
    EXPECT_NE(entry.path().filename().string(), "x_00000007.vpr");
  EXPECT_FALSE(fs::exists(folder_ / "x_00000007.vpr"));
}

TEST(StoredPasswordDestination, OnlyTheMembersARequestGivesAreCompared) {
  agentdata__VaultSettings stored;
  stored.networkAddresses = {"10.0.0.1", "10.0.0.2"};
  stored.ports = {2546};
  stored.account = "acct";
  struct Case {
    const char* what;
    std::vector<std::string> addresses;
    std::vector<int> ports;
    std::string account;
    bool other;
  } const cases[] = {
      {"names nothing", {}, {}, "", false},
      {"the same destination", {"10.0.0.1", "10.0.0.2"}, {2546}, "acct", false},
      {"one address of two", {"10.0.0.1"}, {}, "", true},
      {"another port", {}, {2547}, "", true},
      {"another account", {}, {}, "other", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agentdata__VaultSettings request;
    request.networkAddresses = c.addresses;
    request.ports = c.ports;
    request.account = c.account;
    EXPECT_EQ(namesOtherDestination(request, stored), c.other);
  }
}

}  // namespace
}  // namespace vorm
