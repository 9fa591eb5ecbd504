#include "vault/testing/vault_peer.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "platform/registry.h"

namespace vault_test {

VaultPeer::VaultPeer(const std::string& scenario, const std::string& bindAddress)
    : bindAddress_(bindAddress) {
  const std::string scenarioFile = folder_.path() + "/scenario.json";
  std::ofstream(scenarioFile) << scenario;
  process_ = std::make_unique<csl_test::PeerProcess>(std::vector<std::string>{
      "/usr/bin/python3", std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/vault_peer.py",
      "--state-dir", folder_.path() + "/state", "--scenario", scenarioFile, "--bind", bindAddress});
  const std::string line = process_->NextLine(20000);
  const size_t at = line.find("vsmp=");
  if (line.rfind("READY ", 0) != 0 || at == std::string::npos)
    throw std::runtime_error("vault peer did not start: " + line);
  vsmpPort_ = std::atoi(line.c_str() + at + 5);
  const size_t vaultAt = line.find("vault=");
  if (vaultAt != std::string::npos) vaultPort_ = std::atoi(line.c_str() + vaultAt + 6);
}

std::vector<std::string> VaultPeer::calls() const { return events("call"); }

std::vector<std::string> VaultPeer::events(const std::string& name) const {
  std::ifstream lines(folder_.path() + "/state/events.jsonl");
  std::vector<std::string> out;
  const std::string wanted = "\"event\": \"" + name + "\"";
  for (std::string line; std::getline(lines, line);)
    if (name.empty() || line.find(wanted) != std::string::npos) out.push_back(line);
  return out;
}

conninfo peerSessionParams(const VaultPeer& peer, const std::string& password) {
  conninfo info;
  std::memset(&info, 0, sizeof info);
  const std::string server = peer.vaultAddress();
  std::strncpy(info.server, server.c_str(), sizeof info.server - 1);
  std::strcpy(info.account, "acct");
  std::strcpy(info.user, "operator");
  std::strncpy(info.password, password.c_str(), sizeof info.password - 1);
  std::strcpy(info.transport, "TCP");
  std::strcpy(info.protocol, "BRTP");
  info.rpcProgram = kStorageServerProgram;
  info.retryPeriod = 1;
  info.retryDelay = 0;
  info.encrypted = true;
  return info;
}

namespace {

void trustCaFile(const std::string& file) {
  const platform::RegistryValue value{platform::kRegSz, file + std::string(1, '\0')};
  if (platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value) != 0)
    throw std::runtime_error("cannot trust the vault peer's certificate");
  Encryption::reloadCipherSettings();
}

}  // namespace

void trustPeerCertificate(const VaultPeer& peer) { trustCaFile(peer.certificateFile()); }

void trustPeerCertificates(const std::vector<const VaultPeer*>& peers,
                           const std::string& bundleFile) {
  std::ofstream bundle(bundleFile, std::ios::binary | std::ios::trunc);
  for (const VaultPeer* peer : peers) bundle << std::ifstream(peer->certificateFile()).rdbuf();
  bundle.close();
  if (!bundle) throw std::runtime_error("cannot write " + bundleFile);
  trustCaFile(bundleFile);
}

}  // namespace vault_test
