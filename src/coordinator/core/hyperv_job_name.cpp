#include "coordinator/core/hyperv_job_name.h"

#include <cstdio>
#include <cstdlib>

#include "coordinator/core/bit_queue.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

namespace {
constexpr const char* kPrefix = "HV_";
constexpr std::size_t kJobNameLength = 29;
constexpr const char* kBase32 = kJobNameAlphabet + 16;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int base32Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  // Characters commonly mistaken for letters or digits of the alphabet.
  if (c == '0') return 14;
  if (c == '1') return 8;
  if (c == '[' || c == '{') return 26;
  return -1;
}

VI18NError uuidError(const std::string& uuid, const std::string& problem) {
  return VI18NError(facility::kVadi, msg::kFreeText, csl::kSeverityError,
                    I18NMessage::Parameter("The UUID \"" + uuid + "\"" + problem));
}

}  // namespace

std::string hyperVJobName(const std::string& uuid) {
  BitQueue bits;
  unsigned count = 0;
  for (char c : uuid) {
    if (c == '-') continue;
    const int value = hexValue(c);
    if (value < 0) {
      throw tracedI18NError(
          __FILE__, "hyperVJobName", __LINE__,
          uuidError(uuid, std::string(" contains illegal character '") + c + "'."));
    }
    bits.WriteBits(static_cast<unsigned>(value), 4);
    ++count;
  }
  if (count != 32) {
    throw tracedI18NError(__FILE__, "hyperVJobName", __LINE__,
                          uuidError(uuid, " contains the wrong number of hexadecimal digits."));
  }
  std::string name = kPrefix;
  for (int i = 0; i < 26; ++i) {
    std::uint64_t value = 0;
    bits.ReadBits(5, value);
    name += kBase32[value];
  }
  return name;
}

void appendHexDigits(BitQueue& bits, unsigned count, std::string& text) {
  for (unsigned i = 0; i < count; ++i) {
    std::uint64_t value = 0;
    bits.ReadBits(4, value);
    text += kJobNameAlphabet[value & 0xF];
  }
}

std::string hyperVJobNameToUuid(const std::string& jobName) {
  if (jobName.size() != kJobNameLength || jobName.compare(0, 3, kPrefix) != 0) return std::string();
  BitQueue bits;
  for (std::size_t i = 3; i < jobName.size(); ++i) {
    const int value = base32Value(jobName[i]);
    if (value < 0) return std::string();
    bits.WriteBits(static_cast<unsigned>(value), 5);
  }
  std::string uuid;
  const unsigned groups[] = {8, 4, 4, 4, 12};
  for (unsigned group : groups) {
    if (!uuid.empty()) uuid += '-';
    appendHexDigits(bits, group, uuid);
  }
  return uuid;
}

void logStartupBanner(patterns::XLogWriterInterface& xlog) {
  xlog.Write(I18NMessage::Message(msg::kAgentTitle));
  xlog.Write(I18NMessage::Message(msg::kVersion, std::string("8.60.8791 Nov 30 2017 03:11:20")));
  const int offset = refreshLocalZoneOffset();
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset >= 0 ? '+' : '-', std::abs(offset) / 60,
                std::abs(offset) % 60);
  xlog.Write(I18NMessage::Message(msg::kTimeZoneOffset, std::string(text)));
}

}  // namespace agent
