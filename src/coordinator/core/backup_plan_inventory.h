#pragma once
// The backup plans: one property-set file "<id>.backup.cfg" per plan,
// written through a transacted writer, and the observers told around every
// change. The Hyper-V decorator makes sure every machine of a saved plan has
// its own job on the vault.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patterns/enumerator.h"
#include "patterns/observer_list.h"
#include "patterns/property_set.h"

namespace patterns {
class ExceptionStrategyInterface;
class PropertySetSerializerInterface;
class TransactionalStorageInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent {
class JobStatusProviderInterface;
class VaultInterface;
}  // namespace agent

namespace agent::coordinator {

class BackupPlanInventoryInterface;

// The SectionLock a change of plans and their schedules holds, over its
// checks and file writes only, so a holder checked before a change stays
// the holder until the change is written.
inline constexpr const char* kBackupPlansLock = "BackupPlans";

// Called on the thread that saves or removes, outside every lock.
class BackupPlanInventoryObserverInterface {
 public:
  virtual ~BackupPlanInventoryObserverInterface() = default;
  virtual void onPlanSaving(BackupPlanInventoryInterface& inventory, const std::string& id,
                            const patterns::PropertyReaderInterface& plan) = 0;
  virtual void onPlanSaved(BackupPlanInventoryInterface& inventory, const std::string& id,
                           const patterns::PropertyReaderInterface& plan) = 0;
  virtual void onPlanRemoving(BackupPlanInventoryInterface& inventory, const std::string& id) = 0;
  virtual void onPlanRemoved(BackupPlanInventoryInterface& inventory, const std::string& id) = 0;
};

class BackupPlanInventoryInterface {
 public:
  // Null when the plan does not exist. "BACKUP_PLAN_ID" is the id asked
  // for; "BACKUP_PLATFORM" is "Hyper-V" when the file has none.
  virtual patterns::PropertySetPtr get(const std::string& id) = 0;
  // Skips plan files that cannot be read, with a log entry.
  virtual patterns::EnumeratorPtr<patterns::PropertySetInterface> enumerate() = 0;
  // What a save of the plan needs from outside the agent, asked before the
  // caller takes the lock that orders plan changes, so a slow peer holds no
  // other change; save then only writes. Safe to call from several threads.
  virtual void prepareSave(const std::string&, const patterns::PropertyReaderInterface&) {}
  virtual void save(const std::string& id, const patterns::PropertyReaderInterface& plan) = 0;
  virtual bool remove(const std::string& id) = 0;
  virtual void attach(const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) = 0;
  virtual void detach(const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) = 0;
  // The plan file's bytes as stored, readable or not; none without a file.
  // What a failed change takes back to.
  virtual std::optional<std::string> storedBytes(const std::string& id) = 0;
  // Writes bytes that storedBytes gave back as the plan's file. The
  // observers are told as by save when they read as a plan.
  virtual void restoreBytes(const std::string& id, const std::string& bytes) = 0;

 protected:
  ~BackupPlanInventoryInterface() = default;
};

// Ids that are no plain names are refused (VI18NError "OSTV" 8383). A save
// that fails leaves the old file intact.
class BackupPlanInventory : public BackupPlanInventoryInterface {
 public:
  BackupPlanInventory(patterns::TransactionalStorageInterface& storage,
                      patterns::PropertySetSerializerInterface& serializer,
                      patterns::XLogWriterInterface& xlog,
                      patterns::ExceptionStrategyInterface* observerExceptions = nullptr);
  virtual ~BackupPlanInventory() = default;

  patterns::PropertySetPtr get(const std::string& id) override;
  patterns::EnumeratorPtr<patterns::PropertySetInterface> enumerate() override;
  void save(const std::string& id, const patterns::PropertyReaderInterface& plan) override;
  bool remove(const std::string& id) override;
  void attach(const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) override;
  void detach(const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) override;
  std::optional<std::string> storedBytes(const std::string& id) override;
  void restoreBytes(const std::string& id, const std::string& bytes) override;

  class Enumerator;

 private:
  // The file's name keeps the letter case it has on disk.
  patterns::PropertySetPtr load(const std::string& id, const std::string& resource);

  patterns::TransactionalStorageInterface& storage_;
  patterns::PropertySetSerializerInterface& serializer_;
  patterns::XLogWriterInterface& xlog_;
  patterns::ObserverList<BackupPlanInventoryObserverInterface> observers_;
};

// Before a plan is saved (prepareSave), registers a vault job for each of
// its machines that has none and records the job in the status provider.
class HyperVBackupPlanInventoryDecorator : public BackupPlanInventoryInterface {
 public:
  HyperVBackupPlanInventoryDecorator(
      BackupPlanInventoryInterface& inner, JobStatusProviderInterface& statusProvider,
      std::function<std::shared_ptr<VaultInterface>(const std::string&)> vaultFactory,
      std::function<std::string(const std::string&)> taskNameOf);
  virtual ~HyperVBackupPlanInventoryDecorator() = default;

  patterns::PropertySetPtr get(const std::string& id) override { return inner_.get(id); }
  patterns::EnumeratorPtr<patterns::PropertySetInterface> enumerate() override {
    return inner_.enumerate();
  }
  // Asks the plan's vault; a second call finds the jobs the first registered
  // by their names.
  void prepareSave(const std::string& id, const patterns::PropertyReaderInterface& plan) override;
  void save(const std::string& id, const patterns::PropertyReaderInterface& plan) override {
    inner_.save(id, plan);
  }
  bool remove(const std::string& id) override { return inner_.remove(id); }
  void attach(const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) override {
    inner_.attach(observer);
  }
  void detach(const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) override {
    inner_.detach(observer);
  }
  std::optional<std::string> storedBytes(const std::string& id) override {
    return inner_.storedBytes(id);
  }
  // Bytes a failed change takes back to: their machines' jobs were
  // registered when they were first saved.
  void restoreBytes(const std::string& id, const std::string& bytes) override {
    inner_.restoreBytes(id, bytes);
  }

 private:
  BackupPlanInventoryInterface& inner_;
  JobStatusProviderInterface& statusProvider_;
  const std::function<std::shared_ptr<VaultInterface>(const std::string&)> vaultFactory_;
  const std::function<std::string(const std::string&)> taskNameOf_;
};

}  // namespace agent::coordinator
