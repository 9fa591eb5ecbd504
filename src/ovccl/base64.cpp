#include "ovccl/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace ovccl {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPad = 64;
constexpr uint8_t kLineEnd = 65;
constexpr uint8_t kBlank = 66;
constexpr uint8_t kInvalid = 255;
constexpr int kDefaultLine = 64;
constexpr int kMimeLine = 76;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['='] = kPad;
  table['\r'] = kLineEnd;
  table['\n'] = kLineEnd;
  table['\b'] = kBlank;
  table['\t'] = kBlank;
  table['\v'] = kBlank;
  table[' '] = kBlank;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = makeDecodeTable();

// Two output characters per 12 input bits.
constexpr std::array<char, 2 * 4096> makePairTable() {
  std::array<char, 2 * 4096> table{};
  for (size_t i = 0; i < 4096; ++i) {
    table[2 * i] = kAlphabet[i >> 6];
    table[2 * i + 1] = kAlphabet[i & 63];
  }
  return table;
}
constexpr std::array<char, 2 * 4096> kPairs = makePairTable();

size_t effectiveLine(int lineLength) {
  if (lineLength <= 0) return 0;
  return std::max<size_t>(4, static_cast<size_t>(lineLength) / 4 * 4);
}

size_t encodedSize(size_t sourceLength, size_t line) {
  const size_t chars = (sourceLength + 2) / 3 * 4;
  if (line == 0 || chars == 0) return chars;
  return chars + 2 * ((chars + line - 1) / line) - 2;
}

void setStatus(int* status, int value) {
  if (status != nullptr) *status = value;
}

}  // namespace

size_t Base64::encodeBlock(const void* source, size_t sourceLength, char* destination,
                           size_t destinationLength, int lineLength, int* status) {
  setStatus(status, kStatusOk);
  const size_t line = effectiveLine(lineLength);
  const size_t size = encodedSize(sourceLength, line);
  if (destination == nullptr) return size;
  if (destinationLength < size) {
    setStatus(status, kStatusBufferTooSmall);
    return 0;
  }
  const auto* in = static_cast<const unsigned char*>(source);
  char* out = destination;
  char* const end = destination + size;
  size_t column = 0;
  size_t i = 0;
  for (; i + 3 <= sourceLength; i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (v & 0xFFF)], 2);
    out += 4;
    if (line != 0 && (column += 4) == line && out != end) {
      *out++ = '\r';
      *out++ = '\n';
      column = 0;
    }
  }
  const size_t rest = sourceLength - i;
  if (rest != 0) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
  }
  return size;
}

size_t Base64::decodeBlock(const char* source, size_t sourceLength, unsigned char* destination,
                           size_t destinationSize, unsigned flags, const char** badCharacter,
                           int* status) {
  if (badCharacter != nullptr) *badCharacter = nullptr;
  setStatus(status, kStatusOk);
  const size_t size = (sourceLength / 4 + (sourceLength % 4 != 0 ? 1 : 0)) * 3;
  if (destination == nullptr) return size;
  if (destinationSize < size) {
    setStatus(status, kStatusBufferTooSmall);
    return 0;
  }
  uint8_t values[4];
  int collected = 0;
  int padding = 0;
  size_t written = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(source);
  for (size_t i = 0; i < sourceLength; ++i) {
    // Whole groups of four alphabet characters take the short road.
    while (collected == 0 && i + 4 <= sourceLength) {
      const uint8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                    d = kDecode[in[i + 3]];
      if ((a | b | c | d) >= 64) break;
      const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
      destination[written] = static_cast<unsigned char>(v >> 16);
      destination[written + 1] = static_cast<unsigned char>(v >> 8);
      destination[written + 2] = static_cast<unsigned char>(v);
      written += 3;
      i += 4;
    }
    if (i >= sourceLength) break;
    const uint8_t v = kDecode[in[i]];
    if (v < 64) {
      values[collected++] = v;
      padding = 0;
    } else if (v == kPad) {
      values[collected++] = 0;
      ++padding;
    } else if (v == kLineEnd || (v == kBlank && !(flags & kRejectBlanks)) ||
               (v == kInvalid && !(flags & kRejectForeign))) {
      continue;
    } else {
      if (badCharacter != nullptr) *badCharacter = source + i;
      setStatus(status, kStatusInvalidCharacter);
      return 0;
    }
    if (collected < 4) continue;
    collected = 0;
    destination[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
    if (padding < 2)
      destination[written++] = static_cast<unsigned char>((values[1] << 4) | (values[2] >> 2));
    if (padding < 1)
      destination[written++] = static_cast<unsigned char>((values[2] << 6) | values[3]);
    if (padding != 0) break;
  }
  return written;
}

std::string Base64::encodeBuffer(const void* data, size_t length, unsigned mode, int lineLength,
                                 int* status) {
  int line = 0;
  switch (mode) {
    case 0:
      line = lineLength < 0 ? kDefaultLine : lineLength;
      break;
    case 2:
      line = kDefaultLine;
      break;
    case 3:
      line = kMimeLine;
      break;
    default:
      line = 0;
      break;
  }
  int localStatus = kStatusOk;
  std::string text(encodeBlock(data, length, nullptr, 0, line, &localStatus), '\0');
  const size_t n = encodeBlock(data, length, text.data(), text.size(), line, &localStatus);
  text.resize(n);
  setStatus(status, localStatus);
  if (length != 0 && n == 0 && status == nullptr) throw encode_failure();
  return text;
}

std::vector<unsigned char> Base64::decodeBuffer(const char* text, size_t length, int* status) {
  int localStatus = kStatusOk;
  std::vector<unsigned char> bytes(
      decodeBlock(text, length, nullptr, 0, kRejectForeign, nullptr, &localStatus));
  const size_t n =
      decodeBlock(text, length, bytes.data(), bytes.size(), kRejectForeign, nullptr, &localStatus);
  bytes.resize(n);
  setStatus(status, localStatus);
  if (length != 0 && n == 0 && status == nullptr) throw decode_failure();
  return bytes;
}

bool Base64::encode(const std::string& input, std::string& output, int lineLength, int urlSafe) {
  output.clear();
  unsigned mode = 0;
  if (lineLength == 0) {
    mode = 1;
  } else if (lineLength < 0 || lineLength == kDefaultLine) {
    mode = 2;
  } else if (lineLength == kMimeLine) {
    mode = 3;
  }
  try {
    int status = kStatusOk;
    output = encodeBuffer(input.data(), input.size(), mode, lineLength, &status);
    if (status != kStatusOk) return false;
  } catch (...) {
    output.clear();
    return false;
  }
  if (urlSafe == 1) {
    for (char& c : output) {
      if (c == '+') c = '-';
      if (c == '/') c = '_';
    }
  }
  return true;
}

bool Base64::encodeBytes(const std::vector<unsigned char>& input, std::vector<char>& output,
                         int /*unused*/) {
  output.clear();
  try {
    int status = kStatusOk;
    output.resize(encodeBlock(input.data(), input.size(), nullptr, 0, 0, &status));
    encodeBlock(input.data(), input.size(), output.data(), output.size(), 0, &status);
    return true;
  } catch (...) {
    output.clear();
    return false;
  }
}

bool Base64::decode(const std::string& input, std::string& output) {
  output.clear();
  try {
    std::string text(input);
    for (char& c : text) {
      if (c == '-') c = '+';
      if (c == '_') c = '/';
    }
    int status = kStatusOk;
    const std::vector<unsigned char> bytes = decodeBuffer(text.data(), text.size(), &status);
    if (status != kStatusOk) return false;
    const auto zero = std::find(bytes.begin(), bytes.end(), 0);
    output.assign(bytes.begin(), zero);
    return true;
  } catch (...) {
    output.clear();
    return false;
  }
}

}  // namespace ovccl
