#pragma once
// Severity codes of I18N messages and log lines.

namespace csl {

inline constexpr int kSeverityInformation = 1;
inline constexpr int kSeverityWarning = 2;
inline constexpr int kSeverityError = 3;
inline constexpr int kSeverityFatal = 4;

}  // namespace csl
