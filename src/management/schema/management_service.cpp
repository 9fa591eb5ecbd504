#include "management/schema/management_service.h"

#include <sys/socket.h>

#include <exception>

#include "csl/ov_trace.h"
#include "management/schema/base_support.h"

namespace vorm {

void SetupManagementContext(struct soap* soap, int ioTimeoutInSeconds) {
  // Exactly these modes: no strict, nil, tree or graph mode.
  soap_imode(soap, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
  soap_omode(soap, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
  soap_set_namespaces(soap, managementNamespaces);
  soap->recv_maxlength = kManagementRecvMaxLength;
  // The runtime's serve loop answers one request more than its maximum.
  soap->max_keep_alive = kManagementRequestsPerConnection - 1;
  soap->recv_timeout = ioTimeoutInSeconds;
  soap->send_timeout = ioTimeoutInSeconds;
  soap->socket_flags = MSG_NOSIGNAL;
}

namespace guarded_serve {

// Notes whether any byte left for the peer while one serve call runs; the
// runtime's own send function (or a plug-in's) still does the sending.
struct SendWatch {
  int (*inner)(struct soap*, const char*, size_t) = nullptr;
  bool sent = false;
};
thread_local SendWatch* activeWatch = nullptr;

int WatchedSend(struct soap* soap, const char* data, size_t size) {
  SendWatch* watch = activeWatch;
  if (size > 0) watch->sent = true;
  return watch->inner(soap, data, size);
}

class WatchScope {
 public:
  explicit WatchScope(struct soap* soap) : soap_(soap), previous_(activeWatch) {
    watch_.inner = soap->fsend;
    soap->fsend = WatchedSend;
    activeWatch = &watch_;
  }
  ~WatchScope() {
    soap_->fsend = watch_.inner;
    activeWatch = previous_;
  }
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;
  bool Sent() const { return watch_.sent; }

 private:
  struct soap* soap_;
  SendWatch* previous_;
  SendWatch watch_;
};

void TraceEscape(const char* what) {
  if (!csl::TraceCategory::NET) return;
  csl::OVTrace t(1);
  t.Begin(__FILE__, "vorm::ServeGuarded", __LINE__) << " exception[" << what << "]";
}

int AnswerEscape(pelmar_managementService& service, bool sent) {
  if (!sent) {
    service.keep_alive = 0;
    soap_receiver_fault(&service, "Internal server error", nullptr);
    soap_send_fault(&service);
  }
  service.soap_force_close_socket();
  return SOAP_FAULT;
}

}  // namespace guarded_serve

int ServeGuarded(pelmar_managementService& service) {
  guarded_serve::WatchScope watch(&service);
  try {
    return service.serve();
  } catch (const std::exception& e) {
    guarded_serve::TraceEscape(e.what());
  } catch (...) {
    guarded_serve::TraceEscape("unknown exception");
  }
  return guarded_serve::AnswerEscape(service, watch.Sent());
}

}  // namespace vorm
