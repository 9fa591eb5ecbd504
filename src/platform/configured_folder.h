#pragma once

#include <mutex>
#include <string>

namespace platform {

// A folder setting: the value set at run time, else an environment
// variable, else a default. Thread-safe.
class ConfiguredFolder {
 public:
  using Fallback = std::string (*)();
  ConfiguredFolder(const char* environmentName, Fallback fallback)
      : m_environmentName(environmentName), m_fallback(fallback) {}

  // An empty folder returns to the environment and the default.
  void Set(const std::string& folder);
  std::string Get() const;

 private:
  const char* m_environmentName;
  Fallback m_fallback;
  mutable std::mutex m_mutex;
  std::string m_folder;
};

// The folder of the running executable ("." when it cannot be read).
std::string ExecutableFolder();

}  // namespace platform
