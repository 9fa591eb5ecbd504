#pragma once
// A protected copy of the coordinator's configuration sections and of the
// task identities per job and machine, saved to "ProtectedSettings.cfg" and
// handed to the protected storage for upload; restored from the console's
// copy when the coordinator is rebuilt.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "coordinator/core/job_status_provider_interface.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"

namespace patterns {
class ExceptionStrategyInterface;
class InStreamInterface;
class LifetimeManagerInterface;
class MemoryStream;
class PropertySetSerializerInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
class TransactionalStorageInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

class ProtectedStorageInterface;

class ProtectedConfigurationInterface {
 public:
  // Replaces the protected copy by the stream's and writes its sections
  // back into the configuration; the name is not used. A configuration
  // that refuses writes (CheckWritable) refuses it before either changes.
  virtual void Restore(const std::string& name, patterns::InStreamInterface& stream) = 0;
  virtual ~ProtectedConfigurationInterface() = default;
};

// Saves are coalesced: at most one is pending, run updateDelayMs after the
// first change. A failed save is retried with a doubling delay (up to
// kLongestRetryDelayMs), so no change is left in memory only.
// Thread-safe; no lock is held while the thread pool, the protected storage,
// the configuration, the trace or the exception strategy is called.
class ProtectedConfiguration : public ProtectedConfigurationInterface,
                               public JobStatusProviderInterface,
                               public patterns::ConfigurationObserverInterface {
 public:
  static constexpr std::uint32_t kLongestRetryDelayMs = 10 * 60 * 1000;
  static constexpr const char* kFileName = "ProtectedSettings.cfg";

  // Reads an existing "ProtectedSettings.cfg"; what its storage or parser
  // raise propagates. The configuration storage ("Data/Configuration") also
  // receives the restored ".ALT" files, so they never land elsewhere.
  ProtectedConfiguration(ProtectedStorageInterface& protectedStorage,
                         JobStatusProviderInterface& inner,
                         patterns::ThreadpoolInterface& threadpool,
                         patterns::LifetimeManagerInterface& lifetime,
                         patterns::ConfigurationInterface& configuration,
                         patterns::PropertySetSerializerInterface& serializer,
                         patterns::TransactionalStorageInterface& configurationStorage,
                         patterns::ExceptionStrategyInterface& exceptionStrategy,
                         patterns::TraceWriterInterface& trace, patterns::XLogWriterInterface& xlog,
                         std::int32_t updateDelayMs);
  virtual ~ProtectedConfiguration() = default;

  void Restore(const std::string& name, patterns::InStreamInterface& stream) override;

  patterns::EnumeratorPtr<const JobLocator> EnumerateJobs() override {
    return inner_.EnumerateJobs();
  }
  VirtualMachineStatus GetStatus(const std::string& jobKey, const std::string& vmKey) override {
    return inner_.GetStatus(jobKey, vmKey);
  }
  void SetState(const std::string& jobKey, const std::string& vmKey, JobState state) override {
    inner_.SetState(jobKey, vmKey, state);
  }
  void SetStateAndSize(const std::string& jobKey, const std::string& vmKey, JobState state,
                       std::int64_t size) override {
    inner_.SetStateAndSize(jobKey, vmKey, state, size);
  }
  void SetNameAndWorker(const std::string& jobKey, const std::string& vmKey,
                        const std::string& name, const std::string& worker) override;
  void SetTask(const std::string& jobKey, const std::string& vmKey, const std::string& taskId,
               const std::string& taskName) override;

  void SectionChanged(patterns::ConfigurationInterface& configuration, const std::string& name,
                      const patterns::PropertyReaderInterface& section) override;

  // A copy of the protected copy, for inspection.
  patterns::InMemoryPropertySet snapshot();

  // Writes a change that is still waiting out the update delay to the file
  // now, so that it is not lost when the component goes; the delayed save
  // then finds nothing to do. Nothing is handed to the protected storage:
  // the next start mirrors the sections and uploads them again. False when
  // nothing was pending. A failed write keeps the change pending (and saved
  // later) and propagates.
  bool WritePendingChange();

 private:
  void start();
  patterns::PropertySetInterface& jobRecord(const std::string& jobKey, const std::string& vmKey);
  // Marks a save pending; false when one already is. lock_ held.
  bool markPending();
  // Schedules the pending save after the update delay; no lock held.
  void scheduleUpdate();
  void scheduleAfter(std::uint32_t delayMs);
  void SaveAndUpload();
  // Replaces the file with the bytes; saveLock_ held.
  void writeBytes(patterns::MemoryStream& bytes);
  void restoreRow(const std::string& name, patterns::PropertySetInterface& stored);
  void replayJobRecords(const patterns::PropertyReaderInterface& records);
  std::weak_ptr<patterns::ConfigurationObserverInterface> asObserver();

  ProtectedStorageInterface& protectedStorage_;
  JobStatusProviderInterface& inner_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ConfigurationInterface& configuration_;
  patterns::PropertySetSerializerInterface& serializer_;
  patterns::TransactionalStorageInterface& configurationStorage_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::TraceWriterInterface& trace_;
  patterns::XLogWriterInterface& xlog_;
  const std::uint32_t updateDelayMs_;

  // Lock order: saveLock_ before lock_. saveLock_ serialises the file and
  // the upload, so they never run in a different order than the snapshots
  // they carry; lock_ guards everything below and is held only over them.
  std::mutex saveLock_;
  std::mutex lock_;
  std::shared_ptr<patterns::InMemoryPropertySet> copy_;
  bool pending_ = false;
  std::uint32_t retryDelayMs_ = 0;  // 0 while the last save succeeded
};

}  // namespace agent::coordinator
