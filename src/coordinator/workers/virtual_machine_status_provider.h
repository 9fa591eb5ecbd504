#pragma once
// The last backup outcome of every (computer, virtual machine) pair, one
// JSON property-set file per pair "<computer>.<machine>.status.cfg".

#include <cstdint>
#include <mutex>
#include <string>

#include "coordinator/core/job_status_provider_interface.h"

namespace patterns {
class ExceptionStrategyInterface;
class PropertySetSerializerInterface;
class SystemClockInterface;
class TransactionalStorageInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// The job key of a locator is the computer id. Ids that are no plain names
// never reach the disk: reads give the empty record, updates fail. Every
// update is one read-change-write under the store's mutex, written through
// a transacted writer, so concurrent updates of a pair never undo each
// other; reads take the same mutex, as the storage does not share a file
// its writer still holds. Thread-safe.
class VirtualMachineStatusProvider : public JobStatusProviderInterface {
 public:
  // Every argument outlives the provider.
  VirtualMachineStatusProvider(patterns::SystemClockInterface& clock,
                               patterns::TransactionalStorageInterface& storage,
                               patterns::PropertySetSerializerInterface& serializer,
                               patterns::XLogWriterInterface& xlog,
                               patterns::ExceptionStrategyInterface& exceptionStrategy);
  virtual ~VirtualMachineStatusProvider() = default;

  static std::string fileName(const std::string& computerId, const std::string& virtualMachineId);

  // The pairs of the files present; storage errors reach the caller.
  patterns::EnumeratorPtr<const JobLocator> EnumerateJobs() override;
  // A missing file gives the empty record, a corrupt one the empty record
  // with the computer id and a warning; other failures throw.
  VirtualMachineStatus GetStatus(const std::string& computerId,
                                 const std::string& virtualMachineId) override;
  // Never throw: failures are logged.
  void SetState(const std::string& computerId, const std::string& virtualMachineId,
                JobState state) override;
  void SetStateAndSize(const std::string& computerId, const std::string& virtualMachineId,
                       JobState state, std::int64_t size) override;
  // Failures reach the caller.
  void SetNameAndWorker(const std::string& computerId, const std::string& virtualMachineId,
                        const std::string& name, const std::string& worker) override;
  void SetTask(const std::string& computerId, const std::string& virtualMachineId,
               const std::string& taskId, const std::string& taskName) override;

 private:
  void updateState(const std::string& computerId, const std::string& virtualMachineId,
                   JobState state, const std::int64_t* size);
  VirtualMachineStatus read(const std::string& computerId, const std::string& virtualMachineId);
  void write(const std::string& computerId, const std::string& virtualMachineId,
             const VirtualMachineStatus& status);

  patterns::SystemClockInterface& clock_;
  patterns::TransactionalStorageInterface& storage_;
  patterns::PropertySetSerializerInterface& serializer_;
  patterns::XLogWriterInterface& xlog_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  // Held across each read and each read-change-write.
  std::mutex updateMutex_;
};

// Passes every call on, except that a status read never fails: its error
// goes to the exception strategy and the empty record is returned.
class FailsafeVirtualMachineStatusProvider : public JobStatusProviderInterface {
 public:
  FailsafeVirtualMachineStatusProvider(JobStatusProviderInterface& inner,
                                       patterns::ExceptionStrategyInterface& exceptionStrategy)
      : inner_(inner), exceptionStrategy_(exceptionStrategy) {}
  virtual ~FailsafeVirtualMachineStatusProvider() = default;

  patterns::EnumeratorPtr<const JobLocator> EnumerateJobs() override {
    return inner_.EnumerateJobs();
  }
  VirtualMachineStatus GetStatus(const std::string& computerId,
                                 const std::string& virtualMachineId) override;
  void SetState(const std::string& computerId, const std::string& virtualMachineId,
                JobState state) override {
    inner_.SetState(computerId, virtualMachineId, state);
  }
  void SetStateAndSize(const std::string& computerId, const std::string& virtualMachineId,
                       JobState state, std::int64_t size) override {
    inner_.SetStateAndSize(computerId, virtualMachineId, state, size);
  }
  void SetNameAndWorker(const std::string& computerId, const std::string& virtualMachineId,
                        const std::string& name, const std::string& worker) override {
    inner_.SetNameAndWorker(computerId, virtualMachineId, name, worker);
  }
  void SetTask(const std::string& computerId, const std::string& virtualMachineId,
               const std::string& taskId, const std::string& taskName) override {
    inner_.SetTask(computerId, virtualMachineId, taskId, taskName);
  }

 private:
  JobStatusProviderInterface& inner_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
};

}  // namespace agent::coordinator
