#include "host/environment_registrations.h"

#include "formats/synch_set.h"
#include "hyperv/environment_interface.h"

namespace patterns {

Fixture<agent::coordinator::SoapEnvironmentRequestsInterface, agent::key::kOrdinary>::Fixture(
    ZAD::VormSoapObjectWrapper& channel)
    : requests(
          channel,
          {*plans, statuses, *configuration, *writer, *clients,
           [u = upload.Get()] { u->uploadSystemInfo(); }, agent::EnvironmentsByName(writer.Get()),
           [factory = FactoryMethod<hyperv::EnvironmentInterface, agent::key::kOrdinary>(
                agent::BuildingContainer()),
            w = writer.Get()](const std::string& address, const std::string& userName,
                              const SecureString& password) {
             return factory(w, address, userName, password);
           }}) {}

Fixture<agent::coordinator::EnvironmentOperationsServices, agent::key::kOrdinary>::Fixture()
    : services{
          statuses, *configuration,
          // through the profile's cached vault connection
          [vault = FactoryMethod<agent::VaultInterface, agent::key::kOrdinary>(
               agent::BuildingContainer())](const agent::VaultProfile& profile,
                                            const std::string& jobId, const std::string& jobName) {
            return vault(profile)->getSafesets(jobId, jobName);
          },
          [factory = FactoryMethod<agent::coordinator::SoapEnvironmentRequestsInterface,
                                   agent::key::kOrdinary>(agent::BuildingContainer())](
              ZAD::VormSoapObjectWrapper& channel) { return factory(channel); }} {}

}  // namespace patterns
