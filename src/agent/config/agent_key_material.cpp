#include "agent/config/agent_key_material.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "management/schema/base_support.h"
#include "soapH.h"

void OpenSslObjectFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }
void OpenSslObjectFree::operator()(x509_st* certificate) const { X509_free(certificate); }

namespace {

constexpr int kSerialBytes = 8;
constexpr long kDaySeconds = 86400;

struct Free {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(BIGNUM* number) const { BN_free(number); }
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};

bool HasBytes(const xsd__base64Binary& field) { return field.__ptr != nullptr && field.__size > 0; }

// Replaces the field's bytes by a copy of `bytes`, in the field's context.
void StoreBytes(xsd__base64Binary& field, const std::vector<unsigned char>& bytes) {
  xsd__base64Binary view;
  view.__ptr = const_cast<unsigned char*>(bytes.data());
  view.__size = static_cast<int>(bytes.size());
  copyBase64Binary(&field, &view);
  // The view owns nothing: its destructor must not free the vector's bytes.
  view.__ptr = nullptr;
  view.__size = 0;
}

// New bytes go to the object's context unless the field already holds bytes
// of its own context.
void BindToContext(xsd__base64Binary& field, struct soap* context) {
  if (field.__ptr == nullptr) field.soap = context;
}

// Key bytes are wiped before the memory is given back.
struct WipedBytes {
  std::vector<unsigned char> bytes;
  ~WipedBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

}  // namespace

namespace vorm {

hw_private_key generateRsaKey() {
  std::unique_ptr<EVP_PKEY_CTX, Free> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  std::unique_ptr<BIGNUM, Free> exponent(BN_new());
  if (!context || !exponent || BN_set_word(exponent.get(), kAgentKeyExponent) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kAgentKeyBits) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0 ||
      EVP_PKEY_keygen(context.get(), &key) <= 0)
    return nullptr;
  return hw_private_key(key);
}

bool setRandomSerial(asn1_string_st* serial) {
  unsigned char bytes[kSerialBytes];
  if (serial == nullptr || RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] |= 0x80;
  std::unique_ptr<BIGNUM, Free> number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return number && BN_to_ASN1_INTEGER(number.get(), serial) != nullptr;
}

hw_certificate createSelfSignedCertificate(hw_private_key key) {
  hw_certificate certificate(X509_new());
  std::unique_ptr<X509_NAME, Free> name(X509_NAME_new());
  if (!key || !certificate || !name) return nullptr;
  const auto* commonName = reinterpret_cast<const unsigned char*>(kAgentCertificateName);
  // Both ends of the validity from one reading of the clock, so it spans
  // exactly 1000 days.
  time_t now = std::time(nullptr);
  const bool built =
      X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_ASC, commonName, -1, -1, 0) == 1 &&
      X509_set_version(certificate.get(), 2) == 1 &&
      setRandomSerial(X509_get_serialNumber(certificate.get())) &&
      X509_set_issuer_name(certificate.get(), name.get()) == 1 &&
      X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, 0, &now) != nullptr &&
      X509_time_adj_ex(X509_getm_notAfter(certificate.get()),
                       static_cast<int>(kAgentCertificateSeconds / kDaySeconds),
                       kAgentCertificateSeconds % kDaySeconds, &now) != nullptr &&
      X509_set_subject_name(certificate.get(), name.get()) == 1 &&
      X509_set_pubkey(certificate.get(), key.get()) == 1 &&
      X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
  if (!built) return nullptr;
  return certificate;
}

hw_private_key decodePrivateKeyDer(const xsd__base64Binary& field) {
  if (!HasBytes(field)) throw -1;
  const unsigned char* cursor = field.__ptr;
  EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, field.__size);
  if (key == nullptr) throw -1;
  return hw_private_key(key);
}

void encodeCertificateDer(x509_st* certificate, xsd__base64Binary& field) {
  const int length = certificate != nullptr ? i2d_X509(certificate, nullptr) : 0;
  if (length <= 0) throw -1;
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  unsigned char* cursor = bytes.data();
  if (i2d_X509(certificate, &cursor) != length) throw -1;
  StoreBytes(field, bytes);
}

hw_certificate decodeCertificateDer(const xsd__base64Binary& field) {
  if (!HasBytes(field)) throw -1;
  const unsigned char* cursor = field.__ptr;
  X509* certificate = d2i_X509(nullptr, &cursor, field.__size);
  if (certificate == nullptr) throw -1;
  return hw_certificate(certificate);
}

}  // namespace vorm

void agentdata__PelmarConfiguration::generatePrivateKey() {
  const hw_private_key key = vorm::generateRsaKey();
  // PKCS #1 RSAPrivateKey: the traditional form of an RSA key.
  const int length = key ? i2d_PrivateKey(key.get(), nullptr) : 0;
  if (length <= 0) throw vorm::PelmarException(-1);
  WipedBytes der;
  der.bytes.resize(static_cast<size_t>(length));
  unsigned char* cursor = der.bytes.data();
  if (i2d_PrivateKey(key.get(), &cursor) != length) throw vorm::PelmarException(-1);
  BindToContext(privateKey, soap);
  StoreBytes(privateKey, der.bytes);
}

void agentdata__PelmarConfiguration::generateAgentCertificate() {
  if (!HasBytes(privateKey)) throw vorm::PelmarException(-1);
  try {
    const hw_certificate certificate = vorm::createSelfSignedCertificate(getPrivateKey());
    if (!certificate) throw -1;
    BindToContext(agentCertificate, soap);
    vorm::encodeCertificateDer(certificate.get(), agentCertificate);
  } catch (int) {
    throw vorm::PelmarException(-1);
  }
}

void agentdata__PelmarConfiguration::generateAuthKey() {
  WipedBytes key;
  key.bytes.resize(vorm::kAuthKeyBytes);
  if (RAND_bytes(key.bytes.data(), vorm::kAuthKeyBytes) != 1) throw vorm::PelmarException(-1);
  BindToContext(authKey, soap);
  StoreBytes(authKey, key.bytes);
}

hw_private_key agentdata__PelmarConfiguration::getPrivateKey() const {
  if (!HasBytes(privateKey)) throw vorm::PelmarException(-1);
  return vorm::decodePrivateKeyDer(privateKey);
}

hw_certificate agentdata__PelmarConfiguration::getAgentCertificate() const {
  if (!HasBytes(agentCertificate)) throw vorm::PelmarException(-1);
  return vorm::decodeCertificateDer(agentCertificate);
}
