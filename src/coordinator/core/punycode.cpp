#include "coordinator/core/punycode.h"

#include <cstdint>
#include <limits>

#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace agent {

namespace {

constexpr std::uint64_t kBase = 36;
constexpr std::uint64_t kTMin = 1;
constexpr std::uint64_t kTMax = 26;
constexpr std::uint64_t kSkew = 38;
constexpr std::uint64_t kDamp = 700;
constexpr std::uint64_t kInitialBias = 72;
constexpr std::uint64_t kInitialN = 128;
constexpr char kDelimiter = '-';
constexpr std::uint64_t kMaxInt = std::numeric_limits<std::uint64_t>::max();

char digit(std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::uint64_t adapt(std::uint64_t delta, std::uint64_t numPoints, bool firstTime) {
  delta = firstTime ? delta / kDamp : delta / 2;
  delta += delta / numPoints;
  std::uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

[[noreturn]] void overflow() {
  throw tracedI18NError(
      __FILE__, "EncodePunycode", __LINE__,
      VI18NError(117, msg::kFreeText, 3, I18NMessage::Parameter("Encoding Punycode failed")));
}

}  // namespace

std::string EncodePunycode(const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  const std::size_t room = text.size() * 5;

  std::uint64_t basic = 0;
  for (char16_t c : text) {
    if (c < 0x80) {
      if (out.size() < room) out += static_cast<char>(c);
      ++basic;
    }
  }
  if (!out.empty() && out.size() < room) out += kDelimiter;

  std::uint64_t n = kInitialN;
  std::uint64_t delta = 0;
  std::uint64_t bias = kInitialBias;
  std::uint64_t handled = basic;
  while (handled < text.size()) {
    std::uint64_t m = kMaxInt;
    for (char16_t c : text) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (kMaxInt - delta) / (handled + 1)) overflow();
    delta += (m - n) * (handled + 1);
    n = m;
    for (char16_t c : text) {
      if (c < n && ++delta == 0) overflow();
      if (c != n) continue;
      std::uint64_t q = delta;
      for (std::uint64_t k = kBase;; k += kBase) {
        if (out.size() >= room) return out;
        const std::uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      if (out.size() >= room) return out;
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace agent
