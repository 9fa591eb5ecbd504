// Granular recovery preparation against the test vault peer: the job of
// another computer downloaded under a new name into the configuration
// folder, the names that would leave that folder refused, failed downloads
// leaving no file, and the catalogue restore reached through the service's
// virtual table.

#include "management/service/granular_recovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "agent/config/testing/global_file.h"
#include "cipher/cipher_settings.h"
#include "disk/device_client.h"
#include "formats/task_data.h"
#include "management/service/tests/agent_with_info.h"
#include "platform/registry.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"
#include "vault/testing/vault_peer.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::InfoAgent;
using vault_test::VaultPeer;

constexpr const char* kPassword = "pa55-word!";

std::string Scenario(const std::string& registration) {
  return std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
         kPassword + R"("}], "vaultId": "VAULT-1", "registration": {)" + registration + "}}";
}

// The vault's job list for computer 1234567890 and its job file.
std::string Jobs(const std::string& more = "") {
  VTaskData job;
  job.SetValue(1001, "\\\\Vault-Server\\jobs");
  std::string text;
  job.Serialize(text, 0);
  std::string escaped;
  for (const char c : text) {
    if (c == '\r')
      escaped += "\\r";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\\' || c == '"')
      escaped += std::string("\\") + c;
    else
      escaped += c;
  }
  return R"("tasks": [{"taskIdString": "77", "vaultIdString": "VAULT-1",)"
         R"( "computerIdString": "1234567890", "taskName": "Daily"}],)"
         R"( "configFiles": {"Daily.wyvc": ")" +
         escaped + "\"}" + (more.empty() ? "" : ", " + more);
}

// A service whose catalogue restore answers what the test says.
class CatalogueService : public AgentService {
 public:
  using AgentService::AgentService;
  int32_t status = 0;
  int processId = 0;
  std::vector<std::string> jobs;
  int restoreCatalogFiles(const std::string& jobId, const agentdata__RestoreCatalogInfo& info,
                          vorm__restoreCatalogFilesResponse& response) override {
    jobs.push_back(jobId + "|" + std::to_string(info.safesetIds.at(0)) + "|" + info.password);
    response.result.status = status;
    response.processId = processId;
    return SOAP_OK;
  }
};

class GranularRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
    disk::InstallDeviceClient();
    config_testing::WriteGlobalFile(agent_.Info().getGlobalConfigPath(), "");
  }
  void TearDown() override {
    disk::UninstallDeviceClient();
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  agentdata__VaultSettings Settings(const VaultPeer& peer) {
    vault_test::trustPeerCertificate(peer);
    agentdata__VaultSettings settings;
    settings.soap_default(&service_);
    settings.vaultComputerId = "1234567890";
    settings.computerName = "HOST1";
    settings.serverName = "vault.example";
    settings.networkAddresses = {"127.0.0.1"};
    settings.ports = {peer.vaultPort()};
    settings.account = "acct";
    settings.username = "operator";
    settings.password = kPassword;
    settings.encryptionEnabled = true;
    settings.vaultGuid = "VAULT-GUID";
    settings.retryDelay = 5;
    settings.retryPeriod = 60;
    return settings;
  }
  vorm__PrepareGranularRecoveryResponse Prepare(pelmar_managementService& service,
                                                const agentdata__VaultSettings& settings,
                                                const std::string& jobName) {
    vorm__PrepareGranularRecoveryResponse response;
    response.soap_default(&service);
    service.PrepareGranularRecovery(settings, jobName, "job-secret", 12, response);
    return response;
  }
  // Everything in the configuration folder, sizes included.
  std::string Listing() {
    return testkit::ShellOutput("cd '" + agent_.ConfigFolder() +
                                "' && find . -printf '%p %s\\n' | sort");
  }
  std::string Value(const std::string& file, int key) {
    VTaskData data(file);
    std::string value;
    if (data.LoadFromFile(file) == 1) data.GetValue(key, value);
    return value;
  }

  platform::testing::TempFolder folder_;
  platform::testing::TempFolder registry_;
  InfoAgent agent_{folder_.path()};
  CatalogueService service_{agent_};
};

TEST_F(GranularRecovery, TheJobArrivesUnderANewNameAndItsCatalogueIsRestored) {
  VaultPeer peer(Scenario(Jobs()));
  service_.processId = 4242;
  const vorm__PrepareGranularRecoveryResponse response = Prepare(service_, Settings(peer), "Daily");
  EXPECT_EQ(response.result.status, 0);
  EXPECT_EQ(response.processId, 4242);
  EXPECT_TRUE(
      std::regex_match(response.downloadedJobName,
                       std::regex("^Daily~HOST1~12345678~\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                  "[0-9A-F]{4}-[0-9A-F]{12}\\}$")))
      << response.downloadedJobName;
  ASSERT_EQ(service_.jobs.size(), 1u);
  EXPECT_EQ(service_.jobs[0], response.downloadedJobName + "|12|job-secret");

  const std::string file = agent_.ConfigFolder() + response.downloadedJobName + ".wyvc";
  struct Key {
    int key;
    const char* value;
  } const keys[] = {
      {216, "Daily"},        {217, "HOST1"},        {218, "1234567890"},
      {211, "1234567890"},   {1001, "Server0:"},    {10010, "vault.example"},
      {10020, "127.0.0.1"},  {10060, "acct"},       {10070, "operator"},
      {10090, "60"},         {10100, "5"},          {10140, "HOST1"},
      {10300, "VAULT-GUID"}, {10310, "1234567890"}, {10320, "True"},
  };
  for (const Key& k : keys) EXPECT_EQ(Value(file, k.key), k.value) << k.key;
  EXPECT_EQ(Value(file, 10050), std::to_string(peer.vaultPort()));
  // Secrets are stored enciphered, never as given.
  const std::string text = testkit::ShellOutput("cat '" + file + "'");
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find("job-secret"), std::string::npos);
}

TEST_F(GranularRecovery, TheCatalogueRestoresOwnAnswerDecides) {
  VaultPeer peer(Scenario(Jobs()));
  const agentdata__VaultSettings settings = Settings(peer);
  service_.status = -307;
  service_.processId = 99;
  vorm__PrepareGranularRecoveryResponse response = Prepare(service_, settings, "Daily");
  EXPECT_EQ(response.result.status, -307);
  EXPECT_EQ(response.processId, 0);
  EXPECT_FALSE(response.downloadedJobName.empty());

  // Through the base service's own catalogue restore: whatever it answers,
  // a process id comes only with success.
  AgentService base(agent_);
  response = Prepare(base, settings, "Daily");
  if (response.result.status != 0) {
    EXPECT_EQ(response.processId, 0);
  }
}

TEST_F(GranularRecovery, NamesThatWouldLeaveTheFolderAreRefused) {
  VaultPeer peer(Scenario(Jobs()));
  agentdata__VaultSettings settings = Settings(peer);
  const std::string before = Listing();
  struct Case {
    const char* jobName;
    const char* computerName;
    const char* vaultComputerId;
    const char* member;
  } const cases[] = {
      {"..\\x", "HOST1", "1234567890", "jobName"},
      {"a/b", "HOST1", "1234567890", "jobName"},
      {"..", "HOST1", "1234567890", "jobName"},
      {"", "HOST1", "1234567890", "jobName"},
      {"Daily", "../../etc", "1234567890", "computerName"},
      {"Daily", "HOST1", "12/../..", "vaultComputerId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jobName) + " " + c.computerName + " " + c.vaultComputerId);
    settings.computerName = c.computerName;
    settings.vaultComputerId = c.vaultComputerId;
    const vorm__PrepareGranularRecoveryResponse response = Prepare(service_, settings, c.jobName);
    EXPECT_EQ(response.result.status, -6);
    EXPECT_EQ(response.result.messageParams, std::vector<std::string>{c.member});
    EXPECT_EQ(response.processId, 0);
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_TRUE(service_.jobs.empty());
  // Nothing reached the vault either.
  EXPECT_TRUE(peer.calls().empty());
}

TEST_F(GranularRecovery, AFailedDownloadLeavesNoFile) {
  struct Case {
    const char* name;
    std::string registration;
    const char* jobName;
    int32_t status;
    std::vector<std::string> params;
  } const cases[] = {
      // The errors name the vault the connection reached, by its own id.
      // The second piece of the file fails.
      {"broken off",
       Jobs(R"("downloadChunk": 8, "results": {"420012": [1, 0]})"),
       "Daily",
       -810,
       {"VAULT-1", "1234567890", "Daily"}},
      // Job names are compared exactly.
      {"other case", Jobs(), "daily", -812, {"VAULT-1", "1234567890"}},
      {"job not confirmed", Jobs(R"("results": {"42009": [0]})"), "Daily", -812, {"VAULT-1", "77"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VaultPeer peer(Scenario(c.registration));
    const std::string before = Listing();
    const vorm__PrepareGranularRecoveryResponse response =
        Prepare(service_, Settings(peer), c.jobName);
    EXPECT_EQ(response.result.status, c.status);
    EXPECT_EQ(response.result.messageParams, c.params);
    EXPECT_EQ(response.processId, 0);
    EXPECT_EQ(Listing(), before);
    EXPECT_TRUE(service_.jobs.empty());
  }
}

TEST(GranularRecoveryName, TakesEightCharactersOfTheVaultComputer) {
  EXPECT_EQ(granularRecoveryJobName("Daily", "HOST1", "1234567890", "G"), "Daily~HOST1~12345678~G");
  EXPECT_EQ(granularRecoveryJobName("Daily", "HOST1", "123", "G"), "Daily~HOST1~123~G");
}

}  // namespace
}  // namespace vorm
