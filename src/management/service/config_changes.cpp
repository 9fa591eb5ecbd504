#include "management/service/config_changes.h"

#include <filesystem>
#include <map>
#include <memory>

#include "csl/v_error.h"
#include "jobsupport/process_index.h"

namespace vorm {

std::unique_lock<std::mutex> LockConfigFile(const std::string& path) {
  static std::mutex registryLock;
  // Never shrinks: one entry per configuration file the agent has.
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  const std::string key = error ? path : absolute.lexically_normal().string();
  std::mutex* lock = nullptr;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    std::unique_ptr<std::mutex>& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  return std::unique_lock<std::mutex>(*lock);
}

csl::ProcessManager& SharedProcessIndex() {
  csl::ProcessManager& index = csl::ProcessManager::instance();
  if (!index.isInitialized()) index.initialize();
  return index;
}

void AnnounceConfigurationChange(unsigned eventCode) {
  try {
    SharedProcessIndex().setActivityEvent(eventCode, "", "");
  } catch (...) {
    // The index is the agent's; without it no one polls for the event.
    csl::deleteThrownErrorPointer();
  }
}

}  // namespace vorm
