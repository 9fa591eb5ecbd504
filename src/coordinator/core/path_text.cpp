#include "coordinator/core/path_text.h"

namespace agent {

std::string pathFilePart(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathFolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string pathJoin(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + '\\' + name;
}

}  // namespace agent
