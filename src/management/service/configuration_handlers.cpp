// The console's edits of the agent's configuration: "pelmar.cfg", the agent
// settings in "Global.wyvc", the schedules in "Schedule.cfg", and the list of
// open-file managers. Saves are guarded by the signature the console loaded;
// the check and the write hold the file's lock, so of two saves with one
// signature exactly one succeeds.

#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/name_validation.h"
#include "disk/file_lock_mgr.h"
#include "disk/outside_file_lock_mgrs.h"
#include "jobsupport/process_index.h"
#include "management/schema/management_service.h"
#include "management/service/config_changes.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "soappelmar_managementService.h"

namespace {

// The kind the schedule store is given for console requests.
constexpr int kConsoleScheduleKind = 23;

// Feature bits of an open-file manager and their FileLockManagerFeature
// codes, in the order the names are answered.
struct FeatureBit {
  int bit;
  int32_t code;
};
constexpr FeatureBit kFeatureBits[] = {{2, 1}, {4, 2}, {8, 3}, {16, 4}};

// A schedule identifier names a job file: one plain name, nothing else.
void CheckScheduleIdentifier(const std::string& identifier) {
  if (!csl::isPlainName(identifier))
    throw vorm::PelmarException(-vorm::Status::BAD_PARAMETER_VALUE, std::string("identifier"));
}

void AppendManager(struct soap* context, VFileLockMgr& manager,
                   std::vector<agentdata__FileLockManager>& managers) {
  agentdata__FileLockManager entry;
  entry.soap_default(context);
  entry.name = manager.getTypeName();
  entry.description = manager.getVendorName();
  entry.version = manager.getVersion();
  const int features = manager.getFeatures();
  for (const FeatureBit& feature : kFeatureBits)
    if ((features & feature.bit) != 0) entry.featureCodes.push_back(feature.code);
  managers.push_back(entry);
}

}  // namespace

int pelmar_managementService::loadPelmarConfiguration(
    vorm__loadPelmarConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadPelmarConfiguration");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.config.agentInfo = &agent.Info();
    // A file that cannot be loaded is named in the answer.
    const std::string file = response.config.configFilePath(&agent.Info(), std::string());
    try {
      // Without the identity: the private and authentication keys stay home.
      response.result.status = response.config.load(response.signature, false, std::string());
    } catch (vorm::PelmarException& exception) {
      if (exception.code == -vorm::Status::CANNOT_LOAD_AGENT_CONFIGURATION &&
          exception.args.empty())
        exception.args = {file};
      throw;
    }
    if (response.result.status == -vorm::Status::CANNOT_LOAD_AGENT_CONFIGURATION)
      response.result.messageParams = {file};
  });
}

int pelmar_managementService::savePelmarConfiguration(
    const agentdata__PelmarConfiguration& agentConfig, const std::string& signature,
    vorm__savePelmarConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("savePelmarConfiguration");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.signature.clear();
    // The file is written through a context of its own: the service's is
    // serving this request and would frame the document as an HTTP message.
    pelmar_managementService files;
    vorm::SetupManagementContext(&files);
    // The request stays as it came; the save works on a copy of its own.
    agentdata__PelmarConfiguration configuration;
    configuration.soap_default(&files);
    configuration.copyFrom(agentConfig, true);
    configuration.agentInfo = &agent.Info();
    const std::string path = configuration.configFilePath(configuration.agentInfo, std::string());
    std::string written;
    {
      std::unique_lock<std::mutex> lock = vorm::LockConfigFile(path);
      std::string given = signature;
      response.result.status = configuration.save(given, false, std::string());
      if (response.result.status != 0) return;
      // The save leaves its caller's signature empty; the console needs the
      // one of the text now stored, read while no other save can write.
      agentdata__PelmarConfiguration stored;
      stored.soap_default(&files);
      stored.agentInfo = configuration.agentInfo;
      stored.load(written, false, std::string());
    }
    response.signature = written;
    vorm::AnnounceConfigurationChange(csl::kGlobalConfigUpdated);
  });
}

int pelmar_managementService::loadAgentConfiguration(
    vorm__loadAgentConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadAgentConfiguration");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.agentConfig.agentInfo = &agent.Info();
    response.result.status = response.agentConfig.load();
  });
}

int pelmar_managementService::saveAgentConfiguration(
    const agentdata__AgentConfiguration& agentConfig,
    vorm__saveAgentConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("saveAgentConfiguration");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.signature.clear();
    agentdata__AgentConfiguration configuration(agentConfig);
    configuration.agentInfo = &agent.Info();
    {
      std::unique_lock<std::mutex> lock =
          vorm::LockConfigFile(configuration.agentInfo->getGlobalConfigPath());
      response.result.status = configuration.save();
    }
    if (response.result.status != 0) return;
    response.signature = configuration.getSignature();
    vorm::AnnounceConfigurationChange(csl::kGlobalConfigUpdated);
  });
}

int pelmar_managementService::getFileLockManagers(vorm__getFileLockManagersResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getFileLockManagers");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent&) {
    response.soap_default(this);
    response.result.status = 0;
    {
      VFileLockMgrOTM otm;
      if (otm.isAvailable()) AppendManager(this, otm, response.managers);
    }
    {
      VFileLockMgrOFM ofm;
      if (ofm.isAvailable()) AppendManager(this, ofm, response.managers);
    }
    VFileLockMgrVSS vss;
    AppendManager(this, vss, response.managers);
  });
}

int pelmar_managementService::loadScheduleConfiguration(
    const std::string& identifier, vorm__loadScheduleConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadScheduleConfiguration");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = -1;
    CheckScheduleIdentifier(identifier);
    agentdata__ScheduleEntryList list;
    list.soap_default(this);
    list.setAgentInfo(&agent.Info());
    response.result.status = list.load(identifier, kConsoleScheduleKind);
    if (response.result.status != 0) return;
    response.entries = list.entries;
    response.signature = list.getSignature();
  });
}

int pelmar_managementService::saveScheduleConfiguration(
    const std::string& identifier, std::vector<agentdata__ScheduleEntry> scheduleEntries,
    const std::string& signature, vorm__saveScheduleConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("saveScheduleConfiguration");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    CheckScheduleIdentifier(identifier);
    vorm::AgentInfo& info = agent.Info();
    agentdata__ScheduleEntryList list;
    list.soap_default(this);
    list.setAgentInfo(&info);
    std::unique_lock<std::mutex> lock = vorm::LockConfigFile(info.getScheduleConfigPath());
    list.load(identifier, kConsoleScheduleKind);
    // An identifier without entries takes the empty signature, and also the
    // one its load answered (the digest of the empty selection).
    const bool matches =
        signature == list.getSignature() || (list.entries.empty() && signature.empty());
    if (!matches) throw vorm::PelmarException(-vorm::Status::SIGNATURE_MISMATCH);
    list.entries = std::move(scheduleEntries);
    response.result.status = list.save(identifier, kConsoleScheduleKind);
    lock.unlock();
    if (response.result.status != 0) return;
    response.signature = list.getSignature();
    vorm::AnnounceConfigurationChange(csl::kScheduleUpdated);
  });
}

int pelmar_managementService::removeScheduleEntries(const std::string& identifier,
                                                    vorm__removeScheduleEntriesResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("removeScheduleEntries");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    CheckScheduleIdentifier(identifier);
    vorm::AgentInfo& info = agent.Info();
    agentdata__ScheduleEntryList list;
    list.soap_default(this);
    list.setAgentInfo(&info);
    // No signature, but the other identifiers' lines are rewritten too.
    std::unique_lock<std::mutex> lock = vorm::LockConfigFile(info.getScheduleConfigPath());
    response.result.status = list.save(identifier, kConsoleScheduleKind);
  });
}
