#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/tavro_export.h"

namespace patterns {
class InStreamInterface;
class StorageInterface;
}  // namespace patterns

namespace tavro {

// A first-in first-out queue of byte blobs kept as files "<n>.pqs.bin" in a
// storage, so it survives restarts: the smallest number found is the head,
// one more than the largest the tail. Blobs are written whole through a
// transacted resource when the storage offers one, so a crash never leaves
// half a blob. In a storage of files the creation of an empty blob and the
// delete of a popped one are synced to the folder before the call returns.
// Thread-safe; the storage must outlive the queue.
class TAVRO_API PersistentQueue {
 public:
  explicit PersistentQueue(patterns::StorageInterface& storage);

  // Stores the whole stream as the new tail; true when the queue was empty.
  bool push(patterns::InStreamInterface& blob);
  // A stream over the head blob (the first that can be opened); empty when
  // the queue is empty.
  std::shared_ptr<patterns::InStreamInterface> front();
  // Deletes the head blob; true when blobs remain.
  bool pop();
  // Moves the head blob out of the queue as "<n>.pqs.bad" beside the items,
  // for a blob that can never be delivered: it is kept for a person to look
  // at and no longer read by the queue. Streams over it must be closed
  // first. True when blobs remain.
  bool setAside();
  std::uint64_t size();

 private:
  patterns::StorageInterface& storage_;
  std::mutex mutex_;
  std::int64_t head_ = 1;
  std::int64_t tail_ = 1;
};

namespace persistent_queue_testing {
using FolderSyncObserver = void (*)(const std::string& folder);
// Called after each folder sync of a queue (null: nothing); returns the
// previous observer.
TAVRO_API FolderSyncObserver setFolderSyncObserver(FolderSyncObserver observer);
}  // namespace persistent_queue_testing

}  // namespace tavro
