#include "vault/testing/stream_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace vault_test {

StreamPeer::StreamPeer(const std::string& script) {
  // Long scripts would exceed the limit of one command-line argument.
  const std::string file = folder_.path() + "/script.json";
  std::ofstream(file) << script;
  process_ = std::make_unique<csl_test::PeerProcess>(std::vector<std::string>{
      "/usr/bin/python3", std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/stream_script_peer.py",
      "@" + file});
  const std::string line = process_->NextLine(10000);
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("stream peer did not start: " + line);
  port_ = std::stoi(line.substr(5));
}

std::shared_ptr<NetxxxSocket> connectLoopback(int port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(descriptor);
    throw std::runtime_error("connect to the peer failed");
  }
  return std::make_shared<NetxxxSocket>(descriptor);
}

std::shared_ptr<NetxxxSocket> StreamPeer::connect() const { return connectLoopback(port_); }

std::string StreamPeer::received() {
  for (;;) {
    const std::string line = process_->NextLine(10000);
    if (line.empty() || line.rfind("ERROR", 0) == 0) return "";
    if (line.rfind("RECV ", 0) == 0) return line.substr(5);
  }
}

bool StreamPeer::done(int index) {
  for (;;) {
    const std::string line = process_->NextLine(10000);
    if (line.empty() || line.rfind("ERROR", 0) == 0) return false;
    if (line == "DONE " + std::to_string(index)) return true;
  }
}

}  // namespace vault_test
