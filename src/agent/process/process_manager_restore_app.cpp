#include <strings.h>

#include <algorithm>
#include <memory>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/log_service.h"
#include "agent/process/process_manager.h"
#include "agent/process/process_manager_internal.h"
#include "csl/agent_utils.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/enumerations/job_enumerations.h"
#include "ovccl/path_utils.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"
#include "soapH.h"
#include "vault/session/ss_client.h"

namespace vorm {

using namespace process_manager;

namespace process_manager_restore_app {

// Task-data key "VolumeImageRestore.WyvMountPid": the mount run's pid.
constexpr int kMountPidKey = 1654;
// The data-source parameter that names application data to restore.
constexpr const char* kRestoreAppDataParameter = "VolumeImage_RestoreAppData";

std::vector<std::string> restoreAppDataValues(const agentdata__JobSource& source) {
  std::vector<std::string> values;
  for (const agentdata__Pair& pair : source.parameters)
    if (strcasecmp(pair.field.c_str(), kRestoreAppDataParameter) == 0) values.push_back(pair.value);
  return values;
}

void replaceIncludes(agentdata__JobSource& source, const std::vector<std::string>& values) {
  source.include.clear();
  source.addIncludes(values);
}

// The configuration folder followed by the name, as the engine's file
// names are formed.
std::string inConfigurationFolder(const AgentInfo& info, const std::string& name) {
  return ovccl::addTrailingSeparator(info.getConfigDirectory(), ovccl::kHostPathSeparator) + name;
}

// Stores the resolved names under "Mount.VolumeMountMap" in the file.
void storeMountMap(const std::string& path, const std::map<std::string, std::string>& map) {
  VTaskData data(path);
  if (data.LoadFromFile(path) != 1) return;
  data.SetStringMap(map);
  data.SaveToFile(path);
}

// Gives a plug-in object back to its factory however the call ends.
struct RestoreApplicationLease {
  Plugins::IPluginFactory* factory;
  Plugins::IRestoreApplication* application;
  ~RestoreApplicationLease() {
    if (application != nullptr) factory->releaseRestoreApplication(application);
  }
};

}  // namespace process_manager_restore_app

using namespace process_manager_restore_app;

uint32_t ProcessManager::StartRestoreAppJob(const std::string& jobId, const std::string& operation,
                                            const vorm__JobStartParameters& parameters,
                                            const std::string& extraCommandLine) {
  static const char* const kFunction = "vorm::ProcessManager::StartRestoreAppJob";
  const vorm__JobStartParameters copy = parameters;
  const int code = JobOperation::from_str(operation);
  std::string restoreAppFile;
  if (code == kRestoreApp) restoreAppFile = prepareRestoreAppParameters(jobId, operation, copy);

  std::vector<int> codes;
  sourcePluginCodes(copy, codes);
  if (codes.empty() || std::any_of(codes.begin(), codes.end(),
                                   [](int plugin) { return plugin != kVolumeImagePlugin; })) {
    process_manager::raiseStatus(Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
  }

  const std::string mountFile = prepareMountParameters(jobId, operation, copy);
  const uint32_t mountProcessId =
      SpawnProcessHelper(jobId, "MOUNT", parameters, mountFile, extraCommandLine, "", "");
  if (code == kRestoreAppMountOnly) return mountProcessId;

  const std::string path = inConfigurationFolder(*info_, restoreAppFile);
  VTaskData data(path);
  if (data.LoadFromFile(path) == 1) {
    data.SetValue(kMountPidKey, std::to_string(mountProcessId));
    data.SaveToFile(path);
  }
  return SpawnProcessHelper(jobId, "RESTORE_APP", parameters, restoreAppFile, extraCommandLine, "",
                            "");
}

void ProcessManager::resolveRestoreAppData(const std::string& jobId,
                                           const vorm__JobStartParameters& parameters,
                                           std::map<std::string, std::string>& map) {
  if (parameters.restore.empty() || parameters.restore[0].dataSources.empty()) return;
  const agentdata__RestoreOptions& option = parameters.restore[0];
  const agentdata__JobSource& source = option.dataSources[0];
  const int pluginCode = string2code(source.dataSource);
  IPlugins& host = IPlugins::instance();
  host.loadPlugin(pluginCode);
  const std::shared_ptr<const Plugins::PluginInfo> plugin = host.getPluginInfo(pluginCode);
  if (!plugin || plugin->factory == nullptr) return;

  // The plug-in holds the request while the lease lives: one record per call
  // keeps concurrent calls apart, and it outlives the lease.
  req request;
  RestoreApplicationLease lease{plugin->factory, plugin->factory->newRestoreApplication()};
  if (lease.application == nullptr) return;
  lease.application->setLogService(0, std::make_shared<LogServiceImpl>(pluginCode), 0);
  request.configDirectory = info_->getConfigDirectory();
  request.setJobName(jobNameFromPath(jobId));
  request.safesetId = static_cast<int32_t>(option.safesetId);
  lease.application->setRequest(&request);
  try {
    lease.application->resolve(restoreAppDataValues(source), map);
  } catch (...) {
    // What the plug-in resolved before it failed is used as it stands.
    VI18NError error = caughtAsI18NError("vorm::ProcessManager::resolveRestoreAppData");
    error.Log(nullptr, "W");
  }
}

std::string ProcessManager::prepareMountParameters(const std::string& jobId,
                                                   const std::string& operation,
                                                   const vorm__JobStartParameters& parameters) {
  vorm__JobStartParameters copy = parameters;
  std::map<std::string, std::string> map;
  resolveRestoreAppData(jobId, copy, map);
  std::vector<std::string> values;
  for (const auto& [name, value] : map) values.push_back(value);
  for (agentdata__RestoreOptions& option : copy.restore) {
    for (agentdata__JobSource& source : option.dataSources) {
      if (string2code(source.dataSource) != kVolumeImagePlugin) continue;
      replaceIncludes(source, values);
      break;
    }
  }
  std::string fileName;
  SaveJobParametersHelper(jobId, operation, copy, fileName);
  fileName = RenameRestoreAppVprFile("MOUNT", fileName);
  storeMountMap(inConfigurationFolder(*info_, fileName), map);
  return fileName;
}

std::string ProcessManager::prepareRestoreAppParameters(
    const std::string& jobId, const std::string& operation,
    const vorm__JobStartParameters& parameters) {
  vorm__JobStartParameters copy = parameters;
  if (!copy.restore.empty() && !copy.restore[0].dataSources.empty()) {
    agentdata__JobSource& source = copy.restore[0].dataSources[0];
    replaceIncludes(source, restoreAppDataValues(source));
  }
  std::map<std::string, std::string> map;
  resolveRestoreAppData(jobId, copy, map);
  std::string fileName;
  SaveJobParametersHelper(jobId, operation, copy, fileName);
  fileName = RenameRestoreAppVprFile("RESTORE_APP", fileName);
  storeMountMap(inConfigurationFolder(*info_, fileName), map);
  return fileName;
}

std::string ProcessManager::RenameRestoreAppVprFile(const std::string& suffix,
                                                    const std::string& fileName) {
  static const char* const kFunction = "vorm::ProcessManager::RenameRestoreAppVprFile";
  // The base name is what precedes the extension of the last element.
  const size_t slash = fileName.find_last_of("/\\");
  const size_t elementStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || dot < elementStart) dot = fileName.size();
  const std::string renamed = fileName.substr(0, dot) + "_" + suffix + fileName.substr(dot);

  const std::string oldPath = inConfigurationFolder(*info_, fileName);
  const std::string newPath = inConfigurationFolder(*info_, renamed);
  if (csl::replaceFile(newPath.c_str(), oldPath.c_str()) != 1) {
    I18NMessage::LogMessage(msg::kFileMoveFailed, "LOGS", 4, oldPath);
    process_manager::raiseStatus(Status::CANNOT_SAVE_RESTORE_OPTIONS, kFunction, __LINE__);
  }
  return renamed;
}

}  // namespace vorm
