#pragma once
// Runs tests/peers/stream_script_peer.py (a scripted one-connection peer on
// loopback) and connects a socket to it.

#include <memory>
#include <string>

#include "csl/testing/peer_process.h"
#include "vault/netxxx_socket.h"
#include "vault/testing/vault_test_support.h"

namespace vault_test {

// A socket connected to a port on 127.0.0.1; throws when the connect fails.
std::shared_ptr<NetxxxSocket> connectLoopback(int port);

class StreamPeer {
 public:
  // The script as JSON text: {"steps": [...]} and optionally "tls".
  explicit StreamPeer(const std::string& script);
  StreamPeer(const StreamPeer&) = delete;
  StreamPeer& operator=(const StreamPeer&) = delete;

  int port() const { return port_; }
  // A socket connected to the peer.
  std::shared_ptr<NetxxxSocket> connect() const;
  // The next "RECV" line's bytes as hex, skipping "DONE" lines; empty when
  // none comes within 10 s.
  std::string received();
  // Waits for "DONE <index>"; false when an error or nothing comes.
  bool done(int index);

  const std::string& folder() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::unique_ptr<csl_test::PeerProcess> process_;
  int port_ = 0;
};

}  // namespace vault_test
