#include "platform/process_signals.h"

#include <pthread.h>

#include <initializer_list>

#include "platform/linux/control_signals.h"

namespace platform {
namespace linux_signals {

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, kWakeSignal);
  return set;
}

sigset_t BlockControlSignals() {
  sigset_t set = ControlSignals();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  return old;
}

void DrainWakeSignal() {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, kWakeSignal);
  const timespec now{0, 0};
  while (sigtimedwait(&wake, nullptr, &now) == kWakeSignal) {
  }
}

}  // namespace linux_signals

void PrepareProcessSignals() {
  // An ignored signal is discarded even while blocked, so sigwait would
  // never see it: give each its default disposition first.
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, linux_signals::kWakeSignal}) std::signal(sig, SIG_DFL);
  linux_signals::BlockControlSignals();
}

}  // namespace platform
