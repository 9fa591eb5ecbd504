#include "patterns/win/observable_file_storage.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/plib_error.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/os_error.h"

namespace patterns::win {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR;

}  // namespace

ObservableFileStorage::ObservableFileStorage(ExceptionStrategyInterface& exceptionStrategy,
                                             XLogWriterInterface& log, RelativeToProgram tag,
                                             const std::string& relativePath)
    : FileStorage(tag, relativePath), exceptionStrategy_(exceptionStrategy), log_(log) {
  StartWatch();
}

ObservableFileStorage::ObservableFileStorage(ExceptionStrategyInterface& exceptionStrategy,
                                             XLogWriterInterface& log, const std::string& fullPath)
    : FileStorage(fullPath), exceptionStrategy_(exceptionStrategy), log_(log) {
  StartWatch();
}

ObservableFileStorage::WatchState::~WatchState() {
  if (inotify >= 0) close(inotify);
  if (stopEvent >= 0) close(stopEvent);
}

void ObservableFileStorage::StartWatch() {
  auto state = std::make_shared<WatchState>();
  state->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify < 0)
    ThrowPlibError(msg::kFolderWatchOpenFailed, {Root(), platform::formatOSError(errno)});
  if (inotify_add_watch(state->inotify, Root().c_str(), kWatchMask) < 0) {
    ThrowPlibError(msg::kFolderWatchOpenFailed, {Root(), platform::formatOSError(errno)});
  }
  state->stopEvent = eventfd(0, EFD_CLOEXEC);
  if (state->stopEvent < 0)
    ThrowPlibError(msg::kFolderWatchStartFailed, {Root(), platform::formatOSError(errno)});
  try {
    thread_ = std::thread(&ObservableFileStorage::WatchThread, this, state);
  } catch (const std::system_error& e) {
    ThrowPlibError(msg::kFolderWatchStartFailed, {Root(), e.what()});
  }
  state_ = std::move(state);
}

ObservableFileStorage::~ObservableFileStorage() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    state_->orphaned = true;
    thread_.detach();
    return;
  }
  Stop();
}

void ObservableFileStorage::Stop() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    state_->orphaned = true;  // the loop ends once the observer returns
    return;
  }
  const std::uint64_t one = 1;
  if (write(state_->stopEvent, &one, sizeof one) == sizeof one) {
    thread_.join();
  } else {
    // Cannot wake the thread: let it end on its own.
    state_->orphaned = true;
    thread_.detach();
  }
}

void ObservableFileStorage::Attach(std::weak_ptr<StorageObserverInterface> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_.push_back(std::move(observer));
}

void ObservableFileStorage::Detach(std::weak_ptr<StorageObserverInterface> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  std::erase_if(observers_, [&](const std::weak_ptr<StorageObserverInterface>& entry) {
    return !entry.owner_before(observer) && !observer.owner_before(entry);
  });
}

void ObservableFileStorage::WatchThread(ObservableFileStorage* self,
                                        std::shared_ptr<WatchState> state) {
  // Large enough for many events per read; the kernel's own queue is what
  // overflows when observers are slow.
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{state->stopEvent, POLLIN, 0}, {state->inotify, POLLIN, 0}};
  while (!state->orphaned) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      self->log_.Write(*MakeError(kPlibFacility, msg::kFolderWatchFailed,
                                  {self->Root(), platform::formatOSError(errno)})
                            .GetMessage());
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents == 0) continue;
    const ssize_t n = read(state->inotify, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      self->log_.Write(*MakeError(kPlibFacility, msg::kFolderWatchFailed,
                                  {self->Root(), platform::formatOSError(errno)})
                            .GetMessage());
      return;
    }
    if (!self->Dispatch(*state, buffer, static_cast<std::size_t>(n))) return;
  }
}

bool ObservableFileStorage::Dispatch(const WatchState& state, const char* buffer,
                                     std::size_t length) {
  std::size_t offset = 0;
  bool goOn = true;
  while (offset + sizeof(inotify_event) <= length && !state.orphaned) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
    offset += sizeof(inotify_event) + event->len;
    const std::string name = event->len > 0 ? std::string(event->name) : std::string();
    const bool folder = (event->mask & IN_ISDIR) != 0;
    if (event->mask & IN_Q_OVERFLOW) {
      VI18NError lost(kPlibFacility, msg::kFolderChangesLost, csl::kSeverityWarning,
                      I18NMessage::Parameter(Root()));
      log_.Write(*lost.GetMessage());
    } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      log_.Write(*MakeError(kPlibFacility, msg::kFolderWatchFailed,
                            {Root(), "The watched folder was removed or moved."})
                      .GetMessage());
      goOn = false;
    } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
      Notify(state, folder ? Event::ContainerCreated : Event::ResourceCreated, name);
    } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
      Notify(state, folder ? Event::ContainerDeleted : Event::ResourceDeleted, name);
    } else if ((event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) && !folder) {
      Notify(state, Event::ResourceModified, name);
    }
  }
  return goOn;
}

void ObservableFileStorage::Notify(const WatchState& state, Event event, const std::string& name) {
  try {
    NotifyObservers(state, event, name);
  } catch (...) {
    // The watch goes on: one failing observer must not silence it.
    if (!state.orphaned) exceptionStrategy_.HandleException(std::current_exception(), 0);
  }
}

void ObservableFileStorage::NotifyObservers(const WatchState& state, Event event,
                                            const std::string& name) {
  std::vector<std::weak_ptr<StorageObserverInterface>> copy;
  {
    std::lock_guard<std::mutex> lock(observersMutex_);
    copy = observers_;
  }
  for (const auto& entry : copy) {
    if (state.orphaned) return;  // destroyed by the previous observer
    std::shared_ptr<StorageObserverInterface> observer = entry.lock();
    if (!observer) {
      Detach(entry);
      continue;
    }
    StorageInterface& self = static_cast<AdvancedStorageInterface&>(*this);
    switch (event) {
      case Event::ResourceCreated:
        observer->OnResourceCreated(self, name);
        break;
      case Event::ResourceDeleted:
        observer->OnResourceDeleted(self, name);
        break;
      case Event::ResourceModified:
        observer->OnResourceModified(self, name);
        break;
      case Event::ContainerCreated:
        observer->OnContainerCreated(self, name);
        break;
      case Event::ContainerDeleted:
        observer->OnContainerDeleted(self, name);
        break;
    }
  }
}

}  // namespace patterns::win
