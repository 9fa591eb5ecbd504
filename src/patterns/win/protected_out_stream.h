#pragma once
// Output filters that protect or unprotect (machine-bound data protection)
// whatever is written and pass the result to the target. Each Write is one
// independent blob; nothing is buffered.

#include <cstdint>

#include "patterns/stream_interface.h"

namespace platform {
class DataProtection;
}

namespace patterns::win {

class ProtectedOutStream : public OutStreamInterface {
 public:
  // Uses the machine's key.
  explicit ProtectedOutStream(OutStreamInterface& target);
  ProtectedOutStream(OutStreamInterface& target, platform::DataProtection& protection)
      : target_(target), protection_(protection) {}
  void Write(const void* data, std::uint64_t count) override;

 private:
  OutStreamInterface& target_;
  platform::DataProtection& protection_;
};

class UnprotectedOutStream : public OutStreamInterface {
 public:
  explicit UnprotectedOutStream(OutStreamInterface& target);
  UnprotectedOutStream(OutStreamInterface& target, platform::DataProtection& protection)
      : target_(target), protection_(protection) {}
  // Each Write must carry exactly one protected blob.
  void Write(const void* data, std::uint64_t count) override;

 private:
  OutStreamInterface& target_;
  platform::DataProtection& protection_;
};

}  // namespace patterns::win
