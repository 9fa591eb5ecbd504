#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/config/testing/global_file.h"
#include "cipher/cipher_settings.h"
#include "coordinator/channels/vault_connections.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "csl/agent_registry.h"
#include "csl/v_error.h"
#include "disk/device_client.h"
#include "platform/data_protection.h"
#include "platform/registry.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"

namespace legacy_vault_connection_test {

using agent::coordinator::LegacyVaultConnection;

constexpr int kAlternateVaultsProcedure = 3000;
constexpr int kValidateTaskProcedure = 42009;

std::string Scenario() {
  return R"({"accounts": [{"account": "acct", "user": "operator", "password": "pa55-word!"}],
             "vaultId": "VAULT-1",
             "registration": {"computerId": "C0000042",
                              "alternateVaults": [["198.51.100.8", 2546], ["198.51.100.7", 2546],
                                                  ["198.51.100.7", 2546]],
                              "results": {"42009": [1, 0]}},
             "listings": {"catalogs": {"127.0.0.1\"acct operator Daily\"::":
                                           [{"synchnum": 7}, {"synchnum": 9}]}}})";
}

class LegacyVaultConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    const platform::RegistryValue value{platform::kRegSz,
                                        peer_.certificateFile() + std::string(1, '\0')};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value), 0);
    Encryption::reloadCipherSettings();
    disk::InstallDeviceClient();
    agent_ = std::make_unique<agent::coordinator::NullLegacyAgent>(config_.path() + "/");
    vorm::config_testing::WriteGlobalFile(agent_->getAgentInfo().getGlobalConfigPath(), "");
  }
  void TearDown() override {
    disk::UninstallDeviceClient();
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  agent::VaultProfile profile(const std::string& password) const {
    agent::VaultProfile p;
    p.networkAddresses = {"127.0.0.1"};
    p.serviceNumbers = {peer_.vaultPort()};
    p.account = "acct";
    p.userName = "operator";
    p.password = patterns::SecureString(password);
    p.encrypted = true;
    p.computerName = "COORD1-";
    return p;
  }
  std::size_t callsOf(int procedure) const {
    std::size_t count = 0;
    for (const std::string& line : peer_.calls())
      if (line.find("\"procedure\": " + std::to_string(procedure) + ",") != std::string::npos)
        ++count;
    return count;
  }

  vault_test::TempFolder registry_;
  vault_test::TempFolder config_;
  vault_test::VaultPeer peer_{Scenario()};
  std::unique_ptr<agent::coordinator::NullLegacyAgent> agent_;
};

TEST_F(LegacyVaultConnectionTest, ConnectsOnceAndAsksForTheAlternateVaultsOnce) {
  LegacyVaultConnection connection(*agent_, profile("pa55-word!"));
  EXPECT_EQ(connection.getVaultId(), "VAULT-1");
  const std::vector<agent::AlternatrIvavu> first = connection.getAlternatrIvavus();
  const std::vector<agent::AlternatrIvavu> second = connection.getAlternatrIvavus();
  // Each pair once, in the set's order.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].ip, "198.51.100.7");
  EXPECT_EQ(first[1].ip, "198.51.100.8");
  EXPECT_EQ(first[1].port, 2546);
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(callsOf(kAlternateVaultsProcedure), 1u);
  EXPECT_EQ(connection.registerComputer("COORD1-", "Linux", "12", "192.0.2.1", "lab"), "C0000042");
}

TEST_F(LegacyVaultConnectionTest, ListsAJobsSafesetsAndAsksWhetherTheVaultKnowsAJob) {
  agent::VaultProfile withComputer = profile("pa55-word!");
  withComputer.computerId = "C0000042";
  withComputer.vaultId = "VAULT-1";
  LegacyVaultConnection connection(*agent_, withComputer);
  const std::vector<VSynchEntry> safesets = connection.getSafesets("T-7", "Daily");
  ASSERT_EQ(safesets.size(), 2u);
  EXPECT_EQ(safesets[0].m_synchnum, 7u);
  EXPECT_EQ(safesets[1].m_synchnum, 9u);
  // The listing validated the job first (the vault's first answer); the
  // second answer says the vault no longer knows it.
  EXPECT_FALSE(connection.validateJob("T-7", "Daily"));
  ASSERT_EQ(callsOf(kValidateTaskProcedure), 2u);
  for (const std::string& line : peer_.calls()) {
    if (line.find("\"procedure\": " + std::to_string(kValidateTaskProcedure) + ",") ==
        std::string::npos)
      continue;
    EXPECT_NE(line.find("C0000042"), std::string::npos) << line;
    EXPECT_NE(line.find("T-7"), std::string::npos) << line;
  }
}

TEST_F(LegacyVaultConnectionTest, ARefusedConnectIsTriedAgainByTheNextCall) {
  LegacyVaultConnection connection(*agent_, profile("wrong"));
  EXPECT_ANY_THROW(connection.getVaultId());
  EXPECT_ANY_THROW(connection.getVaultId());
  EXPECT_EQ(callsOf(kAlternateVaultsProcedure), 0u);
}

// A password kept in the form stored under another machine key never goes
// to the vault: the connection is refused, naming the profile and the key
// folder, before any call.
TEST_F(LegacyVaultConnectionTest, APasswordStoredUnderAnotherKeyIsRefusedBeforeTheVault) {
  agent::VaultProfile kept = profile("");
  kept.name = "Lab vault";
  kept.computerId = "C0000042";
  kept.keptPassword = std::make_shared<const std::vector<patterns::SecureString>>(
      std::vector<patterns::SecureString>{patterns::SecureString("stored-blob")});
  try {
    LegacyVaultConnection connection(*agent_, kept);
    connection.getVaultId();
    ADD_FAILURE() << "connected";
  } catch (const VI18NError& error) {
    const std::string text = error.GetMessage()->GetParameters().at(0).GetText();
    EXPECT_NE(text.find("'Lab vault' (C0000042) was stored under another machine key"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("'" + platform::DataProtection::Machine().KeyFolder() + "'"),
              std::string::npos)
        << text;
  }
  EXPECT_TRUE(peer_.events("handshake").empty());
  EXPECT_TRUE(peer_.calls().empty());
}

}  // namespace legacy_vault_connection_test
