#pragma once

#include <map>
#include <string>
#include <vector>

#include "ovccl/string_utils.h"

namespace ovccl {

// Key to values, keys without regard to case.
using ListMap = std::map<std::string, std::vector<std::string>, string::CaseInsensitiveCompare>;

// List file: one line per key, "key|v1,v2", CR LF line ends, keys in map
// order. Replaces the file atomically. Throws VI18NError by value: UTIL 4145
// (cannot create, with the path), UTIL 8268 (write failed).
void writeListFile(const ListMap& map, const std::string& path);
// A missing file leaves the map as it was; otherwise the map is replaced.
// Lines without "|" are skipped; the first line of a key wins; LF or CR LF.
// Throws VI18NError by value: UTIL 4144 (cannot open, with the path), UTIL
// 8267 (read failed).
void readListFile(ListMap& map, const std::string& path);

}  // namespace ovccl
