#pragma once

// A real AF_UNIX datagram socket standing in for systemd's notify socket.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform_test {

class NotifySocket {
 public:
  NotifySocket() {
    char pattern[] = "/tmp/ostravel-notify-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    path_ = folder_ + "/notify";
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind notify socket");
    }
  }
  ~NotifySocket() {
    close(fd_);
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  const std::string& Path() const { return path_; }

  // The next datagram, or nothing after the time-out.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform_test
