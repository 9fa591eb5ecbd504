#include "agent/browse/directory_service_state.h"

#include <algorithm>
#include <string>
#include <vector>

#include "agent/browse/plugin_top_level.h"
#include "agent/config/pelmar_exception.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "system/helpers/system_state.h"
#include "system/helpers/win_version.h"

namespace vorm {
namespace {

constexpr int32_t kDirectoryService = 1;
constexpr int32_t kNotExamined = 5;
constexpr int32_t kSystemStatePluginCode = 10;
constexpr char kDirectoryServiceName[] = "AD";

}  // namespace

int32_t getActiveDirectoryState(const AgentInfo& info, int32_t component) {
  if (component != kDirectoryService) return kNotExamined;
  if (getOSVersionCode() > 6) {
    bool found = false;
    try {
      const bool browsed = browsePluginTopLevel(
          info, "SS", kSystemStatePluginCode, "", [&](const Plugins::BrowseItem& item) {
            for (const Plugins::BrowseName& name : item.names) {
              if (name.kind == 0 && name.text == kDirectoryServiceName) found = true;
            }
            return !found;
          });
      if (!browsed) throw std::runtime_error("the system-state plug-in is not available");
    } catch (const std::exception& error) {
      I18NMessage::LogMessage(msg::kUnexpectedError, GetFacilityName(facility::kVadi),
                              csl::kSeverityError, I18NMessage::Parameter(error.what()));
      throw PelmarException(-Status::CANNOT_QUERY_SYSTEM_STATE_OPTIONS);
    } catch (...) {
      // A configuration that does not load, or what the plug-in raised.
      I18NMessage::LogMessage(msg::kUnexpectedError, GetFacilityName(facility::kVadi),
                              csl::kSeverityError,
                              I18NMessage::Parameter("vorm::getActiveDirectoryState"));
      throw PelmarException(-Status::CANNOT_QUERY_SYSTEM_STATE_OPTIONS);
    }
    return found ? 1 : 0;
  }
  std::vector<std::string> names;
  if (!VSystemState::instance().Initialize(1, "", &names))
    throw PelmarException(-Status::CANNOT_QUERY_SYSTEM_STATE_OPTIONS);
  // The components report no online state of their own here.
  return std::find(names.begin(), names.end(), kDirectoryServiceName) != names.end() ? 3 : 0;
}

}  // namespace vorm
