#pragma once
// One process-wide lock per configuration section name (letter case
// ignored). Every read-change-write of a section takes it, whichever object
// does the work, so two writers never lose each other's change.

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace agent::coordinator {

class SectionLock {
 public:
  // Takes the locks of the named sections; several names are always taken
  // in the same order, so two holders of overlapping sets cannot deadlock.
  // Not reentrant: a thread must not take a section it already holds.
  explicit SectionLock(const std::string& section);
  explicit SectionLock(std::initializer_list<std::string> sections);
  ~SectionLock();

  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  std::vector<std::mutex*> held_;
};

}  // namespace agent::coordinator
