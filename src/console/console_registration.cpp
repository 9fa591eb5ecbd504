#include "console/console_registration.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "management/schema/base_support.h"
#include "soappelmar_notificationProxy.h"

namespace vorn {
namespace {

constexpr int kFailed = -1;
constexpr std::size_t kProofBufferSize = kMaxRegistrationChallenge + 1;
constexpr std::size_t kDigestSize = SHA_DIGEST_LENGTH;
constexpr std::size_t kKeySize = 32;

// Wipes a secret when its scope ends, also when an exception passes.
class Wiped {
 public:
  Wiped(void* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  ~Wiped() { OPENSSL_cleanse(bytes_, size_); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

 private:
  void* bytes_;
  std::size_t size_;
};

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The certificate in the block, re-encoded as DER; empty when the block is
// empty or is not one whole DER X.509 certificate.
std::vector<unsigned char> ReencodedDer(const xsd__base64Binary& block) {
  if (block.__ptr == nullptr || block.__size <= 0) return {};
  const unsigned char* cursor = block.__ptr;
  std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &cursor, block.__size));
  if (!certificate || cursor != block.__ptr + block.__size) return {};
  const int size = i2d_X509(certificate.get(), nullptr);
  if (size <= 0) return {};
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  if (i2d_X509(certificate.get(), &out) != size) return {};
  return der;
}

// Replaces the block's bytes by a copy of these, in the block's context (or
// its own when it has none).
void Assign(xsd__base64Binary& target, const unsigned char* bytes, std::size_t size) {
  xsd__base64Binary source;  // owns heap bytes: it has no context
  if (size > 0) {
    source.__ptr = static_cast<unsigned char*>(std::malloc(size));
    if (source.__ptr == nullptr) throw std::bad_alloc();
    std::memcpy(source.__ptr, bytes, size);
    source.__size = static_cast<int>(size);
  }
  copyBase64Binary(&target, &source);
}

// AES-256-CBC with PKCS#7 padding of the challenge into `proof`; the number
// of bytes written, or -1.
int EncipherChallenge(const unsigned char* key, const unsigned char* iv,
                      const xsd__base64Binary& challenge, unsigned char* proof) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  if (!context) return -1;
  int updated = 0;
  int finished = 0;
  // An empty challenge has no bytes: the update takes a valid empty input.
  static const unsigned char kNothing = 0;
  const unsigned char* input = challenge.__size > 0 ? challenge.__ptr : &kNothing;
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
      EVP_EncryptUpdate(context.get(), proof, &updated, input, challenge.__size) != 1 ||
      EVP_EncryptFinal_ex(context.get(), proof + updated, &finished) != 1)
    return -1;
  return updated + finished;
}

}  // namespace

int RegisterAgentWithConsole(pelmar_notificationProxy& proxy,
                             agentdata__PelmarConfiguration& configuration,
                             const std::string& userName, std::string password,
                             const agentdata__SystemInfo& systemInfo) {
  Wiped passwordWiped(password.data(), password.size());

  vorn__StartRegistrationResponse started;
  if (proxy.StartRegistration(nullptr, started) != SOAP_OK || started.result.status != 0)
    throw VI18NError(facility::kLibr, msg::kConsoleRegistrationNotStarted, csl::kSeverityError);

  const std::vector<unsigned char> consoleDer = ReencodedDer(started.certificate);
  if (consoleDer.empty()) return kFailed;
  // Refused before any buffer is used: the proof buffer and the key need them.
  const xsd__base64Binary& authKey = configuration.authKey;
  if (started.challenge.__size < 0 ||
      static_cast<std::size_t>(started.challenge.__size) > kMaxRegistrationChallenge ||
      authKey.__ptr == nullptr || authKey.__size < static_cast<int>(kMinRegistrationAuthKey))
    return kFailed;
  Assign(configuration.consoleCertificate, consoleDer.data(), consoleDer.size());
  const std::vector<unsigned char> agentDer = ReencodedDer(configuration.agentCertificate);
  if (agentDer.empty()) return kFailed;

  vorn__UserAgentRegistration request;
  request.userName = userName;
  Assign(request.certificate, agentDer.data(), agentDer.size());
  request.authKey = authKey;
  request.systemInfo = systemInfo;

  std::array<unsigned char, kKeySize> key{};
  Wiped keyWiped(key.data(), key.size());
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.data());
  std::copy(authKey.__ptr + kDigestSize, authKey.__ptr + kKeySize, key.begin() + kDigestSize);
  std::array<unsigned char, kProofBufferSize> proof{};
  const int proofSize =
      EncipherChallenge(key.data(), authKey.__ptr, started.challenge, proof.data());
  if (proofSize < 0) return kFailed;
  Assign(request.authorization, proof.data(), static_cast<std::size_t>(proofSize));

  vorn__RegisterByUserResponse registered;
  if (proxy.RegisterByUser(request, registered) != SOAP_OK || registered.result.status != 0)
    throw VI18NError(facility::kLibr, msg::kConsoleRegistrationRefused, csl::kSeverityError);
  configuration.agentId = registered.agentId;
  return 0;
}

}  // namespace vorn
