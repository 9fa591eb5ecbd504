#pragma once
// Registrations of the management channel's environment operations (the
// Hyper-V environment requests made per channel call, and what the
// channel's own environment operations use) and of the system-information
// upload the environment updater asks for.

#include <memory>
#include <string>
#include <vector>

#include "coordinator/channels/environment_operations.h"
#include "coordinator/channels/environment_updater.h"
#include "coordinator/channels/hyperv_soap_environment_requests.h"
#include "coordinator/channels/vorm_exception_strategy.h"
#include "coordinator/workers/virtual_machine_status_provider.h"
#include "host/framework_registrations.h"
#include "host/messaging_registrations.h"
#include "host/worker_registrations.h"
#include "patterns/injection_container.h"

namespace patterns {

// One requests object per call on a channel (the channel's wrapper). Its
// status reads never fail: a damaged record reads as an empty one.
template <>
struct Fixture<agent::coordinator::SoapEnvironmentRequestsInterface, agent::key::kOrdinary>
    : FactoryMethodInstance {
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  Dependency<agent::coordinator::BackupPlanInventoryInterface> plans;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<agent::coordinator::BrokerClientMonitorInterface> clients;
  Dependency<agent::coordinator::SystemInfoUploadInterface> upload;
  Dependency<agent::JobStatusProviderInterface> recordedStatuses;
  agent::coordinator::VormExceptionStrategy statusStrategy{*writer};
  agent::coordinator::FailsafeVirtualMachineStatusProvider statuses{*recordedStatuses,
                                                                    statusStrategy};
  agent::coordinator::HyperVSoapEnvironmentRequests requests;
  explicit Fixture(ZAD::VormSoapObjectWrapper& channel);
  agent::coordinator::SoapEnvironmentRequestsInterface& Instance() { return requests; }
};

// What every channel's environment operations use; handed to each channel
// when it is made.
template <>
struct Fixture<agent::coordinator::EnvironmentOperationsServices, agent::key::kOrdinary>
    : SingleInstance {
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<agent::JobStatusProviderInterface> recordedStatuses;
  agent::coordinator::VormExceptionStrategy statusStrategy{*writer};
  agent::coordinator::FailsafeVirtualMachineStatusProvider statuses{*recordedStatuses,
                                                                    statusStrategy};
  agent::coordinator::EnvironmentOperationsServices services;
  Fixture();
  agent::coordinator::EnvironmentOperationsServices& Instance() { return services; }
};

}  // namespace patterns
