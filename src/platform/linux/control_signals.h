#pragma once

#include <csignal>

namespace platform::linux_signals {

// Wakes a thread that waits in sigwait without being a control itself.
constexpr int kWakeSignal = SIGUSR1;

// SIGINT, SIGTERM, SIGQUIT and the wake signal.
sigset_t ControlSignals();

// Blocks the control signals in the calling thread; returns the old mask.
sigset_t BlockControlSignals();

// Consumes a wake signal still pending for the calling thread, so that
// unblocking it later cannot end the process.
void DrainWakeSignal();

}  // namespace platform::linux_signals
