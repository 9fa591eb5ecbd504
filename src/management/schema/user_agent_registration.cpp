// The registration request of RegisterByUser: its hand-written constructor
// and copies.

#include "soapH.h"

// Empty texts and binary blocks; the system information keeps its own
// defaults.
vorn__UserAgentRegistration::vorn__UserAgentRegistration()
    : userName(),
      certificate(),
      authKey(),
      systemInfo(),
      authorization(),
      customInfo(),
      soap(nullptr) {}

// Member-wise: the binary blocks are copied into the source's context, so the
// copy is bound to it.
vorn__UserAgentRegistration::vorn__UserAgentRegistration(const vorn__UserAgentRegistration&) =
    default;

vorn__UserAgentRegistration& vorn__UserAgentRegistration::operator=(
    const vorn__UserAgentRegistration&) = default;
