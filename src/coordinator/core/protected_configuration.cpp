#include "coordinator/core/protected_configuration.h"

#include <algorithm>
#include <exception>

#include "coordinator/core/agent_identity.h"
#include "coordinator/core/coordinator_settings.h"
#include "coordinator/core/protected_storage_interface.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/memory_stream.h"
#include "patterns/storage_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

namespace {

constexpr int kInformation = 2;

bool neverMirrored(const std::string& name) {
  return name == "Notification" || name == "ProtectedHosts" || name == "VaultProfiles";
}

bool isEmpty(const patterns::PropertyReaderInterface& set) { return !set.Enumerate()->MoveNext(); }

// The nested set of that name, created empty when absent.
patterns::PropertySetInterface& childSet(patterns::PropertySetInterface& parent,
                                         const std::string& name) {
  if (parent.Find(name) != nullptr) return patterns::ReadPropertySet(parent, name);
  return patterns::CreateChildPropertySet(parent, name);
}

}  // namespace

void ProtectedConfiguration::writeBytes(patterns::MemoryStream& bytes) {
  auto file = configurationStorage_.CreateTransactedResource(kFileName);
  file->Write(bytes.GetBuffer().data(), bytes.GetBuffer().size());
  file->Commit();
}

ProtectedConfiguration::ProtectedConfiguration(
    ProtectedStorageInterface& protectedStorage, JobStatusProviderInterface& inner,
    patterns::ThreadpoolInterface& threadpool, patterns::LifetimeManagerInterface& lifetime,
    patterns::ConfigurationInterface& configuration,
    patterns::PropertySetSerializerInterface& serializer,
    patterns::TransactionalStorageInterface& configurationStorage,
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::TraceWriterInterface& trace,
    patterns::XLogWriterInterface& xlog, std::int32_t updateDelayMs)
    : protectedStorage_(protectedStorage),
      inner_(inner),
      threadpool_(threadpool),
      lifetime_(lifetime),
      configuration_(configuration),
      serializer_(serializer),
      configurationStorage_(configurationStorage),
      exceptionStrategy_(exceptionStrategy),
      trace_(trace),
      xlog_(xlog),
      updateDelayMs_(static_cast<std::uint32_t>(std::max<std::int32_t>(updateDelayMs, 0))),
      copy_(std::make_shared<patterns::InMemoryPropertySet>()) {
  if (auto in = configurationStorage_.OpenResource(kFileName)) serializer_.Deserialize(*in, *copy_);
  lifetime_.OnCreated([this] { start(); });
}

std::weak_ptr<patterns::ConfigurationObserverInterface> ProtectedConfiguration::asObserver() {
  return weakWithLifetime<patterns::ConfigurationObserverInterface>(lifetime_, this);
}

void ProtectedConfiguration::start() {
  configuration_.Attach(asObserver());
  auto names = configuration_.GetSectionNames();
  while (names->MoveNext()) {
    patterns::InMemoryPropertySet section;
    if (configuration_.ReadSection(names->Current(), section))
      SectionChanged(configuration_, names->Current(), section);
  }
}

patterns::InMemoryPropertySet ProtectedConfiguration::snapshot() {
  std::lock_guard<std::mutex> hold(lock_);
  return *copy_;
}

void ProtectedConfiguration::SectionChanged(patterns::ConfigurationInterface&,
                                            const std::string& name,
                                            const patterns::PropertyReaderInterface& section) {
  if (neverMirrored(name)) return;
  try {
    trace_.Trace(kInformation, "Saving updated '" + name + "' configuration in protected storage.");
    auto copy = std::make_shared<patterns::InMemoryPropertySet>(section);
    bool schedule = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (isEmpty(*copy))
        copy_->Remove(name);
      else
        patterns::WritePropertySet(*copy_, name, std::move(copy));
      schedule = markPending();
    }
    if (schedule) scheduleUpdate();
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
  }
}

patterns::PropertySetInterface& ProtectedConfiguration::jobRecord(const std::string& jobKey,
                                                                  const std::string& vmKey) {
  patterns::PropertySetInterface* records = nullptr;
  if (copy_->Find("JobStatus") != nullptr)
    records = &patterns::ReadPropertySet(*copy_, "JobStatus");
  else if (copy_->Find("VirtualMachineStatus") != nullptr)
    records = &patterns::ReadPropertySet(*copy_, "VirtualMachineStatus");
  else
    records = &patterns::CreateChildPropertySet(*copy_, "JobStatus");
  patterns::PropertySetInterface& job = childSet(*records, jobKey);
  if (job.Find(vmKey) != nullptr) return patterns::ReadPropertySet(job, vmKey);
  patterns::PropertySetInterface& record = patterns::CreateChildPropertySet(job, vmKey);
  patterns::WriteString(record, "tid", "");
  patterns::WriteString(record, "tn", "");
  patterns::WriteString(record, "vmn", "");
  return record;
}

void ProtectedConfiguration::SetNameAndWorker(const std::string& jobKey, const std::string& vmKey,
                                              const std::string& name, const std::string& worker) {
  inner_.SetNameAndWorker(jobKey, vmKey, name, worker);
  {
    std::lock_guard<std::mutex> hold(lock_);
    patterns::PropertySetInterface& record = jobRecord(jobKey, vmKey);
    const patterns::PropertyValue* stored = record.Find("vmn");
    if (stored != nullptr && stored->Kind() == patterns::StringValue &&
        stored->GetString(0) == name)
      return;
    patterns::WriteString(record, "vmn", name);
    if (!markPending()) return;
  }
  scheduleUpdate();
}

void ProtectedConfiguration::SetTask(const std::string& jobKey, const std::string& vmKey,
                                     const std::string& taskId, const std::string& taskName) {
  inner_.SetTask(jobKey, vmKey, taskId, taskName);
  {
    std::lock_guard<std::mutex> hold(lock_);
    patterns::PropertySetInterface& record = jobRecord(jobKey, vmKey);
    patterns::WriteString(record, "tid", taskId);
    patterns::WriteString(record, "tn", taskName);
    if (!markPending()) return;
  }
  scheduleUpdate();
}

bool ProtectedConfiguration::markPending() {
  if (pending_) return false;
  pending_ = true;
  return true;
}

void ProtectedConfiguration::scheduleUpdate() {
  scheduleAfter(updateDelayMs_);
  trace_.Trace(kInformation, "Protected storage update scheduled.");
}

void ProtectedConfiguration::scheduleAfter(std::uint32_t delayMs) {
  threadpool_.ScheduleAfter(
      patterns::MakeAsync(weakWithLifetime<ProtectedConfiguration>(lifetime_, this),
                          &ProtectedConfiguration::SaveAndUpload),
      delayMs);
}

void ProtectedConfiguration::SaveAndUpload() {
  std::unique_lock<std::mutex> saving(saveLock_);
  patterns::MemoryStream bytes;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!pending_) return;
    // Taken with the copy: a change from here on schedules a save of its own.
    pending_ = false;
    serializer_.Serialize(*copy_, bytes);
  }
  try {
    writeBytes(bytes);
    bytes.Seek(0, patterns::SeekOrigin::Begin);
    protectedStorage_.store("", bytes);
    {
      std::lock_guard<std::mutex> hold(lock_);
      retryDelayMs_ = 0;
    }
    trace_.Trace(kInformation, "Protected storage updated.");
  } catch (...) {
    saving.unlock();
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    std::uint32_t retryDelayMs = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      retryDelayMs_ = retryDelayMs_ == 0
                          ? std::max<std::uint32_t>(updateDelayMs_, 1)
                          : std::min<std::uint32_t>(retryDelayMs_ * 2, kLongestRetryDelayMs);
      retryDelayMs = retryDelayMs_;
      // Changes made meanwhile ride on the retry unless they scheduled a save.
      if (!markPending()) return;
    }
    scheduleAfter(retryDelayMs);
  }
}

bool ProtectedConfiguration::WritePendingChange() {
  std::unique_lock<std::mutex> saving(saveLock_);
  patterns::MemoryStream bytes;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!pending_) return false;
    serializer_.Serialize(*copy_, bytes);
    // Cleared with the copy taken: the save still queued then finds nothing
    // pending, and a change from here on schedules a save of its own.
    pending_ = false;
  }
  try {
    writeBytes(bytes);
  } catch (...) {
    saving.unlock();
    bool schedule = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      schedule = markPending();
    }
    if (schedule) scheduleUpdate();
    throw;
  }
  return true;
}

void ProtectedConfiguration::replayJobRecords(const patterns::PropertyReaderInterface& records) {
  auto jobs = records.Enumerate();
  while (jobs->MoveNext()) {
    const std::string& jobKey = jobs->Current().name;
    const patterns::PropertyReaderInterface& job = patterns::ReadPropertySet(records, jobKey);
    auto machines = job.Enumerate();
    while (machines->MoveNext()) {
      const std::string& vmKey = machines->Current().name;
      const patterns::PropertyReaderInterface& record = patterns::ReadPropertySet(job, vmKey);
      const std::string taskId = patterns::ReadString(record, "tid");
      const std::string taskName = patterns::ReadString(record, "tn");
      const std::string name = patterns::ReadString(record, "vmn");
      inner_.SetTask(jobKey, vmKey, taskId, taskName);
      inner_.SetNameAndWorker(jobKey, vmKey, name, "");
    }
  }
}

void ProtectedConfiguration::restoreRow(const std::string& name,
                                        patterns::PropertySetInterface& stored) {
  patterns::InMemoryPropertySet out;
  if (name == "Advanced") {
    writeCoordinatorSettings(readCoordinatorSettings(stored), out);
  } else if (name == "Identity") {
    writeAgentIdentity(readAgentIdentity(stored), out);
  } else if (name == "AlternatrIvavus") {
    const AlternatrIvavus vaults = ReadAlternatrIvavus(stored);
    WriteAlternatrIvavus(vaults, out);
    configuration_.WriteSection(name, out);
    WriteAlternatrIvavuFiles(vaults, configurationStorage_);
    return;
  } else if (name == "RetentionPolicies") {
    writeRetentionPolicies(readRetentionPolicies(stored), out);
  } else if (name == "LogSettings") {
    writeLogSettings(readLogSettings(stored), out);
  } else if (name == "FileTransfer") {
    writeFileTransferSettings(readFileTransferSettings(stored), out);
  } else if (name == "Network") {
    NetworkSettings network = readNetworkSettings(stored);
    patterns::InMemoryPropertySet current;
    configuration_.ReadSection("Network", current);
    network.port = readNetworkSettings(current).port;
    writeNetworkSettings(network, out);
  } else {
    patterns::CopyProperties(stored, out);
  }
  configuration_.WriteSection(name, out);
}

void ProtectedConfiguration::Restore(const std::string&, patterns::InStreamInterface& stream) {
  // The rows are written back from a set of their own: the new copy takes
  // changes at once, and no lock is held while the configuration notifies.
  auto restored = std::make_shared<patterns::InMemoryPropertySet>();
  serializer_.Deserialize(stream, *restored);
  // The rows go into the configuration: when it would refuse them, the
  // protected copy stays as it is too.
  configuration_.CheckWritable();
  {
    std::lock_guard<std::mutex> saving(saveLock_);
    patterns::MemoryStream bytes;
    serializer_.Serialize(*restored, bytes);
    writeBytes(bytes);
    bytes.Seek(0, patterns::SeekOrigin::Begin);
    auto copy = std::make_shared<patterns::InMemoryPropertySet>();
    serializer_.Deserialize(bytes, *copy);
    std::lock_guard<std::mutex> hold(lock_);
    copy_ = std::move(copy);
  }

  const auto observer = asObserver();
  configuration_.Detach(observer);
  std::exception_ptr failure;
  static const char* const kRows[] = {
      "Advanced",     "Identity", "AlternatrIvavus", "RetentionPolicies", "LogSettings",
      "FileTransfer", "Network",  "BackupDefaults",  "RestoreDefaults",   "VirtualMachineStatus",
      "JobStatus"};
  try {
    for (const char* row : kRows) {
      if (restored->Find(row) == nullptr) continue;
      patterns::PropertySetInterface& stored = patterns::ReadPropertySet(*restored, row);
      const std::string name = row;
      if (name == "VirtualMachineStatus" || name == "JobStatus") {
        replayJobRecords(stored);
      } else {
        restoreRow(name, stored);
        trace_.Trace(kInformation, "Restored '" + name + "' configuration.");
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  configuration_.Attach(observer);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace agent::coordinator
