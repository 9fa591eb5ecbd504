#include "platform/console_control.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/control_signals.h"

namespace platform {
namespace {

struct ConsoleState {
  std::mutex mutex;
  std::vector<ConsoleCtrlHandler> handlers;
  std::thread thread;
  bool quit = false;
};

ConsoleState console;

// The signal's default action, for an event no handler took.
void DefaultAction(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
}

void SignalLoop() {
  const sigset_t waitFor = linux_signals::ControlSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&waitFor, &sig) != 0) continue;
    std::vector<ConsoleCtrlHandler> handlers;
    {
      std::lock_guard<std::mutex> lock(console.mutex);
      if (console.quit) return;
      handlers = console.handlers;
    }
    if (sig == linux_signals::kWakeSignal) continue;
    const std::uint32_t event = sig == SIGQUIT ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    bool handled = false;
    for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it)
      handled = (*it)(event);
    if (!handled) DefaultAction(sig);
  }
}

}  // namespace

bool SetConsoleCtrlHandler(ConsoleCtrlHandler handler, bool add) {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(console.mutex);
    auto& list = console.handlers;
    if (add) {
      list.push_back(handler);
      if (!console.thread.joinable()) {
        console.quit = false;
        // The signal thread and everything it starts inherit the blocked mask.
        const sigset_t oldMask = linux_signals::BlockControlSignals();
        console.thread = std::thread([] {
          SignalLoop();
          linux_signals::DrainWakeSignal();
        });
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
      }
      return true;
    }
    auto found = std::find(list.rbegin(), list.rend(), handler);
    if (found == list.rend()) return false;
    list.erase(std::next(found).base());
    if (!list.empty() || !console.thread.joinable()) return true;
    console.quit = true;
    pthread_kill(console.thread.native_handle(), linux_signals::kWakeSignal);
    finished = std::move(console.thread);
  }
  finished.join();
  return true;
}

}  // namespace platform
