#include "platform/time_change_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>

namespace platform {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

// Arms a realtime timer far in the future that the kernel cancels when the
// clock is set.
void Arm(int fd) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  itimerspec spec{};
  spec.it_value.tv_sec = now.tv_sec + 100LL * 365 * 24 * 3600;
  if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) < 0) {
    ThrowErrno("timerfd_settime");
  }
}

class FdTimeChangeWatch final : public TimeChangeWatch {
 public:
  FdTimeChangeWatch(int changeFd, bool isTimer) : changeFd_(changeFd), isTimer_(isTimer) {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
      const int error = errno;
      close(changeFd_);
      throw std::system_error(error, std::system_category(), "eventfd");
    }
  }
  ~FdTimeChangeWatch() override {
    close(changeFd_);
    close(stopFd_);
  }

  bool WaitForChange() override {
    for (;;) {
      pollfd fds[2] = {{stopFd_, POLLIN, 0}, {changeFd_, POLLIN, 0}};
      if (poll(fds, closed_ ? 1 : 2, -1) < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("poll");
      }
      if (fds[0].revents != 0) return false;
      if (fds[1].revents != 0 && Drain()) return true;
    }
  }

  void Stop() override {
    const std::uint64_t one = 1;
    // Fails only when the counter is saturated, which means stopped anyway.
    [[maybe_unused]] auto written = write(stopFd_, &one, sizeof one);
  }

 private:
  // Reads everything pending; true when at least one change was seen.
  bool Drain() {
    bool changed = false;
    for (;;) {
      char buffer[64];
      const auto n = read(changeFd_, buffer, sizeof buffer);
      if (n > 0) {
        // A timer expiry means the clock jumped past the far due time: a change too.
        changed = true;
        if (isTimer_) Arm(changeFd_);
        continue;
      }
      if (n < 0 && errno == ECANCELED) {  // the clock was set
        changed = true;
        Arm(changeFd_);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) ThrowErrno("read");
      if (n == 0) closed_ = true;  // an injected pipe's writer went away
      return changed;
    }
  }

 private:
  int changeFd_;
  bool isTimer_;
  bool closed_ = false;
  int stopFd_ = -1;
};

}  // namespace

std::unique_ptr<TimeChangeWatch> TimeChangeWatch::Create() {
  const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) ThrowErrno("timerfd_create");
  try {
    Arm(fd);
  } catch (...) {
    close(fd);
    throw;
  }
  return std::make_unique<FdTimeChangeWatch>(fd, true);
}

std::unique_ptr<TimeChangeWatch> TimeChangeWatch::FromDescriptor(int changeFd) {
  const int flags = fcntl(changeFd, F_GETFL);
  if (flags < 0 || fcntl(changeFd, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    close(changeFd);
    throw std::system_error(error, std::system_category(), "fcntl");
  }
  return std::make_unique<FdTimeChangeWatch>(changeFd, false);
}

}  // namespace platform
