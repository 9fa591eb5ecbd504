#include "console/zad_timings.h"

#include "patterns/steady_clock.h"

namespace ZAD {

patterns::SteadyClockInterface& ZadTimings::Clock() const {
  return clock != nullptr ? *clock : patterns::SteadyClock::Instance();
}

}  // namespace ZAD
