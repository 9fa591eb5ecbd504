#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "coordinator/core/observed_operation.h"

namespace agent {

class OperationSchedulerInterface {
 public:
  // A queued operation for the operation; nothing is started.
  virtual std::shared_ptr<OperationInterface> schedule(
      const std::shared_ptr<OperationInterface>& operation) = 0;

 protected:
  ~OperationSchedulerInterface() = default;
};

// Runs started queued operations one at a time, on the thread that calls
// start or that reports the previous completion; it has no thread of its own.
// No lock is held while another is taken, and none while an operation,
// observer or exception strategy is called.
class OperationQueue : public OperationSchedulerInterface {
 public:
  class QueuedOperation : public std::enable_shared_from_this<QueuedOperation>,
                          public OperationRelay {
   public:
    QueuedOperation(std::weak_ptr<OperationQueue> queue, std::shared_ptr<OperationInterface> inner,
                    patterns::ExceptionStrategyInterface* exceptionStrategy);
    virtual ~QueuedOperation() = default;

    void start() override;
    void cancel(const std::string& objectName, bool terminate) override {
      inner_->cancel(objectName, terminate);
    }
    OperationStatus getStatus(const std::string& objectName) override;
    const std::string& getId() override { return inner_->getId(); }
    OperationType getType() override { return inner_->getType(); }

    // Starts the inner operation when waiting; true when it now holds a place.
    bool run();

    void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                   const std::string& payload) override;

   private:
    enum State { New = 0, Waiting = 1, Starting = 2, Running = 3, Finished = 4 };

    patterns::ExceptionStrategyInterface* const exceptionStrategy_;
    std::mutex mutex_;  // guards state_
    const std::weak_ptr<OperationQueue> queue_;
    const std::shared_ptr<OperationInterface> inner_;
    State state_ = New;
  };

  static constexpr int kLimit = 1;

  // lifetimeManager: of the queue's owner, which gives queued operations
  // their weak reference to the queue.
  explicit OperationQueue(patterns::LifetimeManagerInterface& lifetimeManager,
                          patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr);
  virtual ~OperationQueue() = default;

  std::shared_ptr<OperationInterface> schedule(
      const std::shared_ptr<OperationInterface>& operation) override;

 private:
  void enqueue(const std::shared_ptr<QueuedOperation>& operation);
  void releasePlace();

  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::ExceptionStrategyInterface* const exceptionStrategy_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<QueuedOperation>> waiting_;
  int running_ = 0;
};

}  // namespace agent
