#include "patterns/win/threadpool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/processor_count.h"

namespace patterns::win {

// Outside the anonymous namespace: the callback classes below hold one.
enum class CallbackState {
  Armed,   // timer whose due time has not come
  Queued,  // waiting for a thread
  Running,
  Finished,  // ran, or was cancelled
};

// One waiting thread's wake-up. The library's timed semaphore wait polls with
// sleeps that grow with the time waited instead of blocking, so a worker idle
// for a while noticed its item late and burnt system calls meanwhile; this
// one sleeps in the kernel until posted or until the deadline.
class WakeFlag {
 public:
  // The poster may still be inside this call when the waiter has woken and
  // freed the flag: a wake-up on a stale address only wakes someone
  // spuriously, which every futex waiter allows for.
  void Post() {
    word_.store(1, std::memory_order_release);
    ::syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  // True once posted (and clears the post); false at the deadline.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (word_.exchange(0, std::memory_order_acquire) == 1) return true;
      timespec at{};
      timespec* limit = nullptr;
      if (deadline != std::chrono::steady_clock::time_point::max()) {
        // The steady clock is CLOCK_MONOTONIC, which FUTEX_WAIT_BITSET's
        // absolute time is measured on.
        const auto since = deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        at.tv_sec = static_cast<time_t>(seconds.count());
        at.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
        limit = &at;
      }
      if (::syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, 0u, limit, nullptr,
                    FUTEX_BITSET_MATCH_ANY) != 0 &&
          errno == ETIMEDOUT) {
        return word_.exchange(0, std::memory_order_acquire) == 1;
      }
    }
  }

 private:
  std::atomic<std::uint32_t> word_{0};
};

namespace {

using Clock = std::chrono::steady_clock;

// Handed out after shutdown has begun: there is nothing to wait for.
class NullWait final : public AsyncWaitInterface {
 public:
  void Wait(bool) override {}
};

}  // namespace

// One scheduled callback. The pool's queues hold it (its self-reference)
// until it has run or been cancelled; wait handles share it.
class Threadpool::CallbackBase : public AsyncWaitInterface {
 public:
  CallbackBase(std::shared_ptr<Engine> engine, std::shared_ptr<AsyncCallbackInterface> callback)
      : engine_(std::move(engine)), callback_(std::move(callback)) {}
  virtual ~CallbackBase() = default;

  void Wait(bool cancelPending) override;

  // All of the following are guarded by the engine's mutex, except that a
  // running item's callback belongs to the thread that runs it.
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<AsyncCallbackInterface> callback_;
  CallbackState state_ = CallbackState::Queued;
  std::thread::id runner_;
  Clock::time_point queuedAt_;
};

class Threadpool::WorkCallback final : public Threadpool::CallbackBase {
 public:
  using CallbackBase::CallbackBase;
};

class Threadpool::TimerCallback final : public Threadpool::CallbackBase {
 public:
  using CallbackBase::CallbackBase;
};

class Threadpool::Engine : public std::enable_shared_from_this<Engine> {
 public:
  Engine(ExceptionStrategyInterface& strategy, const Options& options)
      : strategy_(strategy), options_(options) {
    if (options_.minThreads == 0) {
      options_.minThreads = Threadpool::DefaultMinThreads();
    }
    options_.maxThreads = std::max(options_.maxThreads, options_.minThreads);
  }

  std::shared_ptr<AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delayMs);
  void Shutdown();
  void Wait(CallbackBase& item, bool cancelPending);
  std::size_t ThreadCount() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  std::size_t PeakThreadCount() {
    std::lock_guard lock(mutex_);
    return peakThreads_;
  }
  bool WaitForThreadCount(std::size_t atMost, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return callbackDone_.wait_for(lock, limit, [&] { return threads_.size() <= atMost; });
  }

 private:
  struct Timer {
    Clock::time_point due;
    std::uint64_t sequence;  // keeps timers of equal due time in order
    std::shared_ptr<CallbackBase> item;
    bool operator>(const Timer& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };
  using ThreadList = std::list<std::thread>;
  // An idle worker, waiting for an item handed to it. It sleeps on a
  // wake-up of its own: a hand-off wakes it once, with no lock to fight
  // for on waking, and the waker touches the slot no more once it has
  // posted (the worker may run the item, retire and free the slot at once).
  struct IdleSlot {
    std::thread::id thread;
    bool listed = false;  // in idle_; guarded by the pool's mutex
    // Set by whoever unlisted the slot, before posting; null: stop.
    std::shared_ptr<CallbackBase> handed;
    WakeFlag wake;
  };

  // Queues the item, or hands it to an idle worker; returns that worker's
  // slot, to be given the item once the pool's lock is released.
  [[nodiscard]] IdleSlot* EnqueueLocked(std::shared_ptr<CallbackBase>& item, Clock::time_point now);
  void StartLocked(CallbackBase& item, std::thread::id runner, Clock::time_point now);
  static void HandOff(IdleSlot& slot, std::shared_ptr<CallbackBase> item);
  // Waits for a hand-off (or the stop) until the deadline; the item, or
  // null at the deadline or the stop.
  std::shared_ptr<CallbackBase> WaitForHandOff(IdleSlot& slot, Clock::time_point deadline);
  void StartThreadsLocked(std::size_t count);
  void StartSupervisorLocked();
  void WatchForStarvationLocked();
  void WorkerMain(ThreadList::iterator self);
  void SupervisorMain();
  void RunCallback(CallbackBase& item);
  std::vector<std::thread> TakeExitedLocked();

  ExceptionStrategyInterface& strategy_;
  Options options_;

  // Guards everything below and the state of every callback object.
  std::mutex mutex_;
  std::condition_variable supervisorWake_;  // timers and starvation checks
  std::condition_variable callbackDone_;    // Wait and Shutdown
  bool shuttingDown_ = false;
  std::deque<std::shared_ptr<CallbackBase>> ready_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
  std::uint64_t timerSequence_ = 0;
  ThreadList threads_;
  ThreadList exited_;  // ended workers not yet joined
  std::thread supervisor_;
  // Idle workers, the one that went idle last on top: its cache is warm, and
  // the ones below retire once the load no longer needs them. Listed while
  // ready_ holds work only until the handed thread starts and passes it on.
  std::vector<IdleSlot*> idle_;
  bool handing_ = false;     // a handed item's thread has not started yet
  std::size_t running_ = 0;  // threads inside a callback, or handed one
  std::size_t peakThreads_ = 0;
  // Set while the supervisor watches a queue that no free thread was there
  // to take; cleared once it finds the queue empty.
  bool watchingQueue_ = false;
  // Last sign that the queue moves: a callback started or the pool grew.
  Clock::time_point progressAt_;
};

std::size_t Threadpool::DefaultMinThreads() {
  return std::max<std::size_t>(4, 2 * std::size_t{platform::UsableProcessorCount()});
}

void Threadpool::CallbackBase::Wait(bool cancelPending) { engine_->Wait(*this, cancelPending); }

std::shared_ptr<AsyncWaitInterface> Threadpool::Engine::ScheduleAfter(
    std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delayMs) {
  std::unique_lock lock(mutex_);
  if (shuttingDown_) {
    lock.unlock();
    callback.reset();  // its destructor may schedule again: never under the lock
    return std::make_shared<NullWait>();
  }
  const auto now = Clock::now();
  if (delayMs == 0) {
    auto item = std::make_shared<WorkCallback>(shared_from_this(), std::move(callback));
    std::shared_ptr<CallbackBase> work = item;
    IdleSlot* idle = EnqueueLocked(work, now);
    lock.unlock();
    if (idle != nullptr) HandOff(*idle, std::move(work));
    return item;
  }
  auto item = std::make_shared<TimerCallback>(shared_from_this(), std::move(callback));
  item->state_ = CallbackState::Armed;
  const bool earliest =
      timers_.empty() || now + std::chrono::milliseconds(delayMs) < timers_.top().due;
  timers_.push(Timer{now + std::chrono::milliseconds(delayMs), timerSequence_++, item});
  StartSupervisorLocked();
  if (earliest) supervisorWake_.notify_one();
  return item;
}

Threadpool::Engine::IdleSlot* Threadpool::Engine::EnqueueLocked(std::shared_ptr<CallbackBase>& item,
                                                                Clock::time_point now) {
  if (!idle_.empty() && !handing_) {
    // An idle thread takes it: nothing can starve, the supervisor sleeps on.
    // One hand-off at a time: until that thread runs, more work queues, and
    // it passes the queue's head on when it starts, so a burst of short
    // items wakes no more threads than it keeps busy.
    handing_ = true;
    IdleSlot* slot = idle_.back();
    idle_.pop_back();
    slot->listed = false;
    StartLocked(*item, slot->thread, now);
    return slot;
  }
  item->state_ = CallbackState::Queued;
  item->queuedAt_ = now;
  ready_.push_back(std::move(item));
  if (threads_.size() < options_.minThreads) {
    const auto before = threads_.size();
    StartThreadsLocked(1);
    if (threads_.size() > before) return nullptr;
  }
  WatchForStarvationLocked();
  return nullptr;
}

void Threadpool::Engine::StartLocked(CallbackBase& item, std::thread::id runner,
                                     Clock::time_point now) {
  item.state_ = CallbackState::Running;
  item.runner_ = runner;
  ++running_;
  progressAt_ = now;
}

void Threadpool::Engine::HandOff(IdleSlot& slot, std::shared_ptr<CallbackBase> item) {
  slot.handed = std::move(item);
  slot.wake.Post();
}

std::shared_ptr<Threadpool::CallbackBase> Threadpool::Engine::WaitForHandOff(
    IdleSlot& slot, Clock::time_point deadline) {
  if (!slot.wake.WaitUntil(deadline)) return nullptr;
  return std::move(slot.handed);
}

void Threadpool::Engine::WatchForStarvationLocked() {
  if (watchingQueue_) return;
  watchingQueue_ = true;
  StartSupervisorLocked();
  supervisorWake_.notify_one();
}

void Threadpool::Engine::StartThreadsLocked(std::size_t count) {
  for (std::size_t i = 0; i < count && threads_.size() < options_.maxThreads; ++i) {
    threads_.emplace_back();
    auto self = std::prev(threads_.end());
    try {
      // The thread shares the engine: a pool shut down from its own
      // callback detaches that thread, which still leaves its loop here.
      *self = std::thread([engine = shared_from_this(), self] { engine->WorkerMain(self); });
    } catch (const std::system_error&) {
      // Out of threads: the ones we have keep working through the queue.
      threads_.erase(self);
      return;
    }
    peakThreads_ = std::max(peakThreads_, threads_.size());
  }
}

void Threadpool::Engine::StartSupervisorLocked() {
  if (!supervisor_.joinable()) {
    supervisor_ = std::thread([engine = shared_from_this()] { engine->SupervisorMain(); });
  }
}

std::vector<std::thread> Threadpool::Engine::TakeExitedLocked() {
  std::vector<std::thread> exited;
  for (auto& thread : exited_) {
    if (thread.joinable()) exited.push_back(std::move(thread));
  }
  exited_.clear();
  return exited;
}

void Threadpool::Engine::RunCallback(CallbackBase& item) {
  try {
    item.callback_->Run();
  } catch (...) {
    try {
      strategy_.HandleException(std::current_exception(), 0);
    } catch (...) {
      // A strategy must not throw; if one does, the pool thread survives it.
    }
  }
}

void Threadpool::Engine::WorkerMain(ThreadList::iterator self) {
  pthread_setname_np(pthread_self(), "ostravel-pool");
  IdleSlot slot;
  slot.thread = std::this_thread::get_id();
  std::shared_ptr<CallbackBase> item;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!ready_.empty()) {
      item = std::move(ready_.front());
      ready_.pop_front();
      StartLocked(*item, slot.thread, Clock::now());
      lock.unlock();
    } else {
      if (shuttingDown_) break;
      slot.listed = true;
      idle_.push_back(&slot);
      auto joinable = TakeExitedLocked();
      lock.unlock();
      for (auto& thread : joinable) thread.join();
      item = WaitForHandOff(slot, Clock::now() + options_.idleTimeout);
      if (!item) {
        lock.lock();
        if (slot.listed) {
          std::erase(idle_, &slot);
          slot.listed = false;
          if (shuttingDown_ || threads_.size() > options_.minThreads) break;
          continue;
        }
        // Picked just as its time ran out: the item is on its way.
        lock.unlock();
        item = WaitForHandOff(slot, Clock::time_point::max());
      }
      lock.lock();
      handing_ = false;
      std::shared_ptr<CallbackBase> next;
      IdleSlot* idle = nullptr;
      if (!ready_.empty() && !idle_.empty()) {
        next = std::move(ready_.front());
        ready_.pop_front();
        idle = EnqueueLocked(next, Clock::now());
      }
      lock.unlock();
      if (idle != nullptr) HandOff(*idle, std::move(next));
    }
    RunCallback(*item);
    // Released before the item counts as finished: its destructors may
    // schedule again or block, and the thread counts as busy until they are
    // done. No one else touches a running item's callback.
    item->callback_.reset();
    lock.lock();
    item->state_ = CallbackState::Finished;
    item->runner_ = {};
    --running_;
    callbackDone_.notify_all();
    item.reset();
  }
  // Joined by a worker going idle, or by Shutdown.
  exited_.splice(exited_.end(), threads_, self);
  callbackDone_.notify_all();
}

void Threadpool::Engine::SupervisorMain() {
  pthread_setname_np(pthread_self(), "ostravel-timer");
  std::unique_lock lock(mutex_);
  while (!shuttingDown_) {
    auto now = Clock::now();
    while (!timers_.empty() && timers_.top().due <= now) {
      auto item = timers_.top().item;
      timers_.pop();
      // Handed over under the pool's lock: the worker does not need it.
      if (IdleSlot* idle = EnqueueLocked(item, now)) HandOff(*idle, std::move(item));
    }
    auto wakeAt = Clock::time_point::max();
    if (!timers_.empty()) wakeAt = timers_.top().due;
    if (watchingQueue_ && ready_.empty()) watchingQueue_ = false;
    if (watchingQueue_) {
      // A long queue of short callbacks is not starvation: the queue stalls
      // only when nothing has started for the whole delay.
      const auto stalledSince = std::max(ready_.front()->queuedAt_, progressAt_);
      if (now - stalledSince < options_.starvationDelay) {
        wakeAt = std::min(wakeAt, stalledSince + options_.starvationDelay);
      } else {
        // Every thread is inside a callback that blocks: double the pool,
        // but no more than is queued. (A thread outside a callback is
        // between items, or leaving, and takes the queue's head itself.)
        if (running_ >= threads_.size()) {
          StartThreadsLocked(std::max<std::size_t>(1, std::min(ready_.size(), threads_.size())));
          progressAt_ = now;
        }
        wakeAt = std::min(wakeAt, now + options_.starvationDelay);
      }
    }
    if (wakeAt == Clock::time_point::max()) {
      supervisorWake_.wait(lock);
    } else {
      supervisorWake_.wait_until(lock, wakeAt);
    }
  }
}

void Threadpool::Engine::Wait(CallbackBase& item, bool cancelPending) {
  std::shared_ptr<AsyncCallbackInterface> cancelled;
  std::shared_ptr<CallbackBase> selfReference;
  {
    std::unique_lock lock(mutex_);
    if (item.state_ == CallbackState::Running && item.runner_ == std::this_thread::get_id()) {
      return;  // waiting for itself from inside its own callback would never end
    }
    if (item.state_ == CallbackState::Queued && cancelPending) {
      auto it = std::find_if(ready_.begin(), ready_.end(),
                             [&](auto& queued) { return queued.get() == &item; });
      if (it != ready_.end()) {
        selfReference = std::move(*it);
        ready_.erase(it);
      }
      item.state_ = CallbackState::Finished;
      cancelled = std::move(item.callback_);
      callbackDone_.notify_all();
    }
    callbackDone_.wait(lock, [&] {
      return item.state_ != CallbackState::Queued && item.state_ != CallbackState::Running;
    });
  }
  // Released outside the lock: a destructor may schedule again.
}

void Threadpool::Engine::Shutdown() {
  std::vector<std::shared_ptr<CallbackBase>> cancelled;
  std::vector<std::shared_ptr<AsyncCallbackInterface>> callbacks;
  std::unique_lock lock(mutex_);
  if (shuttingDown_) return;
  shuttingDown_ = true;
  for (auto& item : ready_) cancelled.push_back(std::move(item));
  ready_.clear();
  for (; !timers_.empty(); timers_.pop()) cancelled.push_back(timers_.top().item);
  for (auto& item : cancelled) {
    item->state_ = CallbackState::Finished;
    callbacks.push_back(std::move(item->callback_));
  }
  // Listed slots stay listed: each worker unlists its own as it leaves.
  for (IdleSlot* slot : idle_) slot->wake.Post();
  supervisorWake_.notify_all();
  callbackDone_.notify_all();
  lock.unlock();

  // A cancelled callback's destructor is its completion hook: a latch or
  // semaphore wrapper releases its waiters there, so running callbacks that
  // wait for them can finish.
  callbacks.clear();
  cancelled.clear();

  lock.lock();
  // Shut down from one of its own callbacks: that thread cannot be joined;
  // it is detached and leaves its loop once the callback returns.
  const auto self = std::this_thread::get_id();
  std::size_t own = 0;
  for (auto& thread : threads_) {
    if (thread.get_id() == self) {
      thread.detach();
      own = 1;
    }
  }
  // Running callbacks finish; the workers then leave their loops.
  callbackDone_.wait(lock, [&] { return running_ == own && threads_.size() == own; });
  auto threads = TakeExitedLocked();
  if (supervisor_.joinable()) threads.push_back(std::move(supervisor_));
  lock.unlock();
  for (auto& thread : threads) thread.join();
}

Threadpool::Threadpool(ExceptionStrategyInterface& exceptionStrategy)
    : Threadpool(exceptionStrategy, Options{}) {}

Threadpool::Threadpool(ExceptionStrategyInterface& exceptionStrategy, const Options& options)
    : engine_(std::make_shared<Engine>(exceptionStrategy, options)) {}

Threadpool::~Threadpool() { Shutdown(); }

void Threadpool::Schedule(std::shared_ptr<AsyncCallbackInterface> callback) {
  ScheduleAfter(std::move(callback), 0);
}

std::shared_ptr<AsyncWaitInterface> Threadpool::ScheduleAfter(
    std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delayMs) {
  return engine_->ScheduleAfter(std::move(callback), delayMs);
}

void Threadpool::Shutdown() { engine_->Shutdown(); }

std::size_t Threadpool::ThreadCount() const { return engine_->ThreadCount(); }

std::size_t Threadpool::PeakThreadCount() const { return engine_->PeakThreadCount(); }

bool Threadpool::WaitForThreadCount(std::size_t atMost, std::chrono::milliseconds limit) const {
  return engine_->WaitForThreadCount(atMost, limit);
}

}  // namespace patterns::win
