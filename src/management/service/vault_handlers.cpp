// The vault slot handlers: the ten slots of "Global.wyvc" and the vault
// connection over them. Each vault call builds its own connection for the
// one request and drops it before answering.

#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/task_data_values.h"
#include "agent/config/vault_settings.h"
#include "agent/process/process_manager.h"
#include "agent/process/vault_connection.h"
#include "formats/task_data.h"
#include "jobsupport/process_index.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "management/service/vault_handler_support.h"
#include "soappelmar_managementService.h"

namespace vorm {

[[noreturn]] void raiseHandlerStatus(int32_t status, const char* function, int line,
                                     const std::vector<std::string>& args) {
  PelmarException source(-status, args);
  PelmarException target(0);
  tracePelmarException(target, __FILE__, function, line, source);
  throw target;
}

bool namesOtherDestination(const agentdata__VaultSettings& request,
                           const agentdata__VaultSettings& stored) {
  // Members the request leaves empty name nothing and keep the stored ones.
  return (!request.networkAddresses.empty() &&
          request.networkAddresses != stored.networkAddresses) ||
         (!request.ports.empty() && request.ports != stored.ports) ||
         (!request.account.empty() && request.account != stored.account);
}

void refuseStoredPasswordElsewhere(const agentdata__VaultSettings& request, int slot,
                                   AgentInfo& info) {
  if (slot < 0 || request.passwordChanged) return;
  agentdata__VaultSettings stored;
  stored.agentInfo = &info;
  stored.loadFromTaskData(slot, false);
  if (namesOtherDestination(request, stored)) {
    raiseHandlerStatus(Status::INVALID_CREDENTIALS, "vorm::refuseStoredPasswordElsewhere",
                       __LINE__);
  }
}

void recordGlobalConfigUpdated(ManagementAgent& agent) {
  constexpr uint32_t kGlobalConfigUpdated = 1;  // ActivityEventType GLOBAL_CONFIG_UPDATED
  // The entry handed back is only a copy; the event stays in the index.
  agent.Processes().openedIndex().setActivityEvent(kGlobalConfigUpdated, "", "");
}

}  // namespace vorm

namespace {

constexpr const char* kBypassSatellite = "BypassSatellite";

void Bind(agentdata__VaultSettings& settings, vorm::ManagementAgent& agent) {
  settings.agentInfo = &agent.Info();
}

// The record of the computer whose registration this agent takes over.
VaultComputerRecord RecordOf(const agentdata__VaultComputer& computer) {
  ComputerInfo filled;
  ComputerInfo::assignFromVaultComputer(filled, computer);
  VaultComputerRecord record;
  record.m_compIdString = filled.m_compIdString;
  record.m_customerLocationId = static_cast<int32_t>(filled.m_customerLocationId);
  record.m_hostName = filled.m_hostName;
  record.m_domain = filled.m_domain;
  record.m_networkAddress = filled.m_networkAddress;
  record.m_osType = filled.m_os;
  record.m_osVersion = filled.m_osVersion;
  return record;
}

// The first slot whose vault GUID is `guid`; -1 when none or when the
// settings file cannot be read.
int SlotOfVaultGuid(const std::string& guid, const vorm::AgentInfo& info) {
  std::unique_ptr<VTaskData> data;
  try {
    data = info.loadGlobalConfiguration();
  } catch (const vorm::PelmarException&) {
    return -1;
  }
  for (int slot = 0; slot < vorm::kVaultSlotCount; ++slot) {
    if (vorm::TaskDataText(*data, vault_slot_keys::kVaultId + slot) == guid) return slot;
  }
  return -1;
}

}  // namespace

int pelmar_managementService::loadVaults(vorm__loadVaultsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadVaults");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    for (int slot = 0; slot < vorm::kVaultSlotCount; ++slot) {
      agentdata__VaultSettings settings;
      settings.soap_default(this);
      Bind(settings, agent);
      if (!vorm::vaultSlotExists(slot, agent.Info())) continue;
      settings.loadFromTaskData(slot, false);
      response.vaultList.push_back(settings);
    }
  });
}

int pelmar_managementService::savrIvavu(const agentdata__VaultSettings& request,
                                        vorm__savrIvavuResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("savrIvavu");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = -1;
    if (request.vaultComputerId.empty()) {
      vorm::raiseHandlerStatus(vorm::Status::VAULT_NOT_FOUND, "pelmar_managementService::savrIvavu",
                               __LINE__);
    }
    agentdata__VaultSettings vault = request;
    Bind(vault, agent);
    vorm::refuseStoredPasswordElsewhere(
        vault, vorm::findVaultSlot(vault.vaultComputerId, agent.Info()), agent.Info());
    response.result.status = vault.saveToTaskData();
    if (response.result.status == 0) {
      response.signature = vault.m_signature;
      vorm::recordGlobalConfigUpdated(agent);
    }
  });
}

int pelmar_managementService::deletrIvavu(const std::string& vaultComputerId,
                                          vorm__deletrIvavuResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("deletrIvavu");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = 0;
    std::vector<agentdata__JobInfo> jobs;
    if (agent.Info().listJobs(vaultComputerId, jobs, this) == 0) {
      for (const agentdata__JobInfo& job : jobs) {
        if (job.vaultComputerId == vaultComputerId) {
          vorm::raiseHandlerStatus(vorm::Status::CANNOT_REMOVE_VAULT_WITH_JOBS,
                                   "pelmar_managementService::deletrIvavu", __LINE__);
        }
      }
    }
    agentdata__VaultSettings vault;
    vault.soap_default(this);
    Bind(vault, agent);
    vault.vaultComputerId = vaultComputerId;
    response.result.status = vault.removeFromTaskData();
  });
}

int pelmar_managementService::creatrIvavu(const agentdata__VaultSettings& request,
                                          vorm__creatrIvavuResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("creatrIvavu");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.result.status = 0;
    agentdata__VaultSettings vault = request;
    Bind(vault, agent);
    // Checked before the vault hears of it: the save would otherwise keep the
    // stored password for the new destination.
    vorm::refuseStoredPasswordElsewhere(
        vault, vorm::findVaultSlot(vault.vaultComputerId, agent.Info()), agent.Info());
    {
      vorm::VaultConnection connection(&agent.Info());
      connection.m_settings = &vault;
      connection.m_bypassSatellite = vorm::getCustomInfoBool(vault.customInfo, kBypassSatellite);
      connection.connect();
      connection.registerComputer();
    }
    response.result.status = vault.saveToTaskData();
    if (response.result.status == 0) {
      response.vaultComputerId = vault.vaultComputerId;
      response.signature = vault.m_signature;
    }
  });
}

int pelmar_managementService::restorrIvavu(const agentdata__VaultSettings& request,
                                           const agentdata__VaultComputer& computer,
                                           vorm__restorrIvavuResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("restorrIvavu");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = 0;
    agentdata__VaultSettings vault = request;
    Bind(vault, agent);
    vorm::VaultConnection connection(&agent.Info());
    connection.m_settings = &vault;
    connection.m_bypassSatellite = vorm::getCustomInfoBool(vault.customInfo, kBypassSatellite);
    connection.connect();
    connection.reregisterComputer(RecordOf(computer));
  });
}

int pelmar_managementService::loadComputersForVault(const agentdata__VaultSettings& request,
                                                    vorm__loadComputersForVaultResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadComputersForVault");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    static const char* const kFunction = "pelmar_managementService::loadComputersForVault";
    response.result.status = 0;
    response.soap_default(this);
    agentdata__VaultSettings vault = request;
    Bind(vault, agent);
    int slot = -1;
    if (!vault.vaultGuid.empty()) {
      slot = SlotOfVaultGuid(vault.vaultGuid, agent.Info());
      if (slot < 0) vorm::raiseHandlerStatus(vorm::Status::VAULT_NOT_FOUND, kFunction, __LINE__);
    } else if (!vault.vaultComputerId.empty()) {
      slot = vorm::findVaultSlot(vault.vaultComputerId, agent.Info());
      if (slot < 0) vorm::raiseHandlerStatus(vorm::Status::VAULT_NOT_FOUND, kFunction, __LINE__);
    }
    if (slot >= 0) {
      vorm::refuseStoredPasswordElsewhere(vault, slot, agent.Info());
      vault.loadFromTaskData(slot, true);
    }
    vorm::VaultConnection connection(&agent.Info());
    connection.m_settings = &vault;
    connection.m_bypassSatellite = vorm::getCustomInfoBool(vault.customInfo, kBypassSatellite);
    connection.connect();
    connection.loadComputersForVault(response.computers);
  });
}

int pelmar_managementService::testVaultRegistration(const agentdata__VaultSettings& request,
                                                    vorm__testVaultRegistrationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("testVaultRegistration");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    agentdata__VaultSettings vault = request;
    Bind(vault, agent);
    if (!vault.vaultComputerId.empty()) {
      const int slot = vorm::findVaultSlot(vault.vaultComputerId, agent.Info());
      vorm::refuseStoredPasswordElsewhere(vault, slot, agent.Info());
      vault.loadFromTaskData(slot, false);
    }
    vorm::VaultConnection connection(&agent.Info());
    connection.m_settings = &vault;
    connection.loadStoredPassword();
    connection.connect();
    response.result.status =
        connection.testRegistration() ? 0 : -vorm::Status::AGENT_NOT_REGISTERED_TO_VAULT;
  });
}

int pelmar_managementService::vaultSupportedFeatures(
    const std::string& vaultComputerId, vorm__vaultSupportedFeaturesResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("vaultSupportedFeatures");
  vorm::FrameCall call;
  call.catchAllParameter = vaultComputerId;
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        agentdata__VaultSettings vault;
        vault.soap_default(this);
        Bind(vault, agent);
        vault.vaultComputerId = vaultComputerId;
        vault.loadFromTaskData(vorm::findVaultSlot(vaultComputerId, agent.Info()), true);
        response.result.status = 0;
        vorm::VaultConnection connection(&agent.Info());
        connection.m_settings = &vault;
        connection.connect();
        // The feature map is ordered by name.
        connection.getSupportedFeaturePairs(response.features);
      },
      call);
}
