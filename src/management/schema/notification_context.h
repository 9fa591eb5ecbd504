#pragma once

// Set-up of notification contexts: the generated proxy and every context
// that reads or writes notification messages. Includes gSOAP: for the folders
// that include generated headers only.

struct soap;

namespace vorn {

// Installs the six-entry notification namespace table (SOAP-ENV, SOAP-ENC,
// xsi, xsd, agentdata, vorn). Call it after constructing a
// pelmar_notificationProxy and again after its init or reset: the generated
// init installs every namespace the unit knows, vorm included, and the
// envelope would declare it. The runtime's debug logs stay off: private data
// and registration secrets travel through these contexts.
void SetupNotificationContext(struct soap* soap);

}  // namespace vorn
