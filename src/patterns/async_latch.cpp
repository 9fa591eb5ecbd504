#include "patterns/async_latch.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "patterns/run_callback_then.h"

namespace patterns {

class AsyncLatch::SharedState : public std::enable_shared_from_this<SharedState> {
 public:
  SharedState(AsyncSchedulerInterface& inner, std::shared_ptr<AsyncCallbackInterface> completion)
      : inner_(inner), completion_(std::move(completion)) {}

  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback);
  bool Wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return outstanding_ == 0; });
    return true;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void CallbackDone();

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  AsyncSchedulerInterface& inner_;
  std::shared_ptr<AsyncCallbackInterface> completion_;
  std::int64_t outstanding_ = 0;
  bool closed_ = false;
};

class AsyncLatch::CallbackWrapper final : public AsyncCallbackInterface {
 public:
  CallbackWrapper(std::shared_ptr<SharedState> state,
                  std::shared_ptr<AsyncCallbackInterface> callback)
      : state_(std::move(state)), callback_(std::move(callback)) {}

  void Run() override {
    done_ = true;
    RunCallbackThen(*callback_, [this] { state_->CallbackDone(); });
  }

  // A wrapper dropped unrun (cancelled by its scheduler) still counts down.
  ~CallbackWrapper() {
    if (done_) return;
    try {
      state_->CallbackDone();
    } catch (...) {
      // Only the completion's scheduling can fail; the waiters are released.
    }
  }

  void Disarm() { done_ = true; }

 private:
  std::shared_ptr<SharedState> state_;
  std::shared_ptr<AsyncCallbackInterface> callback_;
  bool done_ = false;
};

void AsyncLatch::SharedState::Schedule(std::shared_ptr<AsyncCallbackInterface> callback) {
  // Declared before the lock: if the inner scheduler drops the wrapper, its
  // destructor counts down, which takes the mutex.
  auto wrapper = std::make_shared<CallbackWrapper>(shared_from_this(), std::move(callback));
  std::lock_guard lock(mutex_);
  ++outstanding_;
  try {
    inner_.Schedule(wrapper);
  } catch (...) {
    --outstanding_;
    wrapper->Disarm();
    throw;
  }
}

void AsyncLatch::SharedState::CallbackDone() {
  std::unique_lock lock(mutex_);
  if (--outstanding_ != 0) return;
  if (!closed_ && completion_) {
    try {
      inner_.Schedule(completion_);
    } catch (...) {
      // Waiters are woken all the same; the error goes to the wrapper's scheduler.
      zero_.notify_all();
      throw;
    }
  }
  zero_.notify_all();
}

AsyncLatch::AsyncLatch(AsyncSchedulerInterface& inner,
                       std::shared_ptr<AsyncCallbackInterface> completion)
    : state_(std::make_shared<SharedState>(inner, std::move(completion))) {}

AsyncLatch::~AsyncLatch() { state_->Close(); }

void AsyncLatch::Schedule(std::shared_ptr<AsyncCallbackInterface> callback) {
  state_->Schedule(std::move(callback));
}

bool AsyncLatch::Wait() { return state_->Wait(); }

}  // namespace patterns
