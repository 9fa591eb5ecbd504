// Whole HTTP requests to the management service, served as a connection
// would be: the runtime's HTTP and XML parsing, dispatch and every
// operation's request decoding, answered by the base handlers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "management/schema/management_service.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at;
};
thread_local Input* input = nullptr;

size_t ReceiveInput(struct soap*, char* buffer, size_t length) {
  const size_t n = std::min(length, input->size - input->at);
  std::memcpy(buffer, input->data + input->at, n);
  input->at += n;
  return n;
}

int DropOutput(struct soap*, const char*, size_t) { return SOAP_OK; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input bytes{data, size, 0};
  input = &bytes;
  pelmar_managementService service;
  vorm::SetupManagementContext(&service);
  service.frecv = ReceiveInput;
  service.fsend = DropOutput;
  vorm::ServeGuarded(service);
  service.destroy();
  input = nullptr;
  return 0;
}
