#pragma once
// A file storage that watches its own folder (not sub-folders) with inotify
// on a thread of its own and reports created, deleted and modified files
// and created and deleted sub-folders to its observers, whichever process
// made the change. Renames are a deletion of the old name and a creation of
// the new one.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "patterns/observable_storage_interface.h"
#include "patterns/win/file_storage.h"

namespace patterns {
class ExceptionStrategyInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace patterns::win {

class ObservableFileStorage : public FileStorage, public ObservableStorageInterface {
 public:
  // The strategy and writer are not owned and must outlive the storage.
  // Raises 9951 when the folder cannot be watched, 9952 when the watch
  // thread cannot start.
  ObservableFileStorage(ExceptionStrategyInterface& exceptionStrategy, XLogWriterInterface& log,
                        RelativeToProgram, const std::string& relativePath);
  ObservableFileStorage(ExceptionStrategyInterface& exceptionStrategy, XLogWriterInterface& log,
                        const std::string& fullPath);
  ObservableFileStorage(const ObservableFileStorage&) = delete;
  ObservableFileStorage& operator=(const ObservableFileStorage&) = delete;
  // Stops the watch; no observer is called once it returns.
  virtual ~ObservableFileStorage();

  // Ends the watch and joins its thread; no observer is called once it
  // returns. An owner calls it before it lets go of the storage when an
  // observer may hold the storage's last owner: the storage would otherwise
  // be destroyed on the watch thread, which cannot join itself and is left
  // to end on its own. Called from an observer (on the watch thread) it only
  // ends the watch. Not to be called concurrently with itself.
  void Stop();

  void Attach(std::weak_ptr<StorageObserverInterface> observer) override;
  void Detach(std::weak_ptr<StorageObserverInterface> observer) override;

 private:
  // What the watch thread needs once the storage is gone: an observer that
  // releases the storage's last owner destroys it on that thread, which then
  // stops touching the storage and closes the descriptors itself.
  struct WatchState {
    int inotify = -1;
    int stopEvent = -1;
    std::atomic<bool> orphaned{false};
    ~WatchState();
  };

  enum class Event {
    ResourceCreated,
    ResourceDeleted,
    ResourceModified,
    ContainerCreated,
    ContainerDeleted
  };

  void StartWatch();
  static void WatchThread(ObservableFileStorage* self, std::shared_ptr<WatchState> state);
  // False when the watch must end.
  bool Dispatch(const WatchState& state, const char* buffer, std::size_t length);
  // Never raises: a failure goes to the exception strategy.
  void Notify(const WatchState& state, Event event, const std::string& name);
  void NotifyObservers(const WatchState& state, Event event, const std::string& name);

  ExceptionStrategyInterface& exceptionStrategy_;
  XLogWriterInterface& log_;
  std::mutex observersMutex_;
  std::vector<std::weak_ptr<StorageObserverInterface>> observers_;
  std::shared_ptr<WatchState> state_;
  std::thread thread_;
};

}  // namespace patterns::win
