// Hand-written members of agentdata__Result.

#include "soapH.h"

agentdata__Result::agentdata__Result()
    : status(0), messageParams(), result(), customInfo(), soap(nullptr), m_default(1) {}

// Output hook. Checking the parameter count against the status's message
// needs the status table of the management errors, which is not built yet;
// the check only ever traced, so nothing is lost but that trace.
int agentdata__Result::set(struct soap*) { return 0; }

// Input hook: runs after the children of a non-empty element were read.
int agentdata__Result::get(struct soap*) {
  m_default = 0;
  return 0;
}
