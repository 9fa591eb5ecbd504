#pragma once
// What the management channel's environment operations work with, and how
// the composition root hands it to a channel. Free of gSOAP.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/core/vault_profile.h"

class VSynchEntry;

namespace ZAD {
class VormSoapObjectWrapper;
}  // namespace ZAD

namespace patterns {
class ConfigurationInterface;
}  // namespace patterns

namespace agent {
class JobStatusProviderInterface;
}  // namespace agent

namespace agent::coordinator {

class SoapEnvironmentRequestsInterface;

// None of the references is owned: whoever holds the services keeps them.
struct EnvironmentOperationsServices {
  // The virtual-machine status records.
  JobStatusProviderInterface& statuses;
  patterns::ConfigurationInterface& configuration;
  // The safesets of a job on the vault of a profile, in the vault's order.
  std::function<std::vector<VSynchEntry>(const VaultProfile& profile, const std::string& jobId,
                                         const std::string& jobName)>
      safesetsOf;
  // A new requests object for one call on the channel.
  std::function<std::shared_ptr<SoapEnvironmentRequestsInterface>(ZAD::VormSoapObjectWrapper&)>
      requests;
};

// Hands the services to a channel made by MakeSoapUIChannel; the channel
// keeps them as long as it lives. Until then its environment operations
// fail with a mapped error.
void BindEnvironmentOperations(ZAD::VormSoapObjectWrapper& channel,
                               std::shared_ptr<EnvironmentOperationsServices> services);

}  // namespace agent::coordinator
