#include "coordinator/workers/virtual_machine_status_provider.h"

#include <memory>
#include <vector>

#include "coordinator/core/plain_name.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/bad_data_exception.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/job_log_text.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/storage_interface.h"
#include "patterns/system_clock_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace status_store {

constexpr char kSuffix[] = ".status.cfg";
constexpr std::size_t kSuffixLength = sizeof(kSuffix) - 1;

}  // namespace status_store

VirtualMachineStatusProvider::VirtualMachineStatusProvider(
    patterns::SystemClockInterface& clock, patterns::TransactionalStorageInterface& storage,
    patterns::PropertySetSerializerInterface& serializer, patterns::XLogWriterInterface& xlog,
    patterns::ExceptionStrategyInterface& exceptionStrategy)
    : clock_(clock),
      storage_(storage),
      serializer_(serializer),
      xlog_(xlog),
      exceptionStrategy_(exceptionStrategy) {}

std::string VirtualMachineStatusProvider::fileName(const std::string& computerId,
                                                   const std::string& virtualMachineId) {
  return computerId + "." + virtualMachineId + status_store::kSuffix;
}

patterns::EnumeratorPtr<const JobLocator> VirtualMachineStatusProvider::EnumerateJobs() {
  auto locators = std::make_shared<std::vector<JobLocator>>();
  for (auto names = storage_.EnumerateResources(); names->MoveNext();) {
    const std::string& name = names->Current();
    if (name.size() <= status_store::kSuffixLength ||
        name.compare(name.size() - status_store::kSuffixLength, std::string::npos,
                     status_store::kSuffix) != 0)
      continue;
    const std::size_t dot = name.find('.');
    // "X.status.cfg": the first dot is the suffix's own, so no machine id.
    if (dot >= name.size() - status_store::kSuffixLength) continue;
    locators->push_back(
        {name.substr(0, dot),
         name.substr(dot + 1, name.size() - status_store::kSuffixLength - dot - 1)});
  }
  return std::make_unique<
      patterns::Enumerator<const JobLocator>::STLEnumerator<std::vector<JobLocator>>>(locators);
}

VirtualMachineStatus VirtualMachineStatusProvider::GetStatus(const std::string& computerId,
                                                             const std::string& virtualMachineId) {
  // The writer keeps a file it has just renamed into place open for a moment,
  // and the storage refuses to share it: reads wait for updates.
  std::lock_guard<std::mutex> lock(updateMutex_);
  return read(computerId, virtualMachineId);
}

VirtualMachineStatus VirtualMachineStatusProvider::read(const std::string& computerId,
                                                        const std::string& virtualMachineId) {
  // A name that could leave the folder is never looked up.
  if (!isPlainName(computerId) || !isPlainName(virtualMachineId))
    return VirtualMachineStatus(computerId);
  const std::string name = fileName(computerId, virtualMachineId);
  try {
    std::shared_ptr<patterns::InStreamInterface> in = storage_.OpenResource(name);
    if (!in) return VirtualMachineStatus();
    patterns::InMemoryPropertySet properties;
    serializer_.Deserialize(*in, properties);
    return VirtualMachineStatus(computerId, properties);
  } catch (const patterns::BadDataException& error) {
    if (error.HasMessage()) xlog_.Write(*error.GetMessage());
    patterns::WriteJobLogText(xlog_, csl::kSeverityWarning,
                              "The status file '" + name + "' is corrupt.");
    return VirtualMachineStatus(computerId);
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    throw VI18NError(
        facility::kOstv, msg::kFreeText, csl::kSeverityError,
        VI18NError::Parameter("Failed to load virtual machine status file '" + name + "'."));
  }
}

void VirtualMachineStatusProvider::write(const std::string& computerId,
                                         const std::string& virtualMachineId,
                                         const VirtualMachineStatus& status) {
  checkPlainName(computerId, "computer id");
  checkPlainName(virtualMachineId, "virtual machine id");
  patterns::InMemoryPropertySet properties;
  status.writeTo(properties);
  std::shared_ptr<patterns::TransactionalStreamInterface> out =
      storage_.CreateTransactedResource(fileName(computerId, virtualMachineId));
  serializer_.Serialize(properties, *out);
  out->Commit();
}

void VirtualMachineStatusProvider::updateState(const std::string& computerId,
                                               const std::string& virtualMachineId, JobState state,
                                               const std::int64_t* size) {
  try {
    std::lock_guard<std::mutex> lock(updateMutex_);
    VirtualMachineStatus status = read(computerId, virtualMachineId);
    status.state = state;
    if (state == InProgress) status.lastBackupAttempt = clock_.UniversalNow();
    if (state == Completed) status.lastBackupTime = clock_.UniversalNow();
    if (size != nullptr) status.size = *size;
    write(computerId, virtualMachineId, status);
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    patterns::WriteJobLogText(
        xlog_, csl::kSeverityError,
        "Failed to set backup status for virtual machine '" + virtualMachineId + "'.");
  }
}

void VirtualMachineStatusProvider::SetState(const std::string& computerId,
                                            const std::string& virtualMachineId, JobState state) {
  updateState(computerId, virtualMachineId, state, nullptr);
}

void VirtualMachineStatusProvider::SetStateAndSize(const std::string& computerId,
                                                   const std::string& virtualMachineId,
                                                   JobState state, std::int64_t size) {
  updateState(computerId, virtualMachineId, state, &size);
}

void VirtualMachineStatusProvider::SetNameAndWorker(const std::string& computerId,
                                                    const std::string& virtualMachineId,
                                                    const std::string& name,
                                                    const std::string& worker) {
  std::lock_guard<std::mutex> lock(updateMutex_);
  VirtualMachineStatus status = read(computerId, virtualMachineId);
  status.friendlyName = name;
  status.lastWorker = worker;
  write(computerId, virtualMachineId, status);
}

void VirtualMachineStatusProvider::SetTask(const std::string& computerId,
                                           const std::string& virtualMachineId,
                                           const std::string& taskId, const std::string& taskName) {
  std::lock_guard<std::mutex> lock(updateMutex_);
  VirtualMachineStatus status = read(computerId, virtualMachineId);
  status.taskId = taskId;
  status.taskName = taskName;
  write(computerId, virtualMachineId, status);
}

VirtualMachineStatus FailsafeVirtualMachineStatusProvider::GetStatus(
    const std::string& computerId, const std::string& virtualMachineId) {
  try {
    return inner_.GetStatus(computerId, virtualMachineId);
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    return VirtualMachineStatus();
  }
}

}  // namespace agent::coordinator
