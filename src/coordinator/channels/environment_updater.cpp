#include "coordinator/channels/environment_updater.h"

#include "patterns/system_clock_interface.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

namespace {
constexpr int kUpdaterTraceLevel = 3;
}  // namespace

EnvironmentUpdater::EnvironmentUpdater(SystemInfoUploadInterface& notifier,
                                       patterns::SystemClockInterface& clock,
                                       patterns::TraceWriterInterface& trace)
    : notifier_(notifier), clock_(clock), trace_(trace) {}

void EnvironmentUpdater::OnClientConnected(tavro::BrokerServiceInterface&, const std::string&,
                                           const std::string&) {
  const isotime now = clock_.UniversalNow();
  std::lock_guard<std::mutex> lock(mutex_);
  // A clock that moved backwards counts as no time passed.
  if (lastUpdate_ && VDateTime::SecondsUntil(&*lastUpdate_, &now) <= kQuietSeconds) return;
  trace_.Trace(kUpdaterTraceLevel,
               "Sending environment information update to the management layer");
  notifier_.uploadSystemInfo();
  lastUpdate_ = now;
}

}  // namespace agent::coordinator
