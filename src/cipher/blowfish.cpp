// The BF_ functions are deprecated in OpenSSL 3 but need no legacy provider;
// the stored data and the vault peers need exactly this cipher.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "cipher/blowfish.h"

#include <cstring>

#include "cipher/cipher_settings.h"
#include "cipher/digest.h"

namespace Encryption {

namespace {
const ClassInfo kBlowfish128Info{4, 128, "Blowfish (128-bit)", "Blowfish128", 300};
const ClassInfo kBlowfish56Info{6, 56, "Blowfish (56-bit)", "Blowfish56", 500};
}  // namespace

BlowfishBase::BlowfishBase(const ClassInfo& info, int keyBytes)
    : KeyedAlgorithm(info), m_keyBytes(keyBytes) {
  const auto settings = cipherSettings();
  std::memcpy(m_iv, settings->iv.data(), sizeof(m_iv));
}

int32_t BlowfishBase::open(int direction, const char* passphrase) {
  if (!canOpen(passphrase)) return 0;
  Digest digest = md5Digest(passphrase, std::strlen(passphrase));
  data->direction = static_cast<unsigned char>(direction);
  BF_set_key(&data->schedule, m_keyBytes, digest.bytes);
  return 1;
}

int32_t BlowfishBase::crypt(unsigned char* buffer, uint32_t length) {
  const int direction = data->direction != 0 ? BF_ENCRYPT : BF_DECRYPT;
  unsigned char chain[8];
  std::memcpy(chain, m_iv, sizeof(chain));
  const uint32_t whole = length - length % 8;
  if (whole > 0) BF_cbc_encrypt(buffer, buffer, whole, &data->schedule, chain, direction);
  if (length % 8 != 0) {
    int position = 0;
    BF_cfb64_encrypt(buffer + whole, buffer + whole, length % 8, &data->schedule, chain, &position,
                     direction);
  }
  OPENSSL_cleanse(chain, sizeof(chain));
  return 1;
}

Blowfish128::Blowfish128() : BlowfishBase(kBlowfish128Info, 16) {}
Blowfish56::Blowfish56() : BlowfishBase(kBlowfish56Info, 7) {}

}  // namespace Encryption
