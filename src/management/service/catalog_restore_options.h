#pragma once

// The restore options file of a catalogue restore (".vpr"): a task-data file
// whose only entry is the restore's password, enciphered under key 104.

#include <string>

namespace vorm {

// Writes the options file at `path` holding `password` (an empty one too).
// The file is replaced whole (mode 0600): a write that fails leaves an
// earlier file as it was. True when the file was written; throws nothing of
// its own.
bool CreateVPRForCatalogRestore(const std::string& path, const std::string& password);

}  // namespace vorm
