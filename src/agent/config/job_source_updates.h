#pragma once

// The step of job loading that lets a job's plug-in refresh a freshly loaded
// source (the volume-image plug-in puts the volumes' display names into its
// selections). The plug-in helpers live above the job definitions, so the
// agent installs them here; without them a source stays as its file gives it.

#include <cstdint>

class agentdata__JobSource;

namespace vorm {

using JobSourceUpdater = void (*)(int32_t jobType, agentdata__JobSource& source);

// Null uninstalls. Installed once at start, before jobs are loaded.
void installJobSourceUpdater(JobSourceUpdater updater);
void updateJobSource(int32_t jobType, agentdata__JobSource& source);

}  // namespace vorm
