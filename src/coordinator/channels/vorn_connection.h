#pragma once
// The coordinator's one notification connection: the notification wrapper
// bound to the older agent's tunnel client, shared by the console notifier,
// the job events channel and the protected storage upload.
//
// Free of gSOAP: the wrapper's class lives in vorn_soap_object_wrapper.h,
// which the senders' .cpp files include.

#include <memory>

#include "console/zad_client.h"

namespace patterns {
class LifetimeManagerInterface;
class ThreadpoolInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace ZAD {
class VornSoapObjectWrapper;
}  // namespace ZAD

namespace agent::coordinator {

class LegacyAgentInterface;

class VornConnection {
 public:
  // Binds the wrapper to the older agent's tunnel client and schedules one
  // ConnectToServer on the pool once the container has built this object.
  // Without a console server or agent id the connection stays idle (the
  // older agent has warned once): nothing is bound and nothing is tried.
  // Throws VI18NError OSTV 8383 when a console entry is present but
  // malformed.
  VornConnection(LegacyAgentInterface& holder, patterns::LifetimeManagerInterface& lifetimeManager,
                 patterns::ThreadpoolInterface& threadpool, patterns::XLogWriterInterface& log);
  ~VornConnection();
  VornConnection(const VornConnection&) = delete;
  VornConnection& operator=(const VornConnection&) = delete;

  // Connects the tunnel once; logs a refusal or failure, never retries
  // (the older agent's tunnel thread keeps the connection up).
  void ConnectToServer();

  // The notification wrapper; lives as long as this object. Calls on it
  // are made under ConsoleCallLock. A call waits for the tunnel client's
  // lock at most client().timings().sendWait, then fails like a transport
  // failure, so the caller keeps its item for a later pass.
  ZAD::VornSoapObjectWrapper& wrapper() { return *wrapper_; }
  // The older agent's tunnel client.
  ZAD::ZadClient& client();
  // Whether a console is configured; false: the senders keep what they
  // have queued and try nothing.
  bool consoleConfigured() const { return configured_; }
  // Whether the tunnel is connected now.
  bool connected();

 private:
  LegacyAgentInterface& holder_;
  patterns::XLogWriterInterface& log_;
  std::unique_ptr<ZAD::VornSoapObjectWrapper> wrapper_;
  bool configured_ = false;
};

}  // namespace agent::coordinator
