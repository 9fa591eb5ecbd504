#include "vault_peer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vault_test {

VaultPeer::VaultPeer(const std::string& scenario) {
  const std::string scenarioFile = folder_.path() + "/scenario.json";
  std::ofstream(scenarioFile) << scenario;
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv{"/usr/bin/python3", std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/vault_peer.py",
                                "--state-dir",      folder_.path() + "/state",
                                "--scenario",       scenarioFile};
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toPeer_ = in[1];
  fromPeer_ = out[0];
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fromPeer_, POLLIN, 0};
    char chunk[512];
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(fromPeer_, chunk, sizeof chunk);
    if (n <= 0) break;
    line.append(chunk, static_cast<size_t>(n));
  }
  const size_t at = line.find("vsmp=");
  if (line.rfind("READY ", 0) != 0 || at == std::string::npos)
    throw std::runtime_error("vault peer did not start: " + line);
  vsmpPort_ = std::atoi(line.c_str() + at + 5);
}

VaultPeer::~VaultPeer() {
  close(toPeer_);  // the peer ends when its input closes
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  close(fromPeer_);
}

std::vector<std::string> VaultPeer::calls() const {
  std::ifstream events(folder_.path() + "/state/events.jsonl");
  std::vector<std::string> out;
  for (std::string line; std::getline(events, line);)
    if (line.find("\"event\": \"call\"") != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace vault_test
