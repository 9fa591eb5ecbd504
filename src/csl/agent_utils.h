#pragma once
// Small operations of the older agent code shared by many subsystems.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "csl/disk_records.h"
#include "csl/v_shared_string.h"

namespace csl {

// Replaces target by source with one atomic rename (the target is never
// deleted first, so a failure leaves it intact). 1, or -1 after logging
// DISK 4160 with the source name.
int replaceFile(const char* target, const char* source);

// The long operating-system description, or the short one when the long one
// does not fit; at most size - 1 bytes and a terminator (nothing for size 0). 1.
int copyOsVersionText(char* buffer, size_t size);

// The platform name of a platform type code ("?" for unknown codes). 1.
int platformTypeName(std::string& out, int code);

// Formats "ORACLE_HOME=<folder>" into a process-wide text; false when the
// folder is longer than 4096 characters. The environment is not changed.
bool SetOracleHome(std::string_view folder);
// The text last formatted by SetOracleHome.
std::string oracleHomeAssignment();

// The signed 32-bit value in the radix (2..36), upper-case letters; negative
// values carry '-' in radix 10 and are two's complement patterns otherwise.
std::string integerTextUpper(int32_t value, int radix);
// integerTextUpper into a shared string; returns it.
VSharedString& formatIntegerUpper(VSharedString& out, int32_t value, int radix);

// Parses a trimmed integer text in radix 10 or 16; malformed text gives 0
// with genuineZero false. In radix 10 genuineZero stays true only when every
// digit is 0; in radix 16 it is true for every well-formed text.
int32_t parseIntegerText(std::string_view text, int radix, bool& genuineZero);

std::string quoteText(std::string_view text);

// "<job>_<8-digit safeset id>.vpr"
std::string GenerateRestoreOptionFileName(std::string_view jobName, uint32_t safesetId);

// With session mode 1, every map entry whose key is a prefix of the path
// (in key order) replaces that prefix by its value.
std::string mapPathForMessage(const DiskBackendSession& session, std::string_view path);

// Opens the file at its end; its size. False when it cannot be opened.
bool fileStreamSize(const std::string& path, uint64_t& size);

// True for vault sessions whose computer identity comes from the task data:
// client kinds 1, 2 and 3, or task-data key 14 "AGENTWORKER" or "ZID".
bool takesIdentityFromParameters(const VaultSessionRecord& session);

// 12, plus 1 when the task-data stack is empty or its bottom layer is the
// global task data, plus 2 when it is empty or its top layer is.
int taskDataStackState();

// Empties the table, clears the changed flag and the base path.
void resetPathMapping(PathMappingRecord& record);

}  // namespace csl
