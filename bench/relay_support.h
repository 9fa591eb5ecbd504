#pragma once
// What the broker benchmarks' raw paths share: libzmq helpers and one TLS
// session over memory BIOs, as a relay's links and the peers use it.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <zmq.h>

#include <cstddef>
#include <string>
#include <vector>

#include "messaging/openssl_context.h"
#include "messaging/tls_identity.h"

namespace bench_support {

inline std::string LastEndpoint(void* socket) {
  char endpoint[256] = {};
  size_t length = sizeof endpoint;
  zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, endpoint, &length);
  return endpoint;
}

// Receives one message (all parts) into strings; false once the context ends
// (or, with ZMQ_DONTWAIT as firstFlags, when no message waits).
inline bool ReceiveAll(void* socket, std::vector<std::string>& parts, int firstFlags = 0) {
  parts.clear();
  int more = 1;
  while (more) {
    zmq_msg_t part;
    zmq_msg_init(&part);
    if (zmq_msg_recv(&part, socket, parts.empty() ? firstFlags : 0) < 0) {
      zmq_msg_close(&part);
      return false;
    }
    parts.emplace_back(static_cast<const char*>(zmq_msg_data(&part)), zmq_msg_size(&part));
    more = zmq_msg_more(&part);
    zmq_msg_close(&part);
  }
  return true;
}

// One TLS session over two memory BIOs, as the raw relay's links use it.
class MemoryTls {
 public:
  MemoryTls(tavro::OpenSSLContext& context, bool client) : ssl_(SSL_new(context.handle())) {
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_);
    if (client) {
      SSL_set_connect_state(ssl_);
      SSL_do_handshake(ssl_);
    } else {
      SSL_set_accept_state(ssl_);
    }
  }
  ~MemoryTls() { SSL_free(ssl_); }
  MemoryTls(const MemoryTls&) = delete;
  MemoryTls& operator=(const MemoryTls&) = delete;

  // Feeds wire bytes; returns the plaintext they completed (maybe empty).
  std::string Receive(const std::string& wire) {
    BIO_write(in_, wire.data(), static_cast<int>(wire.size()));
    std::string plain;
    char buffer[4096];
    int read = 0;
    while ((read = SSL_read(ssl_, buffer, sizeof buffer)) > 0)
      plain.append(buffer, static_cast<size_t>(read));
    ERR_clear_error();
    return plain;
  }
  void Write(const std::string& plain) {
    SSL_write(ssl_, plain.data(), static_cast<int>(plain.size()));
  }
  // Wire bytes waiting to go out (handshake records or written data).
  std::string Pending() {
    std::string wire(BIO_ctrl_pending(out_), '\0');
    if (!wire.empty()) BIO_read(out_, wire.data(), static_cast<int>(wire.size()));
    return wire;
  }
  bool Ready() const { return SSL_is_init_finished(ssl_) != 0; }

 private:
  SSL* ssl_;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

struct TlsContexts {
  tavro::TlsIdentity identity = tavro::GenerateTlsIdentity("bench broker");
  tavro::OpenSSLContext client;
  tavro::OpenSSLContext server{identity.certificatePem.data(), identity.certificatePem.size(),
                               identity.privateKeyPem.data(), identity.privateKeyPem.size()};
};
inline TlsContexts& Tls() {
  static TlsContexts contexts;
  return contexts;
}

}  // namespace bench_support
