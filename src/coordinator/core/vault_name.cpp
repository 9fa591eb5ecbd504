#include "coordinator/core/vault_name.h"

#include <algorithm>

#include "coordinator/core/punycode.h"
#include "csl/message_ids.h"
#include "csl/utf8.h"
#include "csl/v_error.h"

namespace agent {

namespace {

constexpr std::size_t kMaximumLength = 64;

bool isAsciiAlphanumeric(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isVaultCharacter(char16_t c) {
  return isAsciiAlphanumeric(c) || c == '-' || c == '_' || c == '$';
}

bool isVaultName(const std::string& name) {
  if (name.empty()) return true;
  if (name.size() > kMaximumLength || !isAsciiAlphanumeric(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name) {
    if (!isVaultCharacter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

VI18NError vaultNameError(const char* text) {
  return VI18NError(3, msg::kFreeText, 3, I18NMessage::Parameter(text));
}

}  // namespace

bool utf8ToUtf16(const std::string& text, std::u16string& out) {
  out.clear();
  if (!csl::isValidUtf8(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    for (int j = 1; j < length; ++j)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string CleanVaultName(const std::string& text) {
  std::u16string wide;
  if (!utf8ToUtf16(text, wide)) {
    throw tracedI18NError(__FILE__, "CleanVaultName", __LINE__,
                          vaultNameError("Could not convert UTF-8 to UCS-2"));
  }
  std::u16string kept;
  for (char16_t c : wide) {
    if (c >= 0x80 || isVaultCharacter(c)) kept += c;
  }
  // The first ASCII character must be a letter or digit; characters outside
  // ASCII before it stay where they are.
  for (;;) {
    std::size_t first = 0;
    while (first < kept.size() && kept[first] >= 0x80) ++first;
    if (first == kept.size() || isAsciiAlphanumeric(kept[first])) break;
    kept.erase(first, 1);
  }
  // Only a name that still holds characters outside ASCII is encoded: an
  // encoded or plain name then comes back unchanged, so a name that travels
  // to the console and back does not gain a '-' on every save.
  const bool ascii = std::all_of(kept.begin(), kept.end(), [](char16_t c) { return c < 0x80; });
  std::string name = ascii ? std::string(kept.begin(), kept.end()) : EncodePunycode(kept);
  if (name.size() > kMaximumLength) name.resize(kMaximumLength);
  if (!isVaultName(name)) {
    throw tracedI18NError(__FILE__, "CleanVaultName", __LINE__,
                          vaultNameError("Unable to sanitize vault string"));
  }
  return name;
}

}  // namespace agent
