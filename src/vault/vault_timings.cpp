#include "vault/vault_timings.h"

#include "patterns/steady_clock.h"

patterns::SteadyClockInterface& VaultTimings::Clock() const {
  return clock != nullptr ? *clock : patterns::SteadyClock::Instance();
}

void VaultTimings::Sleep(std::chrono::milliseconds duration) const {
  if (duration.count() > 0) Clock().SleepFor(duration);
}
