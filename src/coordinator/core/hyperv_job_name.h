#pragma once

#include <string>

namespace patterns {
class XLogWriterInterface;
}

namespace agent {

class BitQueue;

// Hexadecimal digits for output, then the RFC 4648 base-32 alphabet.
inline constexpr char kJobNameAlphabet[] = "0123456789ABCDEFABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// "HV_" followed by the UUID's 128 bits in base 32 (26 characters, no
// padding). Dashes are skipped anywhere; any other character that is no
// hexadecimal digit, or a digit count other than 32, throws VI18NError.
std::string hyperVJobName(const std::string& uuid);
// The UUID (8-4-4-4-12, capital digits) of a job name; empty when the text
// is no job name. Never throws.
std::string hyperVJobNameToUuid(const std::string& jobName);
// Reads count * 4 bits and appends them as hexadecimal digits.
void appendHexDigits(BitQueue& bits, unsigned count, std::string& text);

// The three start-up messages: 4384, 4314 with the version and build, and
// 10369 with the local zone offset (refreshed first).
void logStartupBanner(patterns::XLogWriterInterface& xlog);

}  // namespace agent
