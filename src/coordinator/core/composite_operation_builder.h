#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coordinator/core/observed_operation.h"

namespace agent {

class CompositeOperationBuilderInterface {
 public:
  virtual void addOperation(const std::shared_ptr<OperationInterface>& operation) = 0;
  virtual void addObject(const std::shared_ptr<OperationInterface>& operation,
                         const std::string& objectName) = 0;
  // The composite (a null operation when nothing was added); resets the builder.
  virtual std::shared_ptr<OperationInterface> build() = 0;
  // kind 1: a failure of the prerequisite is passed on to the dependant;
  // any other kind: the dependant runs after a failed prerequisite anyway.
  virtual void setDependency(const std::shared_ptr<OperationInterface>& dependant,
                             const std::shared_ptr<OperationInterface>& prerequisite, int kind) = 0;
  virtual void setId(const std::string& identifier) = 0;
  virtual void setType(int type) = 0;

 protected:
  ~CompositeOperationBuilderInterface() = default;
};

// Puts operations together. Every misuse throws std::invalid_argument and
// leaves the builder unchanged. Not shared between threads.
class CompositeOperationBuilder : public CompositeOperationBuilderInterface {
 public:
  struct Prerequisite {
    OperationInterface* operation;
    int kind;
  };

  struct ChildEntry {
    std::vector<std::string> objects;
    std::vector<Prerequisite> prerequisites;
    bool hardPrerequisite = false;
  };

  // Starts each child once its prerequisites have finished and completes when
  // every child has stopped. Lock-free: child and object states are atomics
  // changed by compare-and-swap; the child table never changes after build.
  class Operation : public ObservedOperation, public OperationObserverInterface {
   public:
    Operation(std::string identifier, OperationType type,
              const std::vector<std::shared_ptr<OperationInterface>>& children,
              const std::unordered_map<OperationInterface*, ChildEntry>& table,
              patterns::ExceptionStrategyInterface* exceptionStrategy);
    virtual ~Operation() = default;

    void start() override;
    void cancel(const std::string& objectName, bool terminate) override;
    OperationStatus getStatus(const std::string& objectName) override;
    const std::string& getId() override { return identifier_; }
    OperationType getType() override { return type_; }

    void started(OperationInterface& operation) override;
    void notify(OperationInterface& operation, const std::string& objectName,
                OperationError error) override;
    void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                   const std::string& payload) override;
    void checkpoint(OperationInterface& operation, const OperationStatus& status) override;

   private:
    struct Child {
      std::shared_ptr<OperationInterface> operation;
      std::vector<std::string> objects;
      std::unordered_map<std::string, std::atomic<std::int32_t>> objectStates;
      std::vector<std::pair<std::size_t, int>> prerequisites;  // (child index, kind)
      bool hardPrerequisite = false;
      std::atomic<std::int32_t> state{STARTING};
    };

    Child* find(OperationInterface& operation);
    void startEligibleChildren();
    void failChild(Child& child, OperationError error);

    const std::string identifier_;
    const OperationType type_;
    std::vector<std::unique_ptr<Child>> children_;
    std::unordered_map<OperationInterface*, std::size_t> index_;
    std::atomic<std::int32_t> state_{STARTING};
  };

  explicit CompositeOperationBuilder(
      patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr)
      : exceptionStrategy_(exceptionStrategy) {}
  virtual ~CompositeOperationBuilder() = default;

  void addOperation(const std::shared_ptr<OperationInterface>& operation) override;
  void addObject(const std::shared_ptr<OperationInterface>& operation,
                 const std::string& objectName) override;
  std::shared_ptr<OperationInterface> build() override;
  void setDependency(const std::shared_ptr<OperationInterface>& dependant,
                     const std::shared_ptr<OperationInterface>& prerequisite, int kind) override;
  void setId(const std::string& identifier) override;
  void setType(int type) override { type_ = type; }

 private:
  patterns::ExceptionStrategyInterface* const exceptionStrategy_;
  std::vector<std::shared_ptr<OperationInterface>> children_;
  std::unordered_map<OperationInterface*, ChildEntry> childTable_;
  std::string identifier_;
  int type_ = BACKUP;
};

// The combination of two states used where children report one object:
// 0xFFFF wins, then non-stop states (USER_REQUEST over RUNNING), then
// DEFERRED, CANCELLED and COMPLETE; two different failures, or a failure
// and COMPLETE, combine to COMPLETE.
std::int32_t combineOperationStates(std::int32_t a, std::int32_t b);

}  // namespace agent
