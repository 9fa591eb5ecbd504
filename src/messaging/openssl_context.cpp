#include "messaging/openssl_context.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "messaging/tvo_error.h"

namespace tavro {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Never prompts: an empty pass phrase.
int NoPassphrase(char*, int, int, void*) { return 0; }

SSL_CTX* NewContext(const SSL_METHOD* method) {
  SSL_CTX* context = SSL_CTX_new(method);
  if (context == nullptr) ThrowTvoText("Failed to create open SSL session.");
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  return context;
}

void ResetBio(BIO* bio) {
  if (BIO_reset(bio) != 1) throw std::runtime_error("Failed to reset memory BIO.");
}

}  // namespace

OpenSSLContext::OpenSSLContext() : handle_(NewContext(TLS_client_method())), type_(CLIENT) {}

OpenSSLContext::OpenSSLContext(const std::string& certificateFile,
                               const std::string& privateKeyFile)
    : handle_(NewContext(TLS_server_method())), type_(SERVER) {
  if (SSL_CTX_use_certificate_file(handle_.get(), certificateFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    ThrowTvoText("Failed to set certificate file.");
  }
  if (SSL_CTX_use_PrivateKey_file(handle_.get(), privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    ThrowTvoText("Failed to set private key.");
  }
}

OpenSSLContext::OpenSSLContext(const void* certificate, std::size_t certificateSize,
                               const void* privateKey, std::size_t privateKeySize)
    : type_(SERVER) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio) ThrowTvoText("Failed to create memory BIO for certificate and private key import.");
  if (BIO_write(bio.get(), certificate, static_cast<int>(certificateSize)) < 1) {
    ThrowTvoText("Failed to write certificate to memory BIO.");
  }
  std::unique_ptr<X509, X509Free> x509(
      PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!x509) ThrowTvoText("Failed to initialize server certificate.");
  ResetBio(bio.get());
  if (BIO_write(bio.get(), privateKey, static_cast<int>(privateKeySize)) < 1) {
    ThrowTvoText("Failed to write private key to memory BIO.");
  }
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) ThrowTvoText("Failed to initialize server private key.");
  ResetBio(bio.get());
  handle_.reset(NewContext(TLS_server_method()));
  if (SSL_CTX_use_certificate(handle_.get(), x509.get()) != 1) {
    ThrowTvoText("Failed to set certificate.");
  }
  if (SSL_CTX_use_PrivateKey(handle_.get(), key.get()) != 1) {
    ThrowTvoText("Failed to set private key.");
  }
}

OpenSSLContext::~OpenSSLContext() = default;

void OpenSSLContext::Free::operator()(ssl_ctx_st* context) const noexcept { SSL_CTX_free(context); }

void OpenSSLContext::SetMinimumProtocolVersion(int version) {
  SSL_CTX_set_min_proto_version(handle_.get(), version);
  // Below TLS 1.2 the handshake signs with SHA-1, which every security
  // level above 0 refuses.
  if (version != 0 && version < TLS1_2_VERSION) SSL_CTX_set_security_level(handle_.get(), 0);
}

}  // namespace tavro
