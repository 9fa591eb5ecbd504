#include "messaging/persistent_queue.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <string>

#include "patterns/storage_interface.h"
#include "patterns/stream_interface.h"

namespace tavro {

namespace {

const char kSuffix[] = ".pqs.bin";
const char kSetAsideSuffix[] = ".pqs.bad";
constexpr std::size_t kChunk = 4096;

std::string NameOf(std::int64_t number) { return std::to_string(number) + kSuffix; }

// The number of a queue file name: the suffix in any letter case after a
// decimal number with at most one sign; false for any other name. A name
// whose number leaves no room for the tail after it is not the queue's.
bool NumberOf(const std::string& name, std::int64_t& number) {
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() <= suffix ||
      strncasecmp(name.c_str() + name.size() - suffix, kSuffix, suffix) != 0)
    return false;
  const char* first = name.data();
  const char* last = name.data() + name.size() - suffix;
  // from_chars takes a minus sign but not a plus.
  if (*first == '+') ++first;
  if (first == last || (*first == '-' && name[0] == '+')) return false;
  const auto [end, error] = std::from_chars(first, last, number);
  return error == std::errc() && end == last && number != std::numeric_limits<std::int64_t>::max();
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
  bool seen = false;
  auto names = storage_.EnumerateResources();
  while (names->MoveNext()) {
    std::int64_t number;
    if (!NumberOf(names->Current(), number)) continue;
    head_ = seen ? std::min(head_, number) : number;
    tail_ = seen ? std::max(tail_, number + 1) : number + 1;
    seen = true;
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
  // Unsigned, so that the widest span of numbers does not overflow.
  return static_cast<std::uint64_t>(tail_) - static_cast<std::uint64_t>(head_);
}

namespace persistent_queue_testing {
FolderSyncObserver setFolderSyncObserver(FolderSyncObserver observer) {
  return g_folderSyncObserver.exchange(observer);
}
}  // namespace persistent_queue_testing

}  // namespace tavro
