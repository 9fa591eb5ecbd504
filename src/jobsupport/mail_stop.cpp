#include "jobsupport/mail_stop.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace mail {

namespace {

struct StopState {
  std::mutex lock;
  std::atomic<bool> requested{false};
  // Counts while requested; emptied by a clear. -1 when none could be made:
  // poll then ignores it and the sockets' shutdown still ends the waits.
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::set<int> sockets;
};

StopState& state() {
  // Never destroyed: a stop during the process's exit still finds it.
  static StopState* const stop = new StopState();
  return *stop;
}

}  // namespace

void requestMailStop() noexcept {
  StopState& stop = state();
  std::lock_guard<std::mutex> hold(stop.lock);
  stop.requested = true;
  if (stop.event >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop.event, &one, sizeof one);
  }
  // A blocked read sees the end of the stream, a connect in progress is
  // aborted; the owners close the descriptors as they unwind.
  for (const int descriptor : stop.sockets) ::shutdown(descriptor, SHUT_RDWR);
}

void clearMailStop() noexcept {
  StopState& stop = state();
  std::lock_guard<std::mutex> hold(stop.lock);
  stop.requested = false;
  if (stop.event >= 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(stop.event, &count, sizeof count);
  }
}

bool mailStopRequested() noexcept { return state().requested.load(); }

int mailStopEvent() noexcept { return state().event; }

bool adoptMailSocket(int descriptor) noexcept {
  StopState& stop = state();
  std::lock_guard<std::mutex> hold(stop.lock);
  if (stop.requested) return false;
  try {
    stop.sockets.insert(descriptor);
  } catch (...) {
    return false;
  }
  return true;
}

void forgetMailSocket(int descriptor) noexcept {
  StopState& stop = state();
  std::lock_guard<std::mutex> hold(stop.lock);
  stop.sockets.erase(descriptor);
}

}  // namespace mail
