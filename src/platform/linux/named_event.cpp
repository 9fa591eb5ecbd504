#include "platform/named_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/configured_folder.h"

namespace platform {
namespace {

std::string defaultEventFolder() { return "/tmp/ostravel-events-" + std::to_string(geteuid()); }

ConfiguredFolder g_eventFolder("OSTRAVEL_EVENT_DIR", defaultEventFolder);

int ensurePrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return EACCES;
  return 0;
}

// "Global\Wyv-OperResult-42" -> "<folder>/Wyv-OperResult-42".
int eventPath(const std::string& name, std::string& path) {
  std::string base = name;
  static const std::string kGlobal = "Global\\";
  if (base.compare(0, kGlobal.size(), kGlobal) == 0) base.erase(0, kGlobal.size());
  if (base.empty() || base == "." || base == "..") return EINVAL;
  for (char& c : base) {
    if (c == '/' || c == '\\') c = '_';
  }
  const std::string folder = EventFolder();
  if (const int rc = ensurePrivateFolder(folder); rc != 0) return rc;
  path = folder + "/" + base;
  return 0;
}

}  // namespace

void SetEventFolder(const std::string& folder) { g_eventFolder.Set(folder); }

std::string EventFolder() { return g_eventFolder.Get(); }

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, int* error) {
  int ignored = 0;
  int& rc = error != nullptr ? *error : ignored;
  std::string path;
  if ((rc = eventPath(name, path)) != 0) return nullptr;
  bool created = true;
  if (mkfifo(path.c_str(), 0600) != 0) {
    if (errno != EEXIST) {
      rc = errno;
      return nullptr;
    }
    created = false;
  }
  // Only a FIFO of our own is opened, never what someone put in its place.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
    rc = fd < 0 ? errno : EACCES;
    if (fd >= 0) close(fd);
    if (created) unlink(path.c_str());
    return nullptr;
  }
  rc = 0;
  return std::unique_ptr<NamedEvent>(new NamedEvent(path, fd, created));
}

NamedEvent::~NamedEvent() {
  if (m_created) unlink(m_path.c_str());
  close(m_fd);
}

bool NamedEvent::TryReset() {
  char buffer[64];
  bool set = false;
  for (;;) {
    const ssize_t n = read(m_fd, buffer, sizeof buffer);
    if (n > 0) {
      set = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return set;
  }
}

int SetNamedEvent(const std::string& name) {
  std::string path;
  if (const int rc = eventPath(name, path); rc != 0) return rc;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  struct stat st {};
  int rc = 0;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    rc = EACCES;
  } else {
    const char byte = 1;
    ssize_t n;
    while ((n = write(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    // A full pipe means the event is set already.
    if (n < 0 && errno != EAGAIN) rc = errno;
  }
  close(fd);
  return rc;
}

int WaitForNamedEvents(const std::vector<NamedEvent*>& events, const std::vector<bool>& reset,
                       int timeoutMs) {
  std::vector<pollfd> fds;
  for (NamedEvent* event : events)
    fds.push_back({event != nullptr ? event->Descriptor() : -1, POLLIN, 0});
  for (;;) {
    const int n = poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    if (n == 0) return -1;
    for (size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      if (i < reset.size() && reset[i] && !events[i]->TryReset())
        continue;  // drained by someone else
      return static_cast<int>(i);
    }
    for (const pollfd& fd : fds) {
      if ((fd.revents & (POLLERR | POLLNVAL)) != 0) return -2;
    }
  }
}

}  // namespace platform
