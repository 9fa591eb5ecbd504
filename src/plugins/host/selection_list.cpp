#include "plugins/host/selection_list.h"

#include <string_view>

#include "csl/file_name_match.h"
#include "csl/v_file_name.h"
#include "platform/ascii_case.h"

namespace {

// A Windows path as its root ("C:", "\\server\share" or empty) and its
// elements.
struct SplitPath {
  std::string root;
  std::vector<std::string> elements;
};

SplitPath Split(const std::string& path) {
  std::string text = path;
  if (platform::StartsWithIgnoringCase(text, "\\\\?\\UNC\\"))
    text = "\\\\" + text.substr(8);
  else if (text.starts_with("\\\\?\\"))
    text = text.substr(4);
  SplitPath split;
  size_t start = 0;
  if (text.starts_with("\\\\")) {
    const size_t server = text.find('\\', 2);
    const size_t share = server == std::string::npos ? server : text.find('\\', server + 1);
    split.root = text.substr(0, share);
    start = share == std::string::npos ? text.size() : share + 1;
  } else if (text.size() >= 2 && text[1] == ':') {
    split.root = text.substr(0, 2);
    start = text.size() > 2 && text[2] == '\\' ? 3 : 2;
  }
  while (start < text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) split.elements.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return split;
}

bool ElementMatches(const std::string& pattern, const std::string& element) {
  return csl::matchWildcard(element.c_str(), pattern.c_str(), true);
}

// Whether the pattern's directory elements [p, end) can still lead to or
// below the directory's elements [d, end).
bool Reaches(const std::vector<std::string>& pattern, size_t p,
             const std::vector<std::string>& directory, size_t d) {
  if (d == directory.size()) return true;
  if (p == pattern.size()) return false;
  if (pattern[p] == ".")
    return Reaches(pattern, p + 1, directory, d) || Reaches(pattern, p, directory, d + 1);
  return ElementMatches(pattern[p], directory[d]) && Reaches(pattern, p + 1, directory, d + 1);
}

bool SameRoot(const std::string& pattern, const std::string& root) {
  return csl::matchWildcard(root.c_str(), pattern.c_str(), true);
}

bool Matches(const std::string& pattern, const std::string& name) {
  VFileName patternName(pattern);
  VFileName candidate(name);
  return candidate.Compare(patternName, 0);
}

}  // namespace

void VSelectionList::AddInclude(const std::string& pattern) { includes_.push_back(pattern); }

void VSelectionList::AddExclude(const std::string& pattern) { excludes_.push_back(pattern); }

bool VSelectionList::IsSelected(const std::string& fileName) const {
  bool included = false;
  for (const std::string& pattern : includes_) {
    if (Matches(pattern, fileName)) {
      included = true;
      break;
    }
  }
  if (!included) return false;
  for (const std::string& pattern : excludes_)
    if (Matches(pattern, fileName)) return false;
  return true;
}

bool VSelectionList::directoryTraverseNeeded(const std::string& directory,
                                             const std::string& /*mappingContext*/) const {
  const SplitPath target = Split(directory);
  for (const std::string& pattern : excludes_) {
    SplitPath excluded = Split(pattern);
    if (excluded.elements.size() < 2 || !SameRoot(excluded.root, target.root)) continue;
    const std::string file = excluded.elements.back();
    excluded.elements.pop_back();
    if (excluded.elements.back() != "." || (file != "*" && file != "*.*")) continue;
    excluded.elements.pop_back();
    // The directory lies at or below the excluded tree's top.
    if (excluded.elements.size() > target.elements.size()) continue;
    bool below = true;
    for (size_t i = 0; i < excluded.elements.size() && below; ++i)
      below = ElementMatches(excluded.elements[i], target.elements[i]);
    if (below) return false;
  }
  for (const std::string& pattern : includes_) {
    SplitPath included = Split(pattern);
    if (!SameRoot(included.root, target.root) || included.elements.empty()) continue;
    included.elements.pop_back();  // the file pattern
    if (Reaches(included.elements, 0, target.elements, 0)) return true;
  }
  return false;
}
