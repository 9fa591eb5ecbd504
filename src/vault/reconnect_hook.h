#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// What leaving the reconnection loop does; one object is shared by the
// process.
namespace run_manager_behavior {
class DefaultBehavior {
 public:
  virtual ~DefaultBehavior();
  // Throws VI18NConnError 8155 with the code of an abandoned recovery.
  virtual void HandleExitFromReconnectionLoop();
  // Logs "CLNT" 4103 with the text of the last socket error.
  virtual void LogSocketError();
};
}  // namespace run_manager_behavior

// The process-wide reconnection-exit hook: mode 1 asks every waiting
// recovery and reply wait to stop.
inline constexpr int32_t kLeaveReconnectionLoop = 1;
std::atomic<int32_t>& reconnectionExitMode();
// A copy of the shared behaviour (never null).
std::shared_ptr<run_manager_behavior::DefaultBehavior> reconnectionExitBehavior();
void setReconnectionExitBehavior(std::shared_ptr<run_manager_behavior::DefaultBehavior> behavior);

// The service's stop as the vault connections see it. A request sets the
// reconnection-exit mode, wakes every vault sleep and shuts down every open
// vault socket, so that a connect, a TLS handshake or a read in progress ends
// at once; until it is cleared no new vault socket is made. Safe from any
// thread; never throws.
void requestVaultStop() noexcept;
// A new run: the exit mode back to 0, vault sockets allowed again.
void clearVaultStop() noexcept;
bool vaultStopRequested() noexcept;
// Sleeps for `duration` on the process's clock; false, early, once a stop is
// requested.
bool sleepUnlessVaultStop(std::chrono::milliseconds duration);
// Vault sockets are known by descriptor, so that a stop reaches them. Adopt
// closes the descriptor and answers false once a stop was requested; release
// forgets and closes it (the result of close(2)), so a stop never shuts down a
// descriptor that another file reuses.
bool adoptVaultSocket(int descriptor);
int releaseVaultSocket(int descriptor);

// The route trace only ran on systems this agent no longer supports: no
// trace, false.
bool traceRouteToAddress(const sockaddr_in& address);

// Dial-up networking does not exist on this platform: loading its library
// answers 126 ("module not found"), and with dial-up never in use a redial
// has nothing to do (true).
int loadRasApi();
bool redialRasConnection();
