#pragma once
// Runs tests/peers/vault_peer.py (the test vault and its operator-request
// service on loopback) for one test and reads its event lines.

#include <sys/types.h>

#include <string>
#include <vector>

#include "vault_test_support.h"

namespace vault_test {

class VaultPeer {
 public:
  // The scenario as JSON text ("{}" for the defaults).
  explicit VaultPeer(const std::string& scenario);
  ~VaultPeer();
  VaultPeer(const VaultPeer&) = delete;
  VaultPeer& operator=(const VaultPeer&) = delete;

  int vsmpPort() const { return vsmpPort_; }
  // The "call" event lines logged so far, in order.
  std::vector<std::string> calls() const;

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
  int vsmpPort_ = 0;
};

}  // namespace vault_test
