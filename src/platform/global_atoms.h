#pragma once
// Where the kernel32 stand-in keeps global atoms. An atom must outlive the
// processes that add it and vanish when the system restarts, which needs a
// folder that the settings of a higher layer name: that layer installs the
// store at start. Without a store the atom exports fail with
// ERROR_CALL_NOT_IMPLEMENTED.

#include <memory>
#include <string>

namespace platform {

class GlobalAtomStore {
 public:
  virtual ~GlobalAtomStore() = default;
  // 0, or the Win32 code of the failure.
  virtual int Add(const std::string& name) = 0;
  // 0 when the atom exists, ERROR_FILE_NOT_FOUND (2) when it does not, and
  // another Win32 code when the store cannot be read.
  virtual int Find(const std::string& name) = 0;
};

// Installs the store (null: none); answers the one it replaces. Thread-safe.
std::shared_ptr<GlobalAtomStore> SetGlobalAtomStore(std::shared_ptr<GlobalAtomStore> store);

}  // namespace platform
