#pragma once
// Runs tests/peers/smtp_server.py (aiosmtpd on loopback) for one test and
// reads its event lines.

#include <memory>
#include <string>
#include <vector>

#include "csl/testing/peer_process.h"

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

// Certificates made with the openssl command for one test run: a test CA,
// a server certificate it signed for 127.0.0.1, one it signed for another
// name, and a self-signed one for 127.0.0.1 that no CA vouches for.
struct TestPki {
  std::string folder;
  std::string caFile;
  std::string rightCert, rightKey;
  std::string otherNameCert, otherNameKey;
  std::string untrustedCert, untrustedKey;
};
// Throws std::runtime_error when a command fails.
TestPki MakeTestPki(const std::string& folder);

}  // namespace testing_smtp
