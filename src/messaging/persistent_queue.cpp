#include "messaging/persistent_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "patterns/storage_interface.h"
#include "patterns/stream_interface.h"

namespace tavro {

namespace {

const char kSuffix[] = ".pqs.bin";
const char kSetAsideSuffix[] = ".pqs.bad";
constexpr std::size_t kChunk = 4096;

std::string NameOf(std::uint64_t number) { return std::to_string(number) + kSuffix; }

// The number of a queue file name; false for any other name.
bool NumberOf(const std::string& name, std::uint64_t& number) {
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  const std::string digits = name.substr(0, name.size() - suffix);
  if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  number = std::stoull(digits);
  return number != 0;
}

std::atomic<void (*)(const std::string&)> g_folderSyncObserver{nullptr};

// Makes the creation or removal of an item durable; a storage that is not a
// folder of files has nothing to sync.
void SyncFolderOf(patterns::StorageInterface& storage, const std::string& name) {
  auto* files = dynamic_cast<patterns::FileSystemStorageInterface*>(&storage);
  if (files == nullptr) return;
  const std::string path = files->GetPath(name);
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  if (auto observer = g_folderSyncObserver.load()) observer(folder);
}

std::uint64_t Copy(patterns::InStreamInterface& in, patterns::OutStreamInterface& out) {
  char buffer[kChunk];
  std::uint64_t total = 0;
  for (std::uint64_t n; (n = in.Read(buffer, sizeof buffer)) > 0; total += n) out.Write(buffer, n);
  return total;
}

}  // namespace

PersistentQueue::PersistentQueue(patterns::StorageInterface& storage) : storage_(storage) {
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  auto names = storage_.EnumerateResources();
  while (names->MoveNext()) {
    std::uint64_t number;
    if (!NumberOf(names->Current(), number)) continue;
    if (lowest == 0 || number < lowest) lowest = number;
    if (number > highest) highest = number;
  }
  if (highest != 0) {
    head_ = lowest;
    tail_ = highest + 1;
  }
}

bool PersistentQueue::push(patterns::InStreamInterface& blob) {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::string name = NameOf(tail_);
  if (auto* transactional = dynamic_cast<patterns::TransactionalStorageInterface*>(&storage_)) {
    auto out = transactional->CreateTransactedResource(name);
    const std::uint64_t written = Copy(blob, *out);
    out->Commit();
    // A transacted commit without data creates no file; an empty file is
    // whole the moment it exists.
    if (written == 0) {
      storage_.CreateResource(name);
      SyncFolderOf(storage_, name);
    }
  } else {
    auto out = storage_.CreateResource(name);
    Copy(blob, *out);
  }
  const bool wasEmpty = head_ == tail_;
  ++tail_;
  return wasEmpty;
}

std::shared_ptr<patterns::InStreamInterface> PersistentQueue::front() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (; head_ < tail_; ++head_) {
    if (auto in = storage_.OpenResource(NameOf(head_))) return in;
  }
  return nullptr;
}

bool PersistentQueue::pop() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (head_ < tail_) {
    storage_.DeleteResource(NameOf(head_));
    SyncFolderOf(storage_, NameOf(head_));
    ++head_;
  }
  return head_ < tail_;
}

bool PersistentQueue::setAside() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (; head_ < tail_; ++head_) {
    const std::string name = NameOf(head_);
    const std::string aside = std::to_string(head_) + kSetAsideSuffix;
    if (auto* advanced = dynamic_cast<patterns::AdvancedStorageInterface*>(&storage_)) {
      if (!advanced->QueryResource(name)) continue;
      advanced->MoveResource(name, storage_, aside, true);
    } else {
      auto in = storage_.OpenResource(name);
      if (!in) continue;
      Copy(*in, *storage_.CreateResource(aside));
      in.reset();
      storage_.DeleteResource(name);
      SyncFolderOf(storage_, name);
    }
    ++head_;
    break;
  }
  return head_ < tail_;
}

std::uint64_t PersistentQueue::size() {
  std::lock_guard<std::mutex> guard(mutex_);
  return tail_ - head_;
}

namespace persistent_queue_testing {
FolderSyncObserver setFolderSyncObserver(FolderSyncObserver observer) {
  return g_folderSyncObserver.exchange(observer);
}
}  // namespace persistent_queue_testing

}  // namespace tavro
