#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Encryption {

// The constants the vault ciphers and the session-key exchange share. Both
// ends of a vault connection must hold the same values; changing the IV or
// the DES derivation key makes everything enciphered before unreadable.
// Never traced or logged.
struct CipherSettings {
  // "VaultSessionKeySecret": 20 printable ASCII characters.
  std::string sessionKeySecret;
  // "VaultCipherIV": the 8-byte IV of Blowfish and TripleDES, written twice
  // for AES, and the second key (DK2) of the DES derivation.
  std::array<uint8_t, 8> iv;
  // "VaultDesDerivationKey": the first key (DK1) of the DES derivation.
  std::array<uint8_t, 8> desDerivationKey;
};

inline constexpr char kDefaultSessionKeySecret[] = "Xq4!Lz8%Tn2&Hv6^Pb0=";
inline constexpr std::array<uint8_t, 8> kDefaultCipherIV = {0xEB, 0xDA, 0xB0, 0x37,
                                                            0x08, 0xA7, 0x24, 0x9A};
inline constexpr std::array<uint8_t, 8> kDefaultDesDerivationKey = {0xB1, 0xEC, 0x28, 0x05,
                                                                    0xC0, 0xB7, 0x84, 0x6F};

// The settings, read once per process from the agent setting source; an
// invalid value is logged once (without the value) and its default used.
std::shared_ptr<const CipherSettings> cipherSettings();

// Drops the values read, so the next `cipherSettings` reads them again
// (for a new setting source; objects already made keep what they read).
void reloadCipherSettings();

}  // namespace Encryption
