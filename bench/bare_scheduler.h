#pragma once
// The baseline of the management benchmarks: the one-operation service that
// soapcpp2 generates from bench/bare_scheduler.gsoap, with the management
// context's modes and connection limit and nothing else. Include it in one
// file of a benchmark program: it defines the generated handler.
#include "barebare_schedulerService.h"
#include "management/schema/management_service.h"

// The generated handler is virtual but not pure here, as for the management
// service: its base answers that nothing is implemented.
namespace bare {
int bare_schedulerService::QuerySchedulerState(bare__QuerySchedulerStateResponse&) {
  return SOAP_NO_METHOD;
}
}  // namespace bare

namespace bench_support {

class BareScheduler : public bare::bare_schedulerService {
 public:
  BareScheduler() {
    soap_imode(this, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
    soap_omode(this, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
    max_keep_alive = vorm::kManagementRequestsPerConnection - 1;
  }
  int QuerySchedulerState(bare::bare__QuerySchedulerStateResponse& response) override {
    response.state = "active";
    return SOAP_OK;
  }
};

}  // namespace bench_support
