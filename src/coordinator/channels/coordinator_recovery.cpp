#include "coordinator/channels/coordinator_recovery.h"

#include <stdexcept>
#include <utility>

#include "agent/config/pair_texts.h"
#include "agent/config/status.h"
#include "coordinator/channels/hyperv_soap_environment_requests.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/channels/vault_operations.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/protected_configuration.h"
#include "coordinator/core/protected_hosts.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "ovccl/string_utils.h"
#include "patterns/memory_stream.h"
#include "patterns/xlog_writer_interface.h"
#include "soapH.h"

namespace agent::coordinator {

namespace coordinator_recovery {

[[noreturn]] void fail(const std::string& text) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter(text));
}

// The console's copies of the protected settings, one serialised protected
// configuration per pair. A text that is no pair list restores nothing.
void restorePrivateData(ProtectedConfigurationInterface& protectedConfiguration,
                        const std::string& xml) {
  vorm::PairTexts pairs;
  if (!vorm::PairListFromXmlText(xml, pairs)) return;
  for (const auto& [name, value] : pairs) {
    patterns::MemoryStream bytes;
    bytes.Write(value.data(), value.size());
    bytes.Seek(0, patterns::SeekOrigin::Begin);
    protectedConfiguration.Restore(name, bytes);
  }
}

// Writes one "ProtectedHosts" entry per registration and answers the id of
// the first. No host is contacted.
std::string restoreEnvironments(
    patterns::ConfigurationInterface& configuration,
    const std::vector<agentdata__EnvironmentRegistration>& environments) {
  if (environments.empty()) return std::string();
  updateProtectedHostsSection(configuration, [&](ProtectedHosts& hosts) {
    for (const agentdata__EnvironmentRegistration& registration : environments) {
      if (!isHostId(registration.id))
        throw VI18NError(facility::kOstv,
                         vorm::statusCodeMessageId(-vorm::Status::BAD_PARAMETER_VALUE),
                         csl::kSeverityError, VI18NError::Parameter("id"));
      ProtectedHost& entry = hosts.host(registration.id);
      const agentdata__Credentials& credentials = registration.credentials;
      if (credentials.passwordChanged) {
        entry.setPassword(patterns::SecureString(credentials.password));
      } else if (ovccl::string::icompare(entry.address, registration.name) != 0) {
        // A stored password goes only to the host it was stored for.
        entry.setPassword(patterns::SecureString());
      }
      entry.address = registration.name;
      entry.userName = credentialsUserName(credentials);
    }
  });
  return environments.front().id;
}

}  // namespace coordinator_recovery

void BindCoordinatorRecovery(ZAD::VormSoapObjectWrapper& channel,
                             std::shared_ptr<CoordinatorRecoveryServices> services) {
  auto* coordinatorChannel = dynamic_cast<SoapUIChannel*>(&channel);
  if (coordinatorChannel == nullptr)
    throw std::logic_error("the coordinator recovery needs the coordinator's channel");
  coordinatorChannel->bindCoordinatorRecovery(std::move(services));
}

void SoapUIChannel::bindCoordinatorRecovery(std::shared_ptr<CoordinatorRecoveryServices> services) {
  recoveryServices_ = std::move(services);
}

CoordinatorRecoveryServices& SoapUIChannel::recoveryServices() {
  if (!recoveryServices_) throw std::logic_error("the channel's coordinator recovery is not bound");
  return *recoveryServices_;
}

// The steps are not one transaction: each writes when it runs, and a
// failure leaves what the earlier steps wrote.
int SoapUIChannel::recoverCoordinator(std::vector<agentdata__EnvironmentRegistration> environments,
                                      const agentdata__CoordinatorConfiguration& configuration,
                                      const agentdata__CustomObject& privateData,
                                      std::vector<agentdata__VaultSettings> vaults,
                                      std::vector<agentdata__JobConfig> jobs,
                                      vorm__recoverCoordinatorResponse& response) {
  response.soap_default(this);
  return runOverride("recoverCoordinator", response.result, Logging::CallLog, [&] {
    CoordinatorRecoveryServices& services = recoveryServices();
    coordinator_recovery::restorePrivateData(services.protectedConfiguration,
                                             privateData.xmlObject);
    const std::string environmentId =
        coordinator_recovery::restoreEnvironments(services.configuration, environments);

    {
      agentdata__CoordinatorConfiguration copy(configuration);
      vorm__saveCoordinatorConfigurationResponse saved;
      saveCoordinatorConfiguration(copy, saved);
      if (saved.result.status != 0)
        coordinator_recovery::fail(
            "Failed to recover service state due to an error while saving the configuration.");
    }

    storeVaultProfiles(services.configuration, vaults);

    std::shared_ptr<BackupPlanInventoryInterface> inventory = services.planInventory();
    for (const agentdata__JobConfig& job : jobs) {
      vorm__saveBackupPlanResponse saved;
      SaveBackupPlan(*inventory, environmentId, job.jobId, job, false, saved);
      if (saved.result.status != 0)
        coordinator_recovery::fail(
            "Failed to recover service state due to an error while saving backup plans.");
    }

    vorm__SetSchedulerStateResponse scheduler;
    SetSchedulerState("ACTIVE", scheduler);
    if (scheduler.result.status != 0)
      coordinator_recovery::fail("Failed to set scheduler state when recovering Coordinator");

    log().Write(I18NMessage::Message(msg::kFreeText, GetFacilityName(facility::kOstv),
                                     csl::kSeverityInformation,
                                     I18NMessage::Parameter("Service recovery complete.")));
  });
}

}  // namespace agent::coordinator
