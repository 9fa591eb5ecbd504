#include "coordinator/core/section_lock.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

namespace agent::coordinator {

namespace section_lock {

std::mutex* mutexOf(const std::string& section) {
  static std::mutex tableMutex;
  // Never shrinks: the set of section names is small and fixed.
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::string key = section;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::lock_guard<std::mutex> guard(tableMutex);
  std::unique_ptr<std::mutex>& entry = table[key];
  if (!entry) entry = std::make_unique<std::mutex>();
  return entry.get();
}

}  // namespace section_lock

SectionLock::SectionLock(const std::string& section) : SectionLock({section}) {}

SectionLock::SectionLock(std::initializer_list<std::string> sections) {
  for (const std::string& section : sections) held_.push_back(section_lock::mutexOf(section));
  // Address order is one fixed order for the whole process.
  std::sort(held_.begin(), held_.end(), std::less<std::mutex*>());
  held_.erase(std::unique(held_.begin(), held_.end()), held_.end());
  for (std::mutex* mutex : held_) mutex->lock();
}

SectionLock::~SectionLock() {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->unlock();
}

}  // namespace agent::coordinator
