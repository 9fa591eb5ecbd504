// Hand-written members of the credentials, cluster-node and guest classes.
// Nothing here traces or logs: credentials carry a password in the clear.

#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "soapH.h"

agentdata__Credentials::agentdata__Credentials()
    : method(),
      consumer(),
      username(),
      password(),
      passwordChanged(false),
      domain(),
      profile(),
      customInfo(),
      soap(nullptr),
      methodCode(4),
      consumerCode(11) {}

int agentdata__Credentials::set(struct soap*) {
  method = vorm::CredentialMethod::to_str(methodCode);
  consumer = vorm::CredentialConsumer::to_str(consumerCode);
  return 0;
}

int agentdata__Credentials::get(struct soap*) {
  methodCode = vorm::CredentialMethod::from_str(method);
  consumerCode = vorm::CredentialConsumer::from_str(consumer);
  return 0;
}

agentdata__Node::agentdata__Node()
    : nodeId(),
      ipV4Addresses(),
      ipV6Addresses(),
      dnsHostName(),
      osName(),
      status(),
      customInfo(),
      soap(nullptr),
      statusCode(1) {}

int agentdata__Node::set(struct soap*) {
  status = vorm::NodeStatus::to_str(statusCode);
  return 0;
}

int agentdata__Node::get(struct soap*) {
  statusCode = vorm::NodeStatus::from_str(status);
  return 0;
}

agentdata__VirtualMachineGuestInformation::agentdata__VirtualMachineGuestInformation()
    : osName(),
      osVersion(),
      availability(),
      dnsFullyQualifiedName(),
      primaryAddress(),
      ipV4Addresses(),
      ipV6Addresses(),
      soap(nullptr),
      availabilityCode(1) {}

int agentdata__VirtualMachineGuestInformation::set(struct soap*) {
  availability = vorm::GuestAvailability::to_str(availabilityCode);
  return 0;
}

int agentdata__VirtualMachineGuestInformation::get(struct soap*) {
  availabilityCode = vorm::GuestAvailability::from_str(availability);
  return 0;
}
