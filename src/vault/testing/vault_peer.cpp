#include "vault/testing/vault_peer.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vault_test {

VaultPeer::VaultPeer(const std::string& scenario) {
  const std::string scenarioFile = folder_.path() + "/scenario.json";
  std::ofstream(scenarioFile) << scenario;
  process_ = std::make_unique<csl_test::PeerProcess>(std::vector<std::string>{
      "/usr/bin/python3", std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/vault_peer.py",
      "--state-dir", folder_.path() + "/state", "--scenario", scenarioFile});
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

}  // namespace vault_test
