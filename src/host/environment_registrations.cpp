#include "host/environment_registrations.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/synch_set.h"
#include "hyperv/environment_interface.h"

namespace agent {

std::vector<VSynchEntry> UnavailableSafesets(const VaultProfile& profile, const std::string&,
                                             const std::string&) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter("The vault connection of the profile '" +
                                         profile.computerId + "' cannot list safesets."));
}

}  // namespace agent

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
    : services{statuses, *configuration, agent::UnavailableSafesets,
               [factory = FactoryMethod<agent::coordinator::SoapEnvironmentRequestsInterface,
                                        agent::key::kOrdinary>(agent::BuildingContainer())](
                   ZAD::VormSoapObjectWrapper& channel) { return factory(channel); }} {}

}  // namespace patterns
