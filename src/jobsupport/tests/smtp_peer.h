#pragma once
// Runs tests/peers/smtp_server.py (aiosmtpd on loopback) for one test and
// reads its event lines.

#include <sys/types.h>

#include <string>
#include <vector>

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
  std::string NextEvent(int timeoutMs = 5000);

 private:
  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
  int port_ = 0;
  std::string buffer_;
  std::string folder_;
};

// A folder under the system's temporary folder, removed by the caller.
std::string MakeTempFolder();

}  // namespace testing_smtp
