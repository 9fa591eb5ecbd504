#include "patterns/base64_encoder.h"

#include <vector>

#include "patterns/memory_stream.h"
#include "patterns/plib_error.h"

namespace patterns {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\b' || c == '\v'; }

}  // namespace

std::size_t base64EncodeBlock(const std::uint8_t* source, std::size_t length, char* destination,
                              std::size_t capacity, std::size_t line_length, int* error) {
  *error = 0;
  const std::size_t chars = (length + 2) / 3 * 4;
  const std::size_t breaks = line_length == 0 || chars == 0 ? 0 : (chars - 1) / line_length;
  const std::size_t total = chars + 2 * breaks;
  if (destination == nullptr) return total;
  if (capacity < total) {
    *error = 1;
    return 0;
  }
  std::size_t out = 0;
  std::size_t on_line = 0;
  auto put = [&](char c) {
    if (line_length != 0 && on_line == line_length) {
      destination[out++] = '\r';
      destination[out++] = '\n';
      on_line = 0;
    }
    destination[out++] = c;
    ++on_line;
  };
  for (std::size_t i = 0; i < length; i += 3) {
    const std::size_t n = length - i < 3 ? length - i : 3;
    std::uint32_t group = std::uint32_t{source[i]} << 16;
    if (n > 1) group |= std::uint32_t{source[i + 1]} << 8;
    if (n > 2) group |= source[i + 2];
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    put(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    put(n > 2 ? kAlphabet[group & 63] : '=');
  }
  return total;
}

std::size_t base64DecodeBlock(const char* text, std::size_t length, std::uint8_t* destination,
                              std::size_t capacity, unsigned flags, std::size_t* position,
                              int* error) {
  *error = 0;
  const std::size_t bound = (length * 3 + 3) / 4;
  if (destination == nullptr) return bound;
  if (capacity < bound) {
    *error = 1;
    return 0;
  }
  std::size_t out = 0;
  std::uint32_t group = 0;
  int digits = 0;
  int padding = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    int digit = DigitOf(c);
    if (c == '=') {
      digit = 0;
      ++padding;
    } else if (digit < 0) {
      const bool reject =
          IsBlank(c) ? (flags & kBase64RejectBlanks) != 0 : (flags & kBase64RejectOther) != 0;
      if (reject) {
        *error = 3;
        *position = i;
        return 0;
      }
      continue;
    }
    group = (group << 6) | static_cast<std::uint32_t>(digit);
    if (++digits < 4) continue;
    const int bytes = padding >= 3 ? 0 : 3 - padding;
    for (int b = 0; b < bytes; ++b)
      destination[out++] = static_cast<std::uint8_t>(group >> (16 - 8 * b));
    if (padding != 0) break;
    group = 0;
    digits = 0;
  }
  return out;
}

void Base64Encoder::Write(const void* data, std::uint64_t count) {
  if (count == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  int code = 0;
  const std::size_t size = base64EncodeBlock(bytes, count, nullptr, 0, 0, &code);
  std::vector<char> text(size);
  base64EncodeBlock(bytes, count, text.data(), text.size(), 0, &code);
  if (code != 0)
    ThrowPlibText("Unable to base-64 encode data (return code " + std::to_string(code) + ").");
  target_.Write(text.data(), text.size());
}

void Base64Decoder::Write(const void* data, std::uint64_t count) {
  if (count == 0) return;
  const auto* text = static_cast<const char*>(data);
  int code = 0;
  std::size_t position = 0;
  std::vector<std::uint8_t> bytes(base64DecodeBlock(text, count, nullptr, 0, 0, &position, &code));
  const std::size_t n =
      base64DecodeBlock(text, count, bytes.data(), bytes.size(),
                        kBase64RejectOther | kBase64RejectBlanks, &position, &code);
  // The text may be a secret typed in clear: name its length, never its bytes.
  if (code != 0)
    ThrowPlibText("The provided base-64 string of length " + std::to_string(count) + " is invalid");
  target_.Write(bytes.data(), n);
}

std::string base64EncodeToString(const void* data, std::size_t length) {
  try {
    MemoryStream memory;
    Base64Encoder encoder(memory);
    encoder.Write(data, length);
    const auto& buffer = memory.GetBuffer();
    return std::string(buffer.begin(), buffer.end());
  } catch (...) {
    return std::string();
  }
}

}  // namespace patterns
