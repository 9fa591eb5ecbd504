#include "coordinator/workers/hyperv_environment_factory.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "hyperv/cluster_environment.h"
#include "hyperv/standalone_environment.h"
#include "patterns/secure_string.h"

namespace agent::coordinator {

namespace {

[[noreturn]] void throwFreeText(const std::string& text) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter(text));
}

}  // namespace

std::shared_ptr<hyperv::EnvironmentInterface> CreateHyperVEnvironment(
    const HyperVEnvironmentServices& services, const std::string& address,
    const std::string& userName, const patterns::SecureString& password) {
  // One cache for this environment, its probes and, for a cluster, its nodes.
  const ::wmi::NamespaceFactory namespaces =
      ::wmi::MakeNamespaceFactory(userName, password, services.sleep);

  if (hyperv::wmi::ClusterEnvironment::isFailoverCluster(namespaces, address)) {
    hyperv::wmi::HostEnvironmentFactory nodes = hyperv::wmi::MakeHostEnvironmentFactory(
        services.exceptionStrategy, services.trace, services.log, namespaces, services.sleep);
    return std::make_shared<hyperv::wmi::ClusterEnvironment>(
        services.threadpool, services.lifetime, services.exceptionStrategy, services.trace,
        services.log, namespaces, std::move(nodes), address, services.sockets);
  }
  if (hyperv::wmi::StandaloneEnvironment::isHyperVHost(namespaces, address)) {
    return std::make_shared<hyperv::wmi::StandaloneEnvironment>(
        services.exceptionStrategy, services.trace, services.log, namespaces, address,
        services.sleep);
  }
  throwFreeText("The address '" + address + "' does not appear to point to a Hyper-V environment.");
}

std::shared_ptr<hyperv::EnvironmentInterface> CreateHyperVEnvironment(
    const HyperVEnvironmentServices& services, const ProtectedHosts& protectedHosts,
    const std::string& hostName) {
  // The map's order ignores the case of the names.
  const auto entry = protectedHosts.hosts.find(hostName);
  if (entry == protectedHosts.hosts.end())
    throwFreeText("The requested protected host '" + hostName + "' does not exist.");
  const ProtectedHost& host = entry->second;
  return CreateHyperVEnvironment(services, host.address, host.userName,
                                 host.usablePassword(entry->first));
}

}  // namespace agent::coordinator
