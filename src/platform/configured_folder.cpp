#include "platform/configured_folder.h"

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

}  // namespace platform
