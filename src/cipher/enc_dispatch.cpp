#include "cipher/enc_dispatch.h"

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/des.h"
#include "cipher/qwik_vcrypt.h"
#include "csl/ov_trace.h"

namespace Encryption {

bool traceENC = false;

namespace {
template <class T>
std::unique_ptr<Algorithm> make() {
  return std::make_unique<T>();
}
}  // namespace

const AlgorithmTableEntry algorithmTable[9] = {
    {1, make<DES>},         {2, make<Qwik>},      {3, make<VCrypt>},
    {4, make<Blowfish128>}, {5, make<TripleDES>}, {6, make<Blowfish56>},
    {8, make<AES>},         {9, make<AES256>},    {10, make<AESNI256>},
};

}  // namespace Encryption

namespace {

std::unique_ptr<Encryption::Algorithm> createById(int32_t id) {
  for (const auto& entry : Encryption::algorithmTable)
    if (entry.id == id) return entry.create();
  return nullptr;
}

void traceLine(int line, const char* text) {
  csl::OVTrace trace;
  trace.Begin(__FILE__, "enc_open", line) << text;
}

}  // namespace

std::unique_ptr<Encryption::Algorithm> enc_open(int32_t id, uint32_t flags) {
  const bool scope = csl::TraceCategory::ENTER && Encryption::traceENC;
  if (scope) {
    csl::OVTrace trace;
    trace.Begin(__FILE__, "enc_open", __LINE__) << "enter id[" << id << "] flags[" << flags << "]";
  }
  std::unique_ptr<Encryption::Algorithm> cipher;
  if (id == 9) {
    const bool useAesNi = (flags & 1u) == 0 && Encryption::processorHasAesNi();
    if (Encryption::traceENC)
      traceLine(__LINE__,
                useAesNi ? "Using AES-NI for encryption." : "Not using AES-NI for encryption.");
    cipher = createById(useAesNi ? 10 : 9);
  } else if (id >= 1 && id <= 8) {
    cipher = createById(id);
  }
  if (scope) {
    csl::OVTrace trace;
    trace.Begin(__FILE__, "enc_open", __LINE__)
        << "exit result[" << (cipher ? cipher->shortName() : "none") << "]";
  }
  return cipher;
}

int32_t VEncrypt::Crypt(unsigned char* buffer, uint32_t length) {
  return m_cipher ? m_cipher->crypt(buffer, length) : 0;
}

int32_t enc_close(VEncrypt* holder) {
  delete holder;
  return 0;
}

int32_t enc_encrypt(VEncrypt* holder, unsigned char* buffer, uint32_t length) {
  return holder != nullptr ? holder->Crypt(buffer, length) : 0;
}

int32_t enc_decrypt(VEncrypt* holder, unsigned char* buffer, uint32_t length) {
  return holder != nullptr ? holder->Crypt(buffer, length) : 0;
}
