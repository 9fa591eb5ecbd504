#pragma once
// The constant table of task-data keys: every setting a task-data file can
// hold, by number, with its name pattern, type, file kinds and the format
// versions that know it. Constant and shared by all threads.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Flag bits of a row: the low 16 bits are kinds of file.
inline constexpr uint32_t kTaskKindJob = 0x1;        // job and global files
inline constexpr uint32_t kTaskKindInventory = 0x2;  // hardware and software
inline constexpr uint32_t kTaskKindPrinter = 0x4;    // printer, stock, format
inline constexpr uint32_t kTaskKindAll = 0xFFFF;
inline constexpr uint32_t kTaskKeyCredential = 0x10000;
inline constexpr uint32_t kTaskKeyOptionalCredential = 0x20000;
inline constexpr uint32_t kTaskKeyCarriedOver = 0x40000;

// Keys the code refers to by name.
inline constexpr int kTaskKeyType = 11;
inline constexpr int kTaskKeyBuildVersion = 12;
inline constexpr int kTaskKeyWyvCVersion = 13;
inline constexpr int kTaskKeyPlugins = 14;
inline constexpr int kTaskKeyEncPassword = 104;
inline constexpr int kTaskKeyBackupEncType = 1009;
inline constexpr int kTaskKeyVolumeMountMap = 2510;
inline constexpr int kTaskKeyServerFirst = 10000;
inline constexpr int kTaskKeyServerLast = 10350;
inline constexpr int kTaskKeyOracleHome = 12150;
inline constexpr int kTaskKeyPluginPathFirst = 13200;
inline constexpr int kTaskKeyPluginPathLast = 13209;

// Format versions: a new file, and the first one this system cannot read.
inline constexpr int kTaskDataFormatVersion = 860;
inline constexpr int kTaskDataFirstUnknownVersion = 861;
// The version a file without "WyvCVersion" is read as.
inline constexpr int kTaskDataOldestVersion = 101;

struct TaskKeyDefinition {
  int32_t key = 0;  // first key of a family; 0 ends the table
  uint32_t flags = 0;
  int32_t minVersion = 0;
  int32_t maxVersion = 0;
  const char* name = "";         // pattern: "%" runs stand for the index
  const char* displayName = "";  // shown to people; may be empty
  const char* type = "";         // "#S", "#P", "#R", "#N", "#I", "#B", "#H" or "/a/b/c"

  // Valid for a task-data object of that version and kind mask.
  bool validFor(int version, int kindMask) const {
    return (flags & static_cast<uint32_t>(kindMask)) != 0 && version >= minVersion &&
           version <= maxVersion;
  }
};

// The rows, the terminating row (key 0) included.
std::span<const TaskKeyDefinition> taskKeyTable();

// A key number rounded to the first key of its family: down to a multiple
// of 10 from 10000, of 100 from 20000, of 1000 from 30000.
int roundTaskKeyNumber(int key);

// The first row of the rounded number, whatever its version and kind.
bool findTaskKeyDefinition(int key, TaskKeyDefinition& row);
// The first row of the number (rounded or exact) valid for the version and
// kind mask; null when there is none.
const TaskKeyDefinition* findValidTaskKeyDefinition(int key, int version, int kindMask,
                                                    bool rounded);

// The key's name ("Server3.Name" for 10013); false, name unchanged, when no
// valid row covers the number.
bool formatTaskKeyName(int key, std::string& name, int version, int kindMask);
// The key of a name, matched without regard to case; the name ends at its
// first blank or tab. False, key unchanged, when no valid row matches.
bool lookupTaskKeyByName(const std::string& name, int& key, int version, int kindMask);
// Whether the name fits the pattern; the digits under the "%" run give the
// index (0 without a run).
bool matchTaskKeyName(const std::string& name, const char* pattern, int& index);

// 1 with the choices of the key's choice list in the table's spelling; 0
// when the key has no valid row with exactly that number or is no choice list.
int getTaskKeyChoices(int key, std::vector<std::string>& choices, int version, int kindMask);
// 1 with the name of the choice at the index; 0 (name empty) otherwise.
int getTaskKeyChoiceName(int key, int index, std::string& name, int version, int kindMask);
