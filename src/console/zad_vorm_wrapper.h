#pragma once
// The management service of one console connection, bound to the tunnel
// (the older agent's VormSoapObjectWrapper adds the agent to it):
// the console's requests arrive as tunnel messages and each is served
// alone. Includes the generated service header.

#include "console/zad_soap_transport.h"
#include "management/schema/management_service.h"

namespace ZAD {

class ManagementServiceWrapper : public SoapObjectWrapper, public pelmar_managementService {
 public:
  // The management context set-up, and no keep-alive: a tunnel request is
  // one request.
  ManagementServiceWrapper();
  ~ManagementServiceWrapper() override;

  struct soap* getSoap() override {
    return this;
  }
  // Serves the request held in soapText through the guarded serve entry and
  // returns once it is answered.
  void serveRequest() override;
};

}  // namespace ZAD
