#include "agent/config/job_source_updates.h"

#include <atomic>

namespace vorm {
namespace {

std::atomic<JobSourceUpdater> installed{nullptr};

}  // namespace

void installJobSourceUpdater(JobSourceUpdater updater) { installed.store(updater); }

void updateJobSource(int32_t jobType, agentdata__JobSource& source) {
  if (const JobSourceUpdater updater = installed.load()) updater(jobType, source);
}

}  // namespace vorm
