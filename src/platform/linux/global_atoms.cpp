#include "platform/global_atoms.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/linux/stand_in_modules.h"
#include "platform/service_control.h"

namespace platform {
namespace {

constexpr int kErrorInvalidParameter = 87;

std::mutex storeMutex;
std::shared_ptr<GlobalAtomStore> installedStore;

std::shared_ptr<GlobalAtomStore> currentStore() {
  std::lock_guard<std::mutex> guard(storeMutex);
  return installedStore;
}

// String atoms are numbered from 0xC000; the number only has to be stable
// and not 0, since nothing here turns a number back into its name.
exports::Atom atomNumber(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(LowerAscii(c));
    hash *= 16777619u;
  }
  return static_cast<exports::Atom>(0xC000 | (hash & 0x3FFF));
}

// The store's answer as an atom: its number, or 0 with the last error set.
exports::Atom answer(const char* name, int (GlobalAtomStore::*operation)(const std::string&)) {
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > exports::kMaxAtomName) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const auto store = currentStore();
  if (!store) {
    SetLastError(static_cast<int>(exports::kErrorCallNotImplemented));
    return 0;
  }
  const int error = ((*store).*operation)(name);
  if (error != 0) {
    SetLastError(error);
    return 0;
  }
  return atomNumber(name);
}

}  // namespace

std::shared_ptr<GlobalAtomStore> SetGlobalAtomStore(std::shared_ptr<GlobalAtomStore> store) {
  std::lock_guard<std::mutex> guard(storeMutex);
  std::swap(installedStore, store);
  return store;
}

namespace standin {

exports::Atom GlobalAddAtomA(const char* name) { return answer(name, &GlobalAtomStore::Add); }

exports::Atom GlobalFindAtomA(const char* name) { return answer(name, &GlobalAtomStore::Find); }

}  // namespace standin
}  // namespace platform
