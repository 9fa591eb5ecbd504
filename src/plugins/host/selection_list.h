#pragma once
// The include and exclude lists of a backup's selections. Patterns and
// names are Windows file names (VFileName, name space 8): wildcards in any
// element, the marker "\.\" for any number of directory levels, case
// folded. A name is selected when an include pattern matches it and no
// exclude pattern does. Not thread-safe: one thread at a time.
#include <string>
#include <vector>

class VSelectionList {
 public:
  void AddInclude(const std::string& pattern);
  void AddExclude(const std::string& pattern);
  bool empty() const { return includes_.empty(); }

  // Whether a file or directory name is selected.
  bool IsSelected(const std::string& fileName) const;
  // Whether a scan must enter the directory to reach selected names: an
  // include pattern reaches into or below it, and no exclude pattern drops
  // it with everything below ("X\.\*"). The mapping context names the path
  // map of a snapshot; paths are mapped before they get here, so it is not
  // read.
  bool directoryTraverseNeeded(const std::string& directory,
                               const std::string& mappingContext) const;

 private:
  std::vector<std::string> includes_;
  std::vector<std::string> excludes_;
};
