#include "vault/vault_timings.h"

#include <cstdint>

#include "patterns/steady_clock.h"
#include "vault/reconnect_hook.h"

patterns::SteadyClockInterface& VaultTimings::Clock() const {
  return clock != nullptr ? *clock : patterns::SteadyClock::Instance();
}

void VaultTimings::Sleep(std::chrono::milliseconds duration) const {
  if (duration.count() <= 0 || vaultStopRequested()) return;
  // The process's own sleep wakes at a stop; an injected clock is the test's.
  if (clock == nullptr) {
    sleepUnlessVaultStop(duration);
  } else {
    clock->SleepFor(duration);
  }
}

int32_t VaultTimings::ReplyTimeoutMs() const {
  const auto ms = replyTimeout.count();
  return ms > INT32_MAX ? INT32_MAX : ms < 0 ? 0 : static_cast<int32_t>(ms);
}
