#pragma once
// Machine-bound data protection: AES-256-GCM under a random 256-bit key kept
// in a key file readable by its owner only. Any process of the machine that
// can read the key file can unprotect what another one protected.
//
// Blob layout (version 1):
//   offset 0   1 byte   version, 0x01
//   offset 1  12 bytes  random nonce
//   offset 13  n bytes  ciphertext (n = length of the plain data)
//   offset 13+n 16 bytes GCM tag; the version byte is authenticated data

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A failure to protect or unprotect; what() is the system-style reason.
class DataProtectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DataProtection {
 public:
  static constexpr char kKeyFileName[] = "machine.key";
  static constexpr std::size_t kMaxInput = 0xFFFFFFFFu;

  // The key lives in <key_folder>/machine.key; it is created on first use,
  // the folder with mode 0700 and the file with 0600.
  explicit DataProtection(std::string key_folder);
  ~DataProtection();
  DataProtection(const DataProtection&) = delete;
  DataProtection& operator=(const DataProtection&) = delete;

  // Thread-safe. Inputs over 2^32-1 bytes are refused.
  std::vector<std::uint8_t> Protect(const std::uint8_t* data, std::size_t size);
  std::vector<std::uint8_t> Unprotect(const std::uint8_t* data, std::size_t size);

  std::string KeyFolder();

  // The process-wide instance used by the protecting streams. Its folder is
  // OSTRAVEL_MACHINE_KEY_DIR when set, else /var/lib/ostravel, unless
  // SetMachineKeyFolder chose another before the first use.
  static DataProtection& Machine();
  static void SetMachineKeyFolder(const std::string& folder);

 private:
  // Caller holds mutex_.
  const std::uint8_t* Key();
  void SetFolder(const std::string& folder);

  std::mutex mutex_;
  std::string folder_;  // guarded by mutex_
  bool loaded_ = false;
  std::uint8_t key_[32] = {};
};

}  // namespace platform
