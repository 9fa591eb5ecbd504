#include "vault/reconnect_hook.h"

#include <mutex>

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

bool traceRouteToAddress(const sockaddr_in&) { return false; }

int loadRasApi() { return reconnect_hook::kModuleNotFound; }

bool redialRasConnection() { return true; }
