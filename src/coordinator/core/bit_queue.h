#pragma once

#include <cstdint>
#include <deque>

namespace agent {

// A byte queue written and read a given number of bits at a time, most
// significant bit first within each byte. Never fails.
class BitQueue {
 public:
  // Appends the low n bits of value (n from 0 to 64).
  void WriteBits(std::uint64_t value, unsigned n);
  // Takes up to n bits (n from 0 to 64) into value, shifted left so that a
  // short read is padded with zero bits at the low end; returns how many.
  unsigned ReadBits(unsigned n, std::uint64_t& value);

  const std::deque<std::uint8_t>& bytes() const { return bytes_; }
  unsigned consumedBits() const { return consumed_; }
  unsigned backBitsUsed() const { return backUsed_; }

 private:
  unsigned available() const;

  std::deque<std::uint8_t> bytes_;
  unsigned consumed_ = 0;  // bits taken from the front byte (0-7)
  unsigned backUsed_ = 0;  // bits used in the back byte (1-8; 0 when never written)
};

}  // namespace agent
