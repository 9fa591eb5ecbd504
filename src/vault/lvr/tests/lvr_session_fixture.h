#pragma once
// A vault session with the test vault (tests/peers/vault_peer.py) over
// verified TLS, for the tests of this folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher/cipher_settings.h"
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
  // A session over TLS whose certificate is checked against the peer's CA
  // file; `info` (default: the peer's parameters) gets the address that
  // answered.
  SsSession* connect(const vault_test::VaultPeer& peer, conninfo* info = nullptr) {
    vault_test::trustPeerCertificate(peer);
    conninfo local = vault_test::peerSessionParams(peer, kPassword);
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
