#include "agent/browse/directory_service_state.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/browse/plugin_top_level.h"
#include "agent/config/pelmar_exception.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "plugins/i18n_plugin_exception.h"
#include "plugins/plugin_interface.h"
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
    // What went wrong, as one error for the log.
    std::unique_ptr<VI18NError> gathered;
    try {
      const bool browsed = browsePluginTopLevel(
          info, "SS", kSystemStatePluginCode, "", [&](const Plugins::BrowseItem& item) {
            for (const Plugins::BrowseName& name : item.names) {
              if (name.kind == 0 && name.text == kDirectoryServiceName) found = true;
            }
            return !found;
          });
      if (!browsed) throw std::runtime_error("the system-state plug-in is not available");
    } catch (VError* error) {
      gathered = std::make_unique<VI18NError>(error);
      delete error;
    } catch (const VError& error) {
      gathered = std::make_unique<VI18NError>(&error);
    } catch (const Plugins::I18NPluginException& error) {
      gathered = std::make_unique<VI18NError>(&error.GetMessage());
    } catch (const Plugins::PluginException& error) {
      gathered =
          std::make_unique<VI18NError>(facility::kVadi, msg::kDirectoryServiceQueryFailed,
                                       csl::kSeverityError, VI18NError::Parameter(error.what()));
    } catch (...) {
      gathered = std::make_unique<VI18NError>(facility::kVadi, msg::kSystemStateQueryFailed,
                                              csl::kSeverityError);
    }
    if (gathered) {
      gathered->Log(nullptr, std::string());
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
