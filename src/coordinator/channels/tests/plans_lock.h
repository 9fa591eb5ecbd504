#pragma once
// Whether another thread holds the plans' section lock: a delete of a plan
// takes it, so a read of a plan file made while it is held never meets a
// delete of that file.

#include <mutex>
#include <string>
#include <thread>

#include "coordinator/core/backup_plan_inventory.h"

namespace agent::coordinator::section_lock {
std::mutex* mutexOf(const std::string& section);
}  // namespace agent::coordinator::section_lock

namespace plans_lock {

// Asked from the thread that may hold the lock: another thread tries it.
inline bool Held() {
  std::mutex* lock =
      agent::coordinator::section_lock::mutexOf(agent::coordinator::kBackupPlansLock);
  bool held = false;
  std::thread([&] {
    if (lock->try_lock())
      lock->unlock();
    else
      held = true;
  }).join();
  return held;
}

}  // namespace plans_lock
