#include "patterns/async_semaphore.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>

#include "csl/lockable.h"
#include "patterns/run_callback_then.h"

namespace patterns {

class AsyncSemaphore::SharedState : public std::enable_shared_from_this<SharedState> {
 public:
  SharedState(AsyncSchedulerInterface& inner, std::uint64_t limit)
      : inner_(inner), free_(std::max<std::uint64_t>(limit, 1)) {}

  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback);
  void CallbackDone();
  void DropQueued();
  void Started(CallbackWrapper& wrapper);

 private:
  void Hand(std::shared_ptr<CallbackWrapper> wrapper);

  AsyncSchedulerInterface& inner_;
  // Recursive: an inner scheduler may run or drop a wrapper on the thread
  // that hands it over.
  OS::LockableImpl<OS::Traits::CriticalSection> lock_{""};
  std::deque<std::shared_ptr<CallbackWrapper>> queue_;
  std::uint64_t free_;
};

class AsyncSemaphore::CallbackWrapper final : public AsyncCallbackInterface {
 public:
  CallbackWrapper(std::shared_ptr<SharedState> state,
                  std::shared_ptr<AsyncCallbackInterface> callback)
      : state_(std::move(state)), callback_(std::move(callback)) {}

  void Run() override {
    state_->Started(*this);
    RunCallbackThen(*callback_, [this] { state_->CallbackDone(); });
  }

  // A wrapper that was given a slot and is dropped unrun hands the slot on.
  ~CallbackWrapper() {
    if (!holdsSlot_) return;
    try {
      state_->CallbackDone();
    } catch (...) {
      // The next callback could not be handed over; nothing to report to.
    }
  }

  // Set while handed over and not yet started. Written by Hand under the
  // state's lock, cleared by Run without it.
  std::atomic<bool> holdsSlot_{false};

 private:
  std::shared_ptr<SharedState> state_;
  std::shared_ptr<AsyncCallbackInterface> callback_;
};

void AsyncSemaphore::SharedState::Schedule(std::shared_ptr<AsyncCallbackInterface> callback) {
  auto wrapper = std::make_shared<CallbackWrapper>(shared_from_this(), std::move(callback));
  releaseLockGuard lock(lock_);
  if (free_ == 0) {
    queue_.push_back(std::move(wrapper));
    return;
  }
  --free_;
  Hand(std::move(wrapper));
}

// Hands a wrapper that holds a slot to the inner scheduler. When the
// scheduler drops it at once (shut down), the slot goes to the next queued
// wrapper here, in a loop, rather than through the dropped wrapper's
// destructor, which would recurse once per queued callback.
void AsyncSemaphore::SharedState::Hand(std::shared_ptr<CallbackWrapper> wrapper) {
  while (wrapper) {
    wrapper->holdsSlot_ = true;
    try {
      inner_.Schedule(wrapper);
    } catch (...) {
      wrapper->holdsSlot_ = false;
      ++free_;
      throw;
    }
    // Shared: the scheduler keeps it. Slot cleared: it already ran inline.
    if (wrapper.use_count() != 1 || !wrapper->holdsSlot_) return;
    wrapper->holdsSlot_ = false;  // dropped unrun: its slot goes on from here
    wrapper.reset();
    if (queue_.empty()) {
      ++free_;
      return;
    }
    wrapper = std::move(queue_.front());
    queue_.pop_front();
  }
}

void AsyncSemaphore::SharedState::Started(CallbackWrapper& wrapper) {
  // No lock: Hand, which may still hold it, sees the wrapper shared until
  // CallbackDone, which waits for the lock, lets the scheduler release it;
  // a wrapper it then sees unshared with its slot kept was dropped unrun.
  wrapper.holdsSlot_ = false;
}

void AsyncSemaphore::SharedState::CallbackDone() {
  releaseLockGuard lock(lock_);
  if (queue_.empty()) {
    ++free_;
    return;
  }
  auto next = std::move(queue_.front());
  queue_.pop_front();
  Hand(std::move(next));
}

void AsyncSemaphore::SharedState::DropQueued() {
  std::deque<std::shared_ptr<CallbackWrapper>> dropped;
  {
    releaseLockGuard lock(lock_);
    dropped.swap(queue_);
  }
}

AsyncSemaphore::AsyncSemaphore(AsyncSchedulerInterface& inner, std::uint64_t limit)
    : state_(std::make_shared<SharedState>(inner, limit)) {}

AsyncSemaphore::~AsyncSemaphore() { state_->DropQueued(); }

void AsyncSemaphore::Schedule(std::shared_ptr<AsyncCallbackInterface> callback) {
  state_->Schedule(std::move(callback));
}

}  // namespace patterns
