#include "coordinator/core/operation_queue.h"

#include "coordinator/core/message_text.h"
#include "csl/message_ids.h"

namespace agent {

OperationQueue::OperationQueue(patterns::LifetimeManagerInterface& lifetimeManager,
                               patterns::ExceptionStrategyInterface* exceptionStrategy)
    : lifetimeManager_(lifetimeManager), exceptionStrategy_(exceptionStrategy) {}

std::shared_ptr<OperationInterface> OperationQueue::schedule(
    const std::shared_ptr<OperationInterface>& operation) {
  auto queued = std::make_shared<QueuedOperation>(weakWithLifetime(lifetimeManager_, this),
                                                  operation, exceptionStrategy_);
  operation->addObserver(std::weak_ptr<OperationObserverInterface>(queued));
  return queued;
}

void OperationQueue::enqueue(const std::shared_ptr<QueuedOperation>& operation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ >= kLimit) {
      waiting_.push_back(operation);
      return;
    }
    ++running_;
  }
  if (!operation->run()) releasePlace();
}

void OperationQueue::releasePlace() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (waiting_.empty()) {
      --running_;
      return;
    }
    std::shared_ptr<QueuedOperation> next = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    if (next->run()) return;
    lock.lock();
  }
}

// --- Queued operation ------------------------------------------------------

OperationQueue::QueuedOperation::QueuedOperation(
    std::weak_ptr<OperationQueue> queue, std::shared_ptr<OperationInterface> inner,
    patterns::ExceptionStrategyInterface* exceptionStrategy)
    : OperationRelay(exceptionStrategy),
      exceptionStrategy_(exceptionStrategy),
      queue_(std::move(queue)),
      inner_(std::move(inner)) {}

void OperationQueue::QueuedOperation::start() {
  std::shared_ptr<OperationQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != New) return;
    queue = queue_.lock();
    // Without its queue the operation never starts.
    if (!queue) return;
    state_ = Waiting;
  }
  queue->enqueue(shared_from_this());
}

bool OperationQueue::QueuedOperation::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != Waiting) return false;
    state_ = Starting;
  }
  // Started without the lock: a completion during start (on this thread or
  // another) finds Starting, leaves the place to the caller and makes the
  // check below fail.
  try {
    inner_->start();
  } catch (...) {
    // A start that throws must not keep the queue's place.
    if (exceptionStrategy_ != nullptr)
      exceptionStrategy_->HandleException(std::current_exception(), 0);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != Starting) return false;
  state_ = Running;
  return true;
}

OperationStatus OperationQueue::QueuedOperation::getStatus(const std::string& objectName) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == New || state_ == Waiting) {
      OperationStatus status;
      status.statusMessage = renderedMessageText(msg::kOperationQueued);
      return status;
    }
  }
  return inner_->getStatus(objectName);
}

void OperationQueue::QueuedOperation::completed(OperationInterface&,
                                                const OperationStatus& finalStatus,
                                                const std::string& payload) {
  State old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = state_;
    state_ = Finished;
  }
  // The place is given back even when passing the completion on fails, so
  // later operations still start.
  struct PlaceGuard {
    std::shared_ptr<OperationQueue> queue;
    ~PlaceGuard() {
      if (queue) queue->releasePlace();
    }
  } guard{old == Running ? queue_.lock() : nullptr};
  notifyCompleted(finalStatus, payload);
}

}  // namespace agent
