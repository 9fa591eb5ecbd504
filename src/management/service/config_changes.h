#pragma once

// Console edits of a configuration file check a signature and then write:
// two requests that present the same signature must not both pass the check
// before either writes. One mutex per file, process-wide, held around the
// check and the write.

#include <mutex>
#include <string>

namespace csl {
class ProcessManager;
}

namespace vorm {

// The lock of the file at `path` (relative paths count from the current
// folder); the same file always gives the same mutex. Thread-safe.
std::unique_lock<std::mutex> LockConfigFile(const std::string& path);

// The shared process index (scheduler flag, activity events), opened on
// first use when the host has not opened it yet. Raises as it does.
csl::ProcessManager& SharedProcessIndex();

// Records an activity event without name or instance in the shared process
// index. A configuration change is already stored when this runs, so a
// failure to record it does not turn the answer into a failure.
void AnnounceConfigurationChange(unsigned eventCode);

}  // namespace vorm
