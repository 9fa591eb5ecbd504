#include "messaging/tls_identity.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "messaging/tvo_error.h"
#include "platform/atomic_file.h"

namespace tavro {

namespace {

constexpr const char kCertificateFile[] = "BrokerCertificate.pem";
constexpr const char kPrivateKeyFile[] = "BrokerPrivateKey.pem";
constexpr long kValiditySeconds = 20L * 365 * 24 * 3600;

struct Deleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};

void Check(bool ok, const char* what) {
  if (!ok)
    ThrowTvoText(std::string("Failed to generate the broker's TLS identity (") + what + ").");
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return !text.empty();
}

// Owner-only: the key is a secret.
void WriteFile(const std::string& path, const std::string& text) {
  if (const int error = platform::WriteFileAtomically(path, text); error != 0)
    ThrowTvoText("Failed to write " + platform::DescribeFileError(path, error) + ".");
}

}  // namespace

TlsIdentity GenerateTlsIdentity(const std::string& commonName, const std::string& subjectAltNames) {
  std::unique_ptr<EVP_PKEY, Deleter> key(EVP_RSA_gen(2048));
  Check(key != nullptr, "key");
  std::unique_ptr<X509, Deleter> certificate(X509_new());
  Check(certificate != nullptr, "certificate");
  X509* x = certificate.get();
  Check(X509_set_version(x, 2) == 1, "version");
  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  Check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x)) != nullptr,
        "serial");
  BN_free(number);
  Check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "validity");
  Check(X509_gmtime_adj(X509_getm_notAfter(x), kValiditySeconds) != nullptr, "validity");
  X509_NAME* name = X509_get_subject_name(x);
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0) == 1,
        "name");
  Check(X509_set_issuer_name(x, name) == 1, "issuer");
  Check(X509_set_pubkey(x, key.get()) == 1, "public key");
  if (!subjectAltNames.empty()) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* names =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, subjectAltNames.c_str());
    Check(names != nullptr && X509_add_ext(x, names, -1) == 1, "alternative names");
    X509_EXTENSION_free(names);
  }
  Check(X509_sign(x, key.get(), EVP_sha256()) > 0, "signature");

  std::unique_ptr<BIO, Deleter> certificateText(BIO_new(BIO_s_mem()));
  std::unique_ptr<BIO, Deleter> keyText(BIO_new(BIO_s_mem()));
  Check(certificateText && keyText, "buffers");
  Check(PEM_write_bio_X509(certificateText.get(), x) == 1, "certificate text");
  Check(PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
            1,
        "key text");
  return TlsIdentity{BioText(certificateText.get()), BioText(keyText.get())};
}

TlsIdentity LoadOrCreateTlsIdentity(const std::string& folder) {
  platform::SweepFolderOnce(folder);
  TlsIdentity identity;
  if (ReadFile(folder + "/" + kCertificateFile, identity.certificatePem) &&
      ReadFile(folder + "/" + kPrivateKeyFile, identity.privateKeyPem)) {
    return identity;
  }
  identity = GenerateTlsIdentity("Ostravel broker");
  // The key first: a certificate without its key is never left behind alone.
  WriteFile(folder + "/" + kPrivateKeyFile, identity.privateKeyPem);
  WriteFile(folder + "/" + kCertificateFile, identity.certificatePem);
  return identity;
}

}  // namespace tavro
