#pragma once

#include <string>

namespace agent {

// Turns any UTF-8 text (a computer or job name) into a name the vault
// accepts: 1 to 64 ASCII letters, digits, '-', '_' or '$' beginning with a
// letter or digit, or the empty name; a name holding characters outside
// ASCII goes through Punycode. A clean name comes back unchanged. Throws
// VI18NError on text that is not UTF-8.
std::string CleanVaultName(const std::string& text);

// UTF-8 to 16-bit characters (code points above U+FFFF as surrogate pairs);
// false on invalid UTF-8.
bool utf8ToUtf16(const std::string& text, std::u16string& out);

}  // namespace agent
