#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "vault/net_transport.h"

struct bio_method_st;
struct ssl_ctx_st;
struct ssl_st;

// Packets over a TLS client session on the connection's socket. The vault's
// certificate is verified against the system trust store and the optional
// CA file of the agent setting "VaultTlsCaFile", and its name against the
// host or IP address connected to; a certificate whose SHA-256 fingerprint
// is listed in "VaultTlsPinnedCertificates" (';'-separated hex) is accepted
// whatever its chain; "VaultTlsAllowUnverified" = 1 turns verification off
// with a warning logged for each connection. TLS 1.2 at least.
//
// Receives wait at most the given time-out; a peer that ends its session
// with a close notification is answered and a new session is made over the
// same socket. Used by the connection's one thread.
class TLSTransport : public NetTransport {
 public:
  // Throws VI18NError "BRTP" 4457 with the library's error text when the
  // context or session cannot be made.
  // The TLS handshake, run before the first write or read, has to end
  // within `handshakeWait`: a vault that takes the connection and never
  // answers it fails the write or read (101 or 102, count -999).
  TLSTransport(std::shared_ptr<VSocket> socket, std::string expectedHost,
               std::chrono::milliseconds handshakeWait = std::chrono::milliseconds(45000));
  ~TLSTransport() override;
  TLSTransport(const TLSTransport&) = delete;
  TLSTransport& operator=(const TLSTransport&) = delete;

  // Fewer than 4 bytes: 100. A failed write logs 4457 and raises 101 (the
  // session's TLS error code, the write's result). A certificate that fails
  // verification adds `certificateRejection` to the text of 4457.
  int tcpSend(const void* data, int length) override;
  // A buffer of 3 bytes or less: VI18NError "BRTP" 8821. Failures log 4457
  // and raise 102 to 106 as the plain transport does.
  int tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) override;
  int tcpRecvPacket(ReceiveRoom& into, int maxLength, int timeoutSeconds) override;
  // A new session over the socket (its handshake runs before the first write
  // or read); 1.
  int setSocket(std::shared_ptr<VSocket> socket) override;
  VSocket* getSocket() override { return socket_.get(); }
  bool isSecure() override { return true; }
  int bufferedBytes() override;
  // Empty, or, once the vault's certificate failed verification, what the
  // administrator has to do about it (naming "VaultTlsCaFile"). Another
  // attempt would meet the same certificate.
  const std::string& certificateRejection() const { return rejection_; }

 private:
  void newSession();
  void endSession();
  // Runs the session's handshake unless it is done; raises `code` (count
  // -999) when it does not end within handshakeWait_.
  void completeHandshake(int code);
  // Bytes ready to be read; raises 102 when the wait ends without any.
  int waitForData(int timeoutSeconds);
  [[noreturn]] void fail(int code, int result, int count);

  std::shared_ptr<VSocket> socket_;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* session_ = nullptr;
  std::string expectedHost_;
  std::vector<std::string> pinned_;  // lower-case hex fingerprints
  bool verify_ = true;
  std::chrono::milliseconds handshakeWait_;
  std::string rejection_;
};

// The text that says a vault's certificate did not verify for `reason` (the
// library's text of the verification result), and which setting names the
// CA that would verify it.
std::string vaultCertificateRejection(const std::string& reason);

namespace tls_transport {
// A socket method for the TLS library whose writes never raise SIGPIPE when
// the peer has gone; null when it cannot be made.
const bio_method_st* socketMethodWithoutSignal();
}  // namespace tls_transport

// The library's queued errors as one line: " - " between lines, "TLS" when
// the queue is empty. Empties the queue.
std::string tlsErrorText();
