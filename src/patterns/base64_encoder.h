#pragma once
// Base-64 (RFC 4648 alphabet, "=" padding) block coders and the two output
// filters built on them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "patterns/stream_interface.h"

namespace patterns {

inline constexpr unsigned kBase64RejectOther = 0x100;   // characters outside the alphabet
inline constexpr unsigned kBase64RejectBlanks = 0x200;  // space, tab, backspace, vertical tab

// With a null destination returns the encoded length (plus CR LF per full
// line when line_length is not 0). Otherwise encodes and returns that length,
// or sets *error to 1 and returns 0 when the capacity is too small.
std::size_t base64EncodeBlock(const std::uint8_t* source, std::size_t length, char* destination,
                              std::size_t capacity, std::size_t line_length, int* error);

// With a null destination returns the upper bound 3 * length / 4 rounded up.
// Otherwise decodes and returns the number of bytes written; CR and LF are
// skipped; a rejected character sets *error to 3 and *position and gives 0.
std::size_t base64DecodeBlock(const char* text, std::size_t length, std::uint8_t* destination,
                              std::size_t capacity, unsigned flags, std::size_t* position,
                              int* error);

// Each Write is encoded on its own, with its own padding.
class Base64Encoder : public OutStreamInterface {
 public:
  explicit Base64Encoder(OutStreamInterface& target) : target_(target) {}
  void Write(const void* data, std::uint64_t count) override;

 private:
  OutStreamInterface& target_;
};

// Each Write must carry one complete base-64 text.
class Base64Decoder : public OutStreamInterface {
 public:
  explicit Base64Decoder(OutStreamInterface& target) : target_(target) {}
  void Write(const void* data, std::uint64_t count) override;

 private:
  OutStreamInterface& target_;
};

// Never fails: any error gives an empty string.
std::string base64EncodeToString(const void* data, std::size_t length);

}  // namespace patterns
