#include "agent/config/status.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

#include "agent/config/pelmar_exception.h"
#include "csl/message_ids.h"

namespace vorm {
namespace {

struct Entry {
  int32_t magnitude;
  const char* name;
  int message;
  int arguments;
};

constexpr std::array<Entry, Status::kVocabularySize> kEntries = {{
#define VORM_STATUS_ENTRY(code, name, message, args) {code, #name, message, args},
    VORM_STATUS_TABLE(VORM_STATUS_ENTRY)
#undef VORM_STATUS_ENTRY
}};

constexpr bool sortedByMagnitude() {
  for (size_t i = 1; i < kEntries.size(); ++i) {
    if (kEntries[i - 1].magnitude >= kEntries[i].magnitude) return false;
  }
  return true;
}
static_assert(sortedByMagnitude(), "the status table is searched by magnitude");

int64_t magnitudeOf(int32_t code) { return code < 0 ? -static_cast<int64_t>(code) : code; }

const Entry* find(int32_t code) {
  const int64_t magnitude = magnitudeOf(code);
  const auto it = std::lower_bound(kEntries.begin(), kEntries.end(), magnitude,
                                   [](const Entry& e, int64_t m) { return e.magnitude < m; });
  return it != kEntries.end() && it->magnitude == magnitude ? &*it : nullptr;
}

std::string generated(const char* pattern, int64_t value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

}  // namespace

namespace Status {

std::string to_str(int32_t code) {
  if (const Entry* e = find(code)) return e->name;
  const int64_t magnitude = magnitudeOf(code);
  if (code <= -kForeignMagnitude) return generated("INVALID_FOREIGN_ERROR_%" PRId64, magnitude);
  if (code >= kForeignMagnitude) return generated("INVALID_FOREIGN_WARNING_%" PRId64, magnitude);
  if (code >= 1) return generated("INVALID_WARNING_CODE_%" PRId64, magnitude);
  if (code < 0) return generated("INVALID_ERROR_CODE_%" PRId64, magnitude);
  return generated("INVALID_CODE_%" PRId64, magnitude);
}

std::string to_str(const PelmarException& exception) { return to_str(exception.code); }

int argument_count(int32_t code) {
  const Entry* e = find(code);
  return e == nullptr ? 0 : e->arguments;
}

}  // namespace Status

int statusCodeMessageId(int32_t code) {
  const Entry* e = find(code);
  return e == nullptr ? msg::kUnknownStatus : e->message;
}

int32_t statusCodeFromMessageId(int messageId) {
  for (const Entry& e : kEntries) {
    if (e.message == messageId) return -e.magnitude;
  }
  return -Status::UNKNOWN_ERROR;
}

}  // namespace vorm
