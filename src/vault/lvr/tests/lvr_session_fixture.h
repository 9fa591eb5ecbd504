#pragma once
// A vault session with the test vault (tests/peers/vault_peer.py) over
// verified TLS, for the tests of this folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/testing/recording_logger.h"
#include "platform/registry.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_procedures.h"
#include "vault/testing/scoped_hooks.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"

namespace lvr_test {

inline constexpr const char* kPassword = "pa55-word!";

// The scenario with the test account and the given further keys.
inline std::string scenario(const std::string& more = "") {
  return std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
         kPassword + "\"}]" + (more.empty() ? "" : ", " + more) + "}";
}

// The call lines of one procedure.
inline std::vector<std::string> callsOf(const vault_test::VaultPeer& peer, int procedure) {
  std::vector<std::string> out;
  for (const std::string& line : peer.calls())
    if (line.find("\"procedure\": " + std::to_string(procedure) + ",") != std::string::npos)
      out.push_back(line);
  return out;
}

class VaultSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
  }
  void TearDown() override {
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  static conninfo params(const std::string& server) {
    conninfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.server, server.c_str());
    std::strcpy(info.account, "acct");
    std::strcpy(info.user, "operator");
    std::strcpy(info.password, kPassword);
    std::strcpy(info.transport, "TCP");
    std::strcpy(info.protocol, "BRTP");
    info.rpcProgram = kStorageServerProgram;
    info.retryPeriod = 1;
    info.retryDelay = 0;
    info.encrypted = true;
    return info;
  }
  // A session whose certificate is checked against the peer's CA file.
  SsSession* connect(const vault_test::VaultPeer& peer, conninfo* info = nullptr) {
    const platform::RegistryValue value{platform::kRegSz,
                                        peer.certificateFile() + std::string(1, '\0')};
    EXPECT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value), 0);
    Encryption::reloadCipherSettings();
    conninfo local = params("127.0.0.1:" + std::to_string(peer.vaultPort()));
    if (info == nullptr)
      info = &local;
    else
      std::strcpy(info->server, local.server);
    isotime serverTime{};
    return ss_connect(info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
  }

  vault_test::TempFolder registry_;
  vault_test::TempFolder work_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  vault_test::ScopedMaxMessageSize limit_;
  const VaultTimings timings_ = vault_test::shortTimings();
};

}  // namespace lvr_test
