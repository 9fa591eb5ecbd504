#include "console/zad_vorm_wrapper.h"

namespace ZAD {

ManagementServiceWrapper::ManagementServiceWrapper() { vorm::SetupManagementContext(this); }

ManagementServiceWrapper::~ManagementServiceWrapper() = default;

void ManagementServiceWrapper::serveRequest() {
  // Keep-alive would make the serve loop ask the tunnel for a second
  // request that is not there.
  soap_clr_imode(this, SOAP_IO_KEEPALIVE);
  keep_alive = 0;
  // A served request leaves its own transfer mode in the output mode.
  soap_omode(this, kZadOutputMode);
  vorm::ServeGuarded(*this);
}

}  // namespace ZAD
