#include "disk/path_disabler.h"

#include <boost/xpressive/xpressive_dynamic.hpp>
#include <utility>
#include <vector>

#include "csl/agent_registry.h"
#include "csl/ov_trace.h"

namespace csl {
namespace {

namespace xp = boost::xpressive;

struct Entry {
  xp::sregex expression;
  std::string text;
};

std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

const char* const QFSDisabler::kDefaultPattern =
    "^\\\\{2}\\?\\\\GLOBALROOT\\\\(?:.*edb.*\\.(log|chk)|.*catroot2.*|.*\\\\system32\\\\config\\\\."
    "*|.*\\\\ServiceProfiles\\\\.*|.*.evtx|.*\\.(?:[ems]db|dit|[mnl]df|que))$";

void QFSDisabler::init() {
  std::string pattern;
  const int result = GetAgentDirectory(kSettingName, pattern, kDefaultPattern);
  initWithSetting(result, pattern);
}

void QFSDisabler::initWithSetting(int result, const std::string& pattern) {
  clear();
  if (result == -1 || pattern.empty()) {
    if (TraceCategory::FILE) {
      OVTrace trace(1);
      trace.Begin(__FILE__, "csl::QFSDisabler::init", __LINE__) << "QFS_DISABLER_PATTERN_KEY"
                                                                << "[" << kSettingName << "]"
                                                                << " registry key not found";
    }
    add(kDefaultPattern);
    return;
  }
  if (!add(pattern)) add(kDefaultPattern);
}

bool QFSDisabler::add(const std::string& pattern) {
  try {
    Entries().push_back(Entry{
        xp::sregex::compile(pattern, xp::regex_constants::ECMAScript | xp::regex_constants::icase),
        pattern});
    return true;
  } catch (const xp::regex_error&) {
    return false;
  }
}

bool QFSDisabler::contains(const std::string& path) {
  for (const Entry& entry : Entries())
    if (entry.expression.regex_id() != nullptr && xp::regex_match(path, entry.expression))
      return true;
  return false;
}

void QFSDisabler::clear() { Entries().clear(); }

size_t QFSDisabler::size() { return Entries().size(); }

}  // namespace csl
