#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/testing/recording_logger.h"
#include "disk/device_client.h"
#include "platform/registry.h"
#include "vault/rpc_msg.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_procedures.h"
#include "vault/ss_session.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"

namespace {

constexpr const char* kSessionPassword = "pa55-word!";

// A session assigns its work directory through the installed device client.
class DeviceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
    disk::InstallDeviceClient();
  }
  void TearDown() override {
    disk::UninstallDeviceClient();
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  SsSession* Connect(const vault_test::VaultPeer& peer) {
    const platform::RegistryValue value{platform::kRegSz,
                                        peer.certificateFile() + std::string(1, '\0')};
    EXPECT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value), 0);
    Encryption::reloadCipherSettings();
    conninfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.server, ("127.0.0.1:" + std::to_string(peer.vaultPort())).c_str());
    std::strcpy(info.account, "acct");
    std::strcpy(info.user, "operator");
    std::strcpy(info.password, kSessionPassword);
    std::strcpy(info.transport, "TCP");
    std::strcpy(info.protocol, "BRTP");
    info.rpcProgram = kStorageServerProgram;
    info.retryPeriod = 1;
    info.retryDelay = 0;
    info.encrypted = true;
    isotime serverTime{};
    return ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
  }

  vault_test::TempFolder registry_;
  vault_test::TempFolder work_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  const VaultTimings timings_ = vault_test::shortTimings();
};

TEST_F(DeviceSessionTest, WorkDirectoryIsAssignedAndReleasedAgainstThePeer) {
  vault_test::VaultPeer peer(
      std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
      kSessionPassword + "\"}]}");
  SsSession* session = Connect(peer);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(ss_assign(session, work_.path().c_str(), 0), 1) << csl::testing::LoggedNumbers(logger_);
  ASSERT_NE(session->workDevice, nullptr);
  EXPECT_NE(dynamic_cast<disk::DeviceRecord*>(session->workDevice.get()), nullptr);
  EXPECT_EQ(ss_dassgn(session), 1);
  EXPECT_EQ(session->workDevice, nullptr);
  ss_disconnect(session, nullptr);
}

}  // namespace
