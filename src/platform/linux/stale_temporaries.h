#pragma once
// The sweep that reads its folder on every call: for the platform layer
// only. Everything else uses SweepFolderOnce, so that loading a file does
// not read a whole folder of job files each time.

#include <string>
#include <string_view>

namespace platform::internal {

// Removes the temporaries in the folder whose writer is gone: its process no
// longer runs, or it carries this process's id but predates this process.
// Also the forms of earlier writers: "<name>.ALT.tmp<pid>" by the same rule,
// and the machine key's ".machine.key.XXXXXX" when it predates this process.
// With a target name, only that target's. Returns how many were removed.
int SweepStaleTemporaries(const std::string& folder, std::string_view targetName = {});
// Those of one file, in its folder.
int SweepStaleTemporariesOf(const std::string& target);

}  // namespace platform::internal
