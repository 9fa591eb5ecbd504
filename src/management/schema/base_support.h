#pragma once

// Base support of the generated management unit. Includes gSOAP: for the
// management folders only.

#include "stdsoap2.h"

class xsd__base64Binary;

namespace vorm {

// SOAP-ENV, SOAP-ENC, xsi, xsd, agentdata, vorm: the management service's table.
extern const struct Namespace managementNamespaces[];
// The same with vorn in the last place: the notification client's table.
extern const struct Namespace notificationNamespaces[];

}  // namespace vorm

// Replaces the target's bytes by a copy of the source's, allocated in the
// target's context (or owned by the target when it has none). Throws
// std::bad_alloc when memory runs out; the target is then unchanged.
void copyBase64Binary(xsd__base64Binary* target, const xsd__base64Binary* source);

// Records a fault of an output hook in the context: "SOAP-ENV:Server"
// ("SOAP-ENV:Receiver" under SOAP 1.2), the given text, error 12. The hook
// still returns 0: the generated writer would stop at a non-zero result.
void recordOutputFault(struct soap* soap, const char* text);
