// Enciphered values of task data.
#include <openssl/crypto.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "formats/stored_secret.h"
#include "formats/task_data.h"

namespace task_data_secrets {

constexpr int32_t kBlockLength = 32;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 64 digits as 32 bytes; false when a character is no hexadecimal digit.
bool readBlock(const std::string& text, unsigned char* block) {
  for (int i = 0; i < kBlockLength; ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    block[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

}  // namespace task_data_secrets

int VTaskData::GetEncryptedValue(int key, std::string& value) const {
  using task_data_secrets::kBlockLength;
  if (GetRawValue(key, value) == 0) return 0;
  if (value.size() != 2 * kBlockLength) return 1;
  unsigned char block[kBlockLength];
  if (!task_data_secrets::readBlock(value, block)) return 1;
  char clear[kBlockLength];
  const bool ok = decryptStoredSecret(stored_secret_testing::taskDataCipherId(), block, nullptr,
                                      kBlockLength, clear);
  OPENSSL_cleanse(block, sizeof block);
  value.clear();
  if (!ok) return 0;
  value.assign(clear);
  OPENSSL_cleanse(clear, sizeof clear);
  if (rawValues == 0 && formatVersion >= 109) {
    std::string converted = ovccl::Encoding{false, 6}.toUTF8(value);
    OPENSSL_cleanse(value.data(), value.size());
    value = std::move(converted);
  }
  return 1;
}

int VTaskData::GetEncryptedValueVString(int key, VSharedString& value) const {
  std::string text;
  const int result = GetEncryptedValue(key, text);
  value = text;
  OPENSSL_cleanse(text.data(), text.size());
  return result;
}

int VTaskData::SetEncryptedValue(int key, const VSharedString& value) {
  using task_data_secrets::kBlockLength;
  std::string text = value.ToStdString();
  if (rawValues == 0 && formatVersion > 108) {
    try {
      std::string converted = ovccl::Encoding{false, 6}.fromUTF8(text);
      OPENSSL_cleanse(text.data(), text.size());
      text = std::move(converted);
    } catch (const std::exception&) {
      // The text is enciphered as it stands.
    }
  }
  unsigned char block[kBlockLength];
  const bool ok = encryptStoredSecret(stored_secret_testing::taskDataCipherId(), text.c_str(),
                                      nullptr, kBlockLength, block);
  OPENSSL_cleanse(text.data(), text.size());
  if (!ok) return 0;
  std::string digits;
  for (unsigned char b : block) {
    digits += task_data_secrets::kHexDigits[b >> 4];
    digits += task_data_secrets::kHexDigits[b & 15];
  }
  return SetRawValue(key, digits);
}

int VTaskData::SetEncryptedValueCString(int key, const char* value) {
  return SetEncryptedValue(key, VSharedString(value == nullptr ? "" : value));
}

int VTaskData::ClearEncryptedValue(int key) { return SetEncryptedValue(key, VSharedString("")); }
