#pragma once
// Message numbers of the file formats, by name. Temporary: the lead moves
// them into the catalogue's generated header.
namespace msg {
inline constexpr int kRecordFileReadFailed = 4151;         // UTIL: path
inline constexpr int kRecordFileWriteFailed = 4152;        // UTIL: path
inline constexpr int kPlainText = 4457;                    // any: one text
inline constexpr int kRecordFileOpenFailed = 4521;         // VADI: path
inline constexpr int kCrcCalculatorUnavailable = 5732;     // CRCK
inline constexpr int kRecordTextUnparsable = 8222;         // UTIL: context, text
inline constexpr int kMutexLockFailed = 8377;              // UTIL: error code, operation
inline constexpr int kRecordItemMissing = 8821;            // UTIL: operation, key
inline constexpr int kMutexOpenFailed = 9487;              // UTIL: operation, name, system text
inline constexpr int kEventTooOld = 10086;                 // VADI: days, description
inline constexpr int kRecordRefused = 10088;               // VADI: line
inline constexpr int kRecordFileHeaderUnreadable = 10114;  // VADI
}  // namespace msg
