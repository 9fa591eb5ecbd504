#include "vault/reconnect_hook.h"

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "vault/socket_helpers.h"

namespace run_manager_behavior {

DefaultBehavior::~DefaultBehavior() = default;

void DefaultBehavior::HandleExitFromReconnectionLoop() {
  throw tracedI18NError(__FILE__, "DefaultBehavior::HandleExitFromReconnectionLoop", __LINE__,
                        VI18NConnError(msg::kVaultReconnectStopped, csl::kSeverityError,
                                       VI18NConnError::kReconnectExhausted));
}

void DefaultBehavior::LogSocketError() { logSocketError(); }

}  // namespace run_manager_behavior

namespace reconnect_hook {
constexpr int kModuleNotFound = 126;

std::mutex& behaviorLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<run_manager_behavior::DefaultBehavior>& behaviorSlot() {
  static std::shared_ptr<run_manager_behavior::DefaultBehavior> behavior =
      std::make_shared<run_manager_behavior::DefaultBehavior>();
  return behavior;
}
// Lock order: stopLock only; nothing is called under it that takes
// another lock.
struct StopState {
  std::mutex stopLock;
  std::condition_variable woken;
  std::set<int> sockets;
};

StopState& stopState() {
  // Never destroyed: a late stop request during the process's exit finds it.
  static StopState* const state = new StopState();
  return *state;
}
}  // namespace reconnect_hook

std::atomic<int32_t>& reconnectionExitMode() {
  static std::atomic<int32_t> mode{0};
  return mode;
}

std::shared_ptr<run_manager_behavior::DefaultBehavior> reconnectionExitBehavior() {
  std::lock_guard<std::mutex> hold(reconnect_hook::behaviorLock());
  return reconnect_hook::behaviorSlot();
}

void setReconnectionExitBehavior(std::shared_ptr<run_manager_behavior::DefaultBehavior> behavior) {
  if (!behavior) behavior = std::make_shared<run_manager_behavior::DefaultBehavior>();
  std::lock_guard<std::mutex> hold(reconnect_hook::behaviorLock());
  reconnect_hook::behaviorSlot() = std::move(behavior);
}

void requestVaultStop() noexcept {
  reconnect_hook::StopState& state = reconnect_hook::stopState();
  {
    std::lock_guard<std::mutex> hold(state.stopLock);
    reconnectionExitMode().store(kLeaveReconnectionLoop);
    // A blocked read sees the end of the stream, a connect in progress is
    // aborted; the owners close the descriptors as they unwind.
    for (int descriptor : state.sockets) ::shutdown(descriptor, SHUT_RDWR);
  }
  state.woken.notify_all();
}

void clearVaultStop() noexcept {
  reconnect_hook::StopState& state = reconnect_hook::stopState();
  std::lock_guard<std::mutex> hold(state.stopLock);
  reconnectionExitMode().store(0);
}

bool vaultStopRequested() noexcept {
  return reconnectionExitMode().load() == kLeaveReconnectionLoop;
}

bool sleepUnlessVaultStop(std::chrono::milliseconds duration) {
  reconnect_hook::StopState& state = reconnect_hook::stopState();
  std::unique_lock<std::mutex> hold(state.stopLock);
  return !state.woken.wait_for(hold, duration, [] { return vaultStopRequested(); });
}

bool adoptVaultSocket(int descriptor) {
  reconnect_hook::StopState& state = reconnect_hook::stopState();
  std::lock_guard<std::mutex> hold(state.stopLock);
  if (vaultStopRequested()) {
    ::close(descriptor);
    return false;
  }
  state.sockets.insert(descriptor);
  return true;
}

int releaseVaultSocket(int descriptor) {
  reconnect_hook::StopState& state = reconnect_hook::stopState();
  std::lock_guard<std::mutex> hold(state.stopLock);
  state.sockets.erase(descriptor);
  return ::close(descriptor);
}

bool traceRouteToAddress(const sockaddr_in&) { return false; }

int loadRasApi() { return reconnect_hook::kModuleNotFound; }

bool redialRasConnection() { return true; }
