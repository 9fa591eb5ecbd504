#pragma once
// csl::QFSDisabler: the process-wide list of path patterns whose files never
// take the unchanged-streams shortcut of a backup read (by default the
// databases, logs, registry hives and event logs inside a volume snapshot).
// Patterns are case-insensitive ECMAScript regular expressions matched
// against the whole path. Filled once by the back end's first file and only
// read afterwards: no lock.
#include <string>

namespace csl {

class QFSDisabler {
 public:
  // The built-in pattern (147 characters).
  static const char* const kDefaultPattern;
  static constexpr const char* kSettingName = "QFSDisablePattern";

  // clear, then the setting's pattern, or the built-in one when there is no
  // setting or it does not compile.
  static void init();
  // The same with the setting's answer given: result -1 or an empty text
  // means no setting.
  static void initWithSetting(int result, const std::string& pattern);
  // False (nothing added) when the pattern does not compile.
  static bool add(const std::string& pattern);
  static bool contains(const std::string& path);
  static void clear();
  static size_t size();
};

}  // namespace csl
