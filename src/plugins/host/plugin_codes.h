#pragma once
// The built-in plug-in table: names by plug-in code and the Windows file
// names of their libraries (written into task data; keep them stable).
#include <string>

inline constexpr int kNoPluginCode = 24;
inline constexpr int kPluginNameCount = 25;

// 25 names by code; 24 is the empty name (no plug-in).
extern const char* const pluginNames[kPluginNameCount];

struct PluginTableRow {
  const char* name;
  const char* libraryFile;
};

// The row of a code; 24 or more (or below 0) give the empty last row.
// Thread-safe.
const PluginTableRow& findPluginInfo(int code);

// The code of a plug-in name compared without regard to case; the exact
// name "ORACLE_8I_SOLARIS" gives 3; an empty or unknown name 24.
int string2code(const std::string& name);
int string2code(const char* name);

// The consumer code of the credentials a plug-in uses: 0 for codes 0 and 1,
// 2 for 3, 8 for 16, else 11.
int credentialConsumerOfPlugin(int pluginCode);
