#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace ovccl {

// Base64 (RFC 4648 alphabet, "=" padding, CR LF line breaks). The block
// functions never throw and report through a status: 0 success, 1 output
// buffer too small, 3 invalid character. Stateless; any thread.
class Base64 {
 public:
  class exception : public std::exception {
   public:
    explicit exception(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

   private:
    std::string m_message;
  };
  class encode_failure : public exception {
   public:
    encode_failure() : exception("encoding failure") {}
  };
  class decode_failure : public exception {
   public:
    decode_failure() : exception("decoding failure") {}
  };

  static constexpr int kStatusOk = 0;
  static constexpr int kStatusBufferTooSmall = 1;
  static constexpr int kStatusInvalidCharacter = 3;
  // Decoder flags: characters outside the alphabet, and the blanks
  // backspace, tab, vertical tab and space, are errors rather than skipped.
  static constexpr unsigned kRejectForeign = 0x100;
  static constexpr unsigned kRejectBlanks = 0x200;

  // lineLength > 0 breaks lines after that many characters, rounded down to
  // a multiple of 4 (at least 4), so the size and the breaks agree; 0 or
  // less: no breaks. Null destination: the size needed.
  static size_t encodeBlock(const void* source, size_t sourceLength, char* destination,
                            size_t destinationLength, int lineLength, int* status);
  // Null destination: an upper bound of the size. Bytes behind a padded
  // group are ignored; an incomplete last group gives nothing.
  static size_t decodeBlock(const char* source, size_t sourceLength, unsigned char* destination,
                            size_t destinationSize, unsigned flags, const char** badCharacter,
                            int* status);

  // mode 0: lineLength (negative: 64); 2: 64; 3: 76; others: no breaks.
  // Without a status a failure throws encode_failure / decode_failure.
  static std::string encodeBuffer(const void* data, size_t length, unsigned mode, int lineLength,
                                  int* status);
  static std::vector<unsigned char> decodeBuffer(const char* text, size_t length, int* status);

  // lineLength -1: 64, 0: no breaks. urlSafe 1: "-" and "_" for "+" and "/".
  static bool encode(const std::string& input, std::string& output, int lineLength = -1,
                     int urlSafe = 0);
  static bool encodeBytes(const std::vector<unsigned char>& input, std::vector<char>& output,
                          int unused = 0);
  // Both alphabets; the result is text: cut at the first zero byte.
  static bool decode(const std::string& input, std::string& output);
};

}  // namespace ovccl
