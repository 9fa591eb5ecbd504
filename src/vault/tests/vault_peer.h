#pragma once
// Runs tests/peers/vault_peer.py (the test vault and its operator-request
// service on loopback) for one test and reads its event lines.

#include <memory>
#include <string>
#include <vector>

#include "csl/tests/peer_process.h"
#include "vault_test_support.h"

namespace vault_test {

class VaultPeer {
 public:
  // The scenario as JSON text ("{}" for the defaults).
  explicit VaultPeer(const std::string& scenario);
  VaultPeer(const VaultPeer&) = delete;
  VaultPeer& operator=(const VaultPeer&) = delete;

  int vsmpPort() const { return vsmpPort_; }
  // The "call" event lines logged so far, in order.
  std::vector<std::string> calls() const;

 private:
  TempFolder folder_;
  std::unique_ptr<csl_test::PeerProcess> process_;
  int vsmpPort_ = 0;
};

}  // namespace vault_test
