#include "cipher/cipher_settings.h"

#include <openssl/crypto.h>

#include <mutex>

#include "cipher/agent_settings.h"

namespace Encryption {

namespace {

std::mutex g_mutex;
std::shared_ptr<const CipherSettings> g_settings;  // guarded by g_mutex

bool isSecretText(const std::string& text) {
  if (text.size() != 20) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isEightHexBytes(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (hexDigit(c) < 0) return false;
  return true;
}

std::string toHex(const std::array<uint8_t, 8>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::array<uint8_t, 8> readHexSetting(const char* name,
                                      const std::array<uint8_t, 8>& defaultValue) {
  std::string text = readCheckedSetting(name, isEightHexBytes, toHex(defaultValue));
  std::array<uint8_t, 8> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(hexDigit(text[2 * i]) * 16 + hexDigit(text[2 * i + 1]));
  OPENSSL_cleanse(text.data(), text.size());
  return bytes;
}

// Wipes the key material when the last holder lets go.
struct CipherSettingsDeleter {
  void operator()(CipherSettings* settings) const {
    OPENSSL_cleanse(settings->sessionKeySecret.data(), settings->sessionKeySecret.size());
    OPENSSL_cleanse(settings->iv.data(), settings->iv.size());
    OPENSSL_cleanse(settings->desDerivationKey.data(), settings->desDerivationKey.size());
    delete settings;
  }
};

}  // namespace

std::shared_ptr<const CipherSettings> cipherSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_settings) {
    std::shared_ptr<CipherSettings> settings(new CipherSettings, CipherSettingsDeleter());
    settings->sessionKeySecret =
        readCheckedSetting("VaultSessionKeySecret", isSecretText, kDefaultSessionKeySecret);
    settings->iv = readHexSetting("VaultCipherIV", kDefaultCipherIV);
    settings->desDerivationKey = readHexSetting("VaultDesDerivationKey", kDefaultDesDerivationKey);
    g_settings = std::move(settings);
  }
  return g_settings;
}

void reloadCipherSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings.reset();
}

}  // namespace Encryption
