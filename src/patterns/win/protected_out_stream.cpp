#include "patterns/win/protected_out_stream.h"

#include "patterns/plib_error.h"
#include "patterns/secure_string.h"
#include "platform/data_protection.h"

namespace patterns::win {
namespace {

// Plain data leaving the unprotecting filter is wiped once written.
struct WipeOnExit {
  std::vector<std::uint8_t>& bytes;
  ~WipeOnExit() { WipeMemory(bytes.data(), bytes.size()); }
};

}  // namespace

ProtectedOutStream::ProtectedOutStream(OutStreamInterface& target)
    : ProtectedOutStream(target, platform::DataProtection::Machine()) {}

UnprotectedOutStream::UnprotectedOutStream(OutStreamInterface& target)
    : UnprotectedOutStream(target, platform::DataProtection::Machine()) {}

void ProtectedOutStream::Write(const void* data, std::uint64_t count) {
  static const std::uint8_t kEmpty = 0;
  std::vector<std::uint8_t> blob;
  try {
    blob =
        protection_.Protect(count == 0 ? &kEmpty : static_cast<const std::uint8_t*>(data), count);
  } catch (const platform::DataProtectionError& e) {
    ThrowPlibText(std::string("Failed to protect data; ") + e.what());
  }
  target_.Write(blob.data(), blob.size());
}

void UnprotectedOutStream::Write(const void* data, std::uint64_t count) {
  std::vector<std::uint8_t> plain;
  try {
    plain = protection_.Unprotect(static_cast<const std::uint8_t*>(data), count);
  } catch (const platform::DataProtectionError& e) {
    // The key folder says which key did not match: another machine's data,
    // or a key folder that was lost or moved.
    ThrowPlibText(std::string("Failed to unprotect data; ") + e.what() +
                  " for the machine key in '" + protection_.KeyFolder() + "'");
  }
  WipeOnExit wipe{plain};
  target_.Write(plain.data(), plain.size());
}

}  // namespace patterns::win
