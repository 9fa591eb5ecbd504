#include "coordinator/channels/environment_operations.h"

#include <set>
#include <stdexcept>
#include <utility>

#include "coordinator/channels/hyperv_soap_environment_requests.h"
#include "coordinator/channels/safeset_info.h"
#include "coordinator/channels/schema_conversions.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/section_lock.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "formats/synch_set.h"
#include "ovccl/string_utils.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/xlog_writer_interface.h"
#include "soapH.h"

namespace agent::coordinator {

namespace {

constexpr const char* kMachineVaultProfilesSection = "VaultProfiles";

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return ovccl::string::icompare(a, b) == 0;
}

}  // namespace

void BindEnvironmentOperations(ZAD::VormSoapObjectWrapper& channel,
                               std::shared_ptr<EnvironmentOperationsServices> services) {
  auto* coordinatorChannel = dynamic_cast<SoapUIChannel*>(&channel);
  if (coordinatorChannel == nullptr)
    throw std::logic_error("environment operations need the coordinator's channel");
  coordinatorChannel->bindEnvironmentOperations(std::move(services));
}

void SoapUIChannel::bindEnvironmentOperations(
    std::shared_ptr<EnvironmentOperationsServices> services) {
  environmentServices_ = std::move(services);
}

EnvironmentOperationsServices& SoapUIChannel::environmentServices() {
  if (!environmentServices_)
    throw std::logic_error("the channel's environment operations are not bound");
  return *environmentServices_;
}

// One requests object per call, released with it.
int SoapUIChannel::runEnvironmentRequest(
    const std::string& operation, agentdata__Result& result,
    const std::function<void(SoapEnvironmentRequestsInterface&)>& call) {
  return runOverride(operation, result, Logging::CallLog, [&] {
    std::shared_ptr<SoapEnvironmentRequestsInterface> requests =
        environmentServices().requests(*this);
    call(*requests);
  });
}

int SoapUIChannel::getEnvironment(const std::string& environmentId,
                                  vorm__getEnvironmentResponse& response) {
  response.soap_default(this);
  return runEnvironmentRequest("getEnvironment", response.result, [&](auto& requests) {
    requests.getEnvironment(environmentId, response);
  });
}

int SoapUIChannel::getEnvironmentList(vorm__getEnvironmentListResponse& response) {
  response.soap_default(this);
  return runEnvironmentRequest("getEnvironmentList", response.result,
                               [&](auto& requests) { requests.getEnvironmentList(response); });
}

int SoapUIChannel::getNode(const std::string& environment_id, const std::string& node_id,
                           vorm__getNodeResponse& response) {
  response.soap_default(this);
  return runEnvironmentRequest("getNode", response.result, [&](auto& requests) {
    requests.getNode(environment_id, node_id, response);
  });
}

int SoapUIChannel::getNodeList(const std::string& environment_id,
                               vorm__getNodeListResponse& response) {
  response.soap_default(this);
  return runEnvironmentRequest("getNodeList", response.result, [&](auto& requests) {
    requests.getNodeList(environment_id, response);
  });
}

int SoapUIChannel::getVirtualMachinesList(const agentdata__PairList& filterParams,
                                          vorm__getVirtualMachinesListResponse& response) {
  response.soap_default(this);
  return runEnvironmentRequest("getVirtualMachinesList", response.result, [&](auto& requests) {
    requests.getVirtualMachinesList(filterParams, response);
  });
}

int SoapUIChannel::getVolumeList(const std::string& environmentId,
                                 vorm__getVolumeListResponse& response) {
  response.soap_default(this);
  return runEnvironmentRequest("getVolumeList", response.result, [&](auto& requests) {
    requests.getVolumeList(environmentId, response);
  });
}

int SoapUIChannel::registerEnvironment(const agentdata__EnvironmentRegistration& registrationData,
                                       vorm__RegisterEnvironmentResponse& response) {
  response.soap_default(this);
  return runEnvironmentRequest("registerEnvironment", response.result, [&](auto& requests) {
    requests.registerEnvironment(registrationData, response);
  });
}

int SoapUIChannel::getRestorableVirtualMachinesList(
    const agentdata__PairList& filter_params,
    vorm__getRestorableVirtualMachinesListResponse& response) {
  response.soap_default(this);
  return runOverride("getRestorableVirtualMachinesList", response.result, Logging::None, [&] {
    bool backupStatus = false;
    for (const agentdata__Pair& pair : filter_params.entries)
      if (EqualIgnoringCase(pair.field, "includeBackupStatus") &&
          EqualIgnoringCase(pair.value, "true"))
        backupStatus = true;

    JobStatusProviderInterface& statuses = environmentServices().statuses;
    auto& machines = response.restorableVirtualMachines;
    auto jobs = statuses.EnumerateJobs();
    while (jobs->MoveNext()) {
      const JobLocator locator = jobs->Current();
      const VirtualMachineStatus status =
          statuses.GetStatus(locator.jobKey, locator.virtualMachineKey);
      if (status.friendlyName.empty()) continue;

      agentdata__RestorableVirtualMachine* entry = nullptr;
      for (auto& machine : machines)
        if (EqualIgnoringCase(machine.virtualMachineId, locator.virtualMachineKey))
          entry = &machine;
      if (entry == nullptr) {
        agentdata__RestorableVirtualMachine added;
        added.soap = this;
        added.virtualMachineId = locator.virtualMachineKey;
        added.name = status.friendlyName;
        if (backupStatus) {
          jobStatusFromMachineStatus(status, added.backupStatus);
        } else {
          added.backupStatus.setDateTime(VDateTime(isotime{}));
        }
        machines.push_back(std::move(added));
        entry = &machines.back();
      } else if (backupStatus && entry->backupStatus.dateTimeValue &&
                 VDateTime::Compare(&status.lastBackupAttempt,
                                    &entry->backupStatus.dateTimeValue->Value()) < 0) {
        // The newest record of the machine wins.
        jobStatusFromMachineStatus(status, entry->backupStatus);
      }
      agentdata__VirtualMachinrIvavuTaskInfo info;
      info.soap = this;
      info.jobName = status.taskName;
      info.jobId = status.taskId;
      info.computerId = locator.jobKey;
      entry->jobsInfos.push_back(std::move(info));
    }
    response.result.status = 0;
  });
}

int SoapUIChannel::loadVirtualMachineSafesetList(
    std::vector<agentdata__Pair> computerVmIdPairs,
    vorm__loadVirtualMachineSafesetListResponse& response) {
  const std::string operation = "loadVirtualMachineSafesetList";
  response.soap_default(this);
  return runOverride(operation, response.result, Logging::CallLog, [&] {
    EnvironmentOperationsServices& services = environmentServices();
    std::list<VaultProfile> profiles;
    {
      SectionLock lock(kMachineVaultProfilesSection);
      patterns::InMemoryPropertySet section;
      services.configuration.ReadSection(kMachineVaultProfilesSection, section);
      profiles = ReadVaultProfiles(section);
    }
    const int localOffset = getLocalZoneOffset();

    std::set<std::string> unknownIds;
    for (const agentdata__Pair& pair : computerVmIdPairs) {
      const std::string& computerId = pair.field;
      const std::string& machineId = pair.value;
      bool matched = false;
      for (const VaultProfile& profile : profiles) {
        if (!computerId.empty() && !EqualIgnoringCase(profile.computerId, computerId)) continue;
        matched = true;
        try {
          const VirtualMachineStatus status =
              services.statuses.GetStatus(profile.computerId, machineId);
          if (status.taskId.empty()) continue;
          agentdata__VirtualMachineSafesetInfo entry;
          entry.soap = this;
          entry.vaultComputerId = profile.computerId;
          entry.vmId = machineId;
          entry.vmName = status.friendlyName;
          for (const VSynchEntry& safeset :
               services.safesetsOf(profile, status.taskId, status.taskName)) {
            agentdata__SafesetInfo info;
            info.soap = this;
            fillSafesetInfo(safeset, localOffset, info);
            entry.safesets.push_back(std::move(info));
          }
          if (!entry.safesets.empty()) response.entries.push_back(std::move(entry));
        } catch (...) {
          // One unreachable vault costs only its own entry.
          exceptionStrategy().handle(nullptr, 0);
        }
      }
      if (!computerId.empty() && !matched) unknownIds.insert(computerId);
    }
    for (const std::string& id : unknownIds)
      log().Write(I18NMessage::Message(
          msg::kFreeText, GetFacilityName(facility::kOstv), csl::kSeverityError,
          I18NMessage::Parameter("The computer ID '" + id +
                                 "' is invalid; no existing vault registration has this ID.")));
  });
}

}  // namespace agent::coordinator
