#pragma once

#include <string>

namespace agent {

// Texts of backslash-separated paths. None of them fails.

// The text after the last '\', or the whole text when there is none.
std::string pathFilePart(const std::string& path);
// The text before the last '\', or "" when there is none.
std::string pathFolderPart(const std::string& path);
// folder + '\' + name, or only the name when the folder is empty.
std::string pathJoin(const std::string& folder, const std::string& name);

}  // namespace agent
