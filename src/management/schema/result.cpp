// Hand-written members of agentdata__Result.

#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/ov_trace.h"
#include "soapH.h"

agentdata__Result::agentdata__Result()
    : status(0), messageParams(), result(), customInfo(), soap(nullptr), m_default(1) {}

void agentdata__Result::assign(const vorm::PelmarException& exception) {
  status = exception.code;
  messageParams = exception.args;
  if (exception.nested.empty()) {
    result.clear();
    return;
  }
  for (const vorm::PelmarException& nested : exception.nested) {
    agentdata__Result item;
    item.soap = soap;
    item.assign(nested);
    result.push_back(std::move(item));
  }
}

// Output hook: a parameter count that differs from the status's message is
// traced only; the result is written as it stands.
int agentdata__Result::set(struct soap*) {
  if (!csl::TraceCategory::ZAD) return 0;
  const int expected = vorm::Status::argument_count(status);
  if (static_cast<size_t>(expected) == messageParams.size()) return 0;
  try {
    csl::OVTrace trace(1);
    trace.Begin("source\\agentdata\\result", "agentdata__Result::set", __LINE__)
        << "***** Invalid exception arguments "
        << " Status::to_str(status)[" << vorm::Status::to_str(status) << "]"
        << " status[" << status << "]"
        << ". Have "
        << " messageParams.size()[" << messageParams.size() << "]"
        << "args, and should have "
        << " Status::argument_count(status)[" << expected << "]";
  } catch (...) {
    // A diagnostic only: the result is written as it stands.
  }
  return 0;
}

// Input hook: runs after the children of a non-empty element were read.
int agentdata__Result::get(struct soap*) {
  m_default = 0;
  return 0;
}
