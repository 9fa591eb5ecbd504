#pragma once
// The Hyper-V side of a failsafe backup: each attempt is a new backup
// operation over the task's properties with the attempt's number and
// machines in place of the task's own, the retry messages go to the job log,
// and a fixed table says which failures of one machine are worth another
// attempt. Lives in the workers library because the failsafe operation it
// serves sits in the coordinator core, above the Hyper-V library.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/core/failsafe_operation.h"

namespace patterns {
class PropertyReaderInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace hyperv {

// Keeps no state between calls; the failsafe operation calls it under its own
// lock, so calls never overlap.
class FailsafeOperationStrategy final : public agent::FailsafeOperationStrategyInterface {
 public:
  // (attempt, the attempt's properties) -> the attempt's operation, not
  // started. The properties live only during the call: the operation copies
  // what it keeps. Its errors reach the failsafe operation unchanged.
  using OperationFactory = std::function<std::shared_ptr<agent::OperationInterface>(
      std::int32_t attempt, const patterns::PropertyReaderInterface& properties)>;

  // The task's properties and the log are not owned and outlive the strategy.
  FailsafeOperationStrategy(const patterns::PropertyReaderInterface& taskProperties,
                            patterns::XLogWriterInterface& log, OperationFactory operationFactory);

  void finished(agent::OperationState, const std::vector<std::string>&) override {}
  // For a retry (attempt above 0) first logs each machine, then the retry
  // summary.
  std::shared_ptr<agent::OperationInterface> createOperation(
      int attempt, const std::vector<std::string>& objectNames) override;
  // Depends on the error alone.
  bool isRetriable(int attempt, const std::string& objectName,
                   agent::OperationError error) override;

 private:
  const patterns::PropertyReaderInterface& taskProperties_;
  patterns::XLogWriterInterface& log_;
  OperationFactory operationFactory_;
};

}  // namespace hyperv
