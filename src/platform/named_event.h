#pragma once

#include <memory>
#include <string>
#include <vector>

// Named auto-reset events between processes. An event is an owner-only FIFO
// in a private folder: the process that waits holds it open, a setter writes
// one byte into it, and a wait drains it. Setting an event that nobody holds
// open fails, as setting a Windows event that does not exist does. Names
// such as "Global\Wyv-OperResult-42" lose their "Global\" prefix.
namespace platform {

// The folder of the events: the one set here, else $OSTRAVEL_EVENT_DIR, else
// "/tmp/ostravel-events-<uid>". It is created with mode 0700 and refused
// when another user owns it or others may enter it.
void SetEventFolder(const std::string& folder);
std::string EventFolder();

class NamedEvent {
 public:
  // Creates the event, or opens it when it exists; null with an errno value
  // in `error` on failure.
  static std::unique_ptr<NamedEvent> Create(const std::string& name, int* error = nullptr);
  // Removes the event when this object created it.
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // True when set, resetting it. Does not block.
  bool TryReset();
  int Descriptor() const { return m_fd; }
  const std::string& Path() const { return m_path; }

 private:
  NamedEvent(std::string path, int fd, bool created)
      : m_path(std::move(path)), m_fd(fd), m_created(created) {}

  std::string m_path;
  int m_fd;
  bool m_created;
};

// Sets the named event: 0, or an errno value (ENOENT or ENXIO when no
// process holds the event).
int SetNamedEvent(const std::string& name);

// Waits without a time limit (timeoutMs < 0) or up to timeoutMs for any of
// the events. Returns the index of the first one set (resetting it only when
// `reset` says so for that index), -1 on time-out, -2 on failure.
int WaitForNamedEvents(const std::vector<NamedEvent*>& events, const std::vector<bool>& reset,
                       int timeoutMs);

}  // namespace platform
