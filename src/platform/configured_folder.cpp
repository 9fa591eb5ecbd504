#include "platform/configured_folder.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

void ConfiguredFolder::Set(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_folder = folder;
}

std::string ConfiguredFolder::Get() const {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_folder.empty()) return m_folder;
  }
  const char* env = std::getenv(m_environmentName);
  if (env != nullptr && *env != '\0') return env;
  return m_fallback();
}

std::string ExecutableFolder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
