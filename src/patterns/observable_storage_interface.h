#pragma once

#include <memory>
#include <string>

namespace patterns {

class StorageInterface;

// Told of changes in a watched folder (names within that folder, UTF-8).
// Called with no lock held, possibly from two threads at once.
class StorageObserverInterface {
 public:
  virtual void OnResourceCreated(StorageInterface& storage, const std::string& name) = 0;
  virtual void OnResourceDeleted(StorageInterface& storage, const std::string& name) = 0;
  virtual void OnResourceModified(StorageInterface& storage, const std::string& name) = 0;
  virtual void OnContainerCreated(StorageInterface& storage, const std::string& name) = 0;
  virtual void OnContainerDeleted(StorageInterface& storage, const std::string& name) = 0;

 protected:
  ~StorageObserverInterface() = default;
};

// Observers are held weakly, in attach order; a gone observer is dropped at
// the next event. Thread-safe.
class ObservableStorageInterface {
 public:
  virtual void Attach(std::weak_ptr<StorageObserverInterface> observer) = 0;
  // Removes every entry for the same object.
  virtual void Detach(std::weak_ptr<StorageObserverInterface> observer) = 0;

 protected:
  ~ObservableStorageInterface() = default;
};

}  // namespace patterns
