#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "messaging/tavro_export.h"

struct ssl_ctx_st;

namespace tavro {

// Owns one OpenSSL context. Both roles use the version-flexible TLS method
// and never verify the peer. Failures throw VI18NError 118/8383.
class TAVRO_API OpenSSLContext {
 public:
  enum ContextType { SERVER = 0, CLIENT = 1 };

  // A client context, without certificate.
  OpenSSLContext();
  // A server context from PEM files.
  OpenSSLContext(const std::string& certificateFile, const std::string& privateKeyFile);
  // A server context from a PEM certificate and a PEM private key in memory.
  OpenSSLContext(const void* certificate, std::size_t certificateSize, const void* privateKey,
                 std::size_t privateKeySize);
  OpenSSLContext(const OpenSSLContext&) = delete;
  OpenSSLContext& operator=(const OpenSSLContext&) = delete;
  ~OpenSSLContext();

  ssl_ctx_st* handle() { return handle_.get(); }
  ContextType type() const { return type_; }
  // Lowers (or raises) the lowest accepted protocol version, an OpenSSL
  // version constant such as TLS1_VERSION; the default is the library's.
  void SetMinimumProtocolVersion(int version);

 private:
  struct Free {
    void operator()(ssl_ctx_st* context) const noexcept;
  };
  std::unique_ptr<ssl_ctx_st, Free> handle_;
  ContextType type_;
};

}  // namespace tavro
