#pragma once
// Runs tests/peers/vault_peer.py (the test vault and its operator-request
// service on loopback) for one test and reads its event lines.

#include <memory>
#include <string>
#include <vector>

#include "csl/testing/peer_process.h"
#include "vault/conninfo.h"
#include "vault/testing/vault_test_support.h"

namespace vault_test {

class VaultPeer {
 public:
  // The scenario as JSON text ("{}" for the defaults).
  explicit VaultPeer(const std::string& scenario) : VaultPeer(scenario, "127.0.0.1") {}
  // A peer on another IPv4 loopback address (127.0.0.2, ...); its
  // certificate names that address.
  VaultPeer(const std::string& scenario, const std::string& bindAddress);
  VaultPeer(const VaultPeer&) = delete;
  VaultPeer& operator=(const VaultPeer&) = delete;

  int vsmpPort() const { return vsmpPort_; }
  int vaultPort() const { return vaultPort_; }
  const std::string& bindAddress() const { return bindAddress_; }
  // "<bind address>:<vault port>".
  std::string vaultAddress() const { return bindAddress_ + ":" + std::to_string(vaultPort_); }
  // The PEM certificate the vault presents (a CA naming its bind address).
  std::string certificateFile() const { return folder_.path() + "/state/vault-cert.pem"; }
  // The peer's state folder (events, stored uploads).
  std::string stateFolder() const { return folder_.path() + "/state"; }
  // The "call" event lines logged so far, in order.
  std::vector<std::string> calls() const;
  // Every event line logged so far whose "event" is `name` (all when empty).
  std::vector<std::string> events(const std::string& name = "") const;

 private:
  TempFolder folder_;
  std::string bindAddress_;
  std::unique_ptr<csl_test::PeerProcess> process_;
  int vsmpPort_ = 0;
  int vaultPort_ = 0;
};

// Parameters of a logged-in session with the peer's storage service:
// account "acct", user "operator", TCP, enciphered, a one-second retry
// period without delay.
conninfo peerSessionParams(const VaultPeer& peer, const std::string& password);
// Makes the peer's certificate the vault's trusted CA in the registry (whose
// folder the test has set) and reloads the cipher settings.
void trustPeerCertificate(const VaultPeer& peer);
// The same for several peers: their certificates, concatenated into
// `bundleFile`, become the trusted CA file.
void trustPeerCertificates(const std::vector<const VaultPeer*>& peers,
                           const std::string& bundleFile);

}  // namespace vault_test
