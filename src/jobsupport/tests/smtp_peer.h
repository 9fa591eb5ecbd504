#pragma once
// Runs tests/peers/smtp_server.py (aiosmtpd on loopback) for one test and
// reads its event lines.

#include <memory>
#include <string>
#include <vector>

#include "csl/tests/peer_process.h"

namespace testing_smtp {

class SmtpPeer {
 public:
  // Extra arguments for the peer; "{dir}" is replaced by a fresh folder.
  explicit SmtpPeer(std::vector<std::string> arguments);
  ~SmtpPeer();
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  int Port() const { return port_; }
  // The next JSON event line; empty after a few seconds without one.
  std::string NextEvent(int timeoutMs = 5000) { return process_->NextLine(timeoutMs); }

 private:
  std::string folder_;
  std::unique_ptr<csl_test::PeerProcess> process_;
  int port_ = 0;
};

// A folder under the system's temporary folder, removed by the caller.
std::string MakeTempFolder();

}  // namespace testing_smtp
