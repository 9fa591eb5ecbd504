#include "coordinator/core/backup_plan_inventory.h"

#include <map>

#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/plain_name.h"
#include "coordinator/core/record_fields.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/vault_interface.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "ovccl/string_utils.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"
#include "patterns/storage_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace {

constexpr const char* kSuffix = ".backup.cfg";
constexpr std::size_t kSuffixLength = 11;

std::string optionalText(const patterns::PropertyReaderInterface& reader, const std::string& key) {
  std::string value;
  readString(reader, key, value);
  return value;
}

}  // namespace

class BackupPlanInventory::Enumerator {
 public:
  Enumerator(BackupPlanInventory& inventory, patterns::NameEnumeratorPtr names)
      : inventory_(&inventory), names_(std::move(names)) {}
  Enumerator(const Enumerator& other)
      : inventory_(other.inventory_), names_(other.names_->Clone()), current_(other.current_) {}

  bool MoveNext() {
    while (names_->MoveNext()) {
      const std::string& name = names_->Current();
      // Only names that end so: a save's temporary beside a plan is no plan.
      if (name.size() < kSuffixLength ||
          asciiUpper(name.substr(name.size() - kSuffixLength)) != asciiUpper(kSuffix))
        continue;
      const std::string id = name.substr(0, name.size() - kSuffixLength);
      try {
        current_ = inventory_->load(id, name);
      } catch (const VI18NError& error) {
        // One bad file must not hide the other plans.
        VI18NError skipped(
            facility::kOstv, msg::kFreeText, 2,
            VI18NError::Parameter("The backup plan '" + id + "' cannot be read and is skipped."));
        inventory_->xlog_.Write(*skipped.GetMessage());
        if (error.GetMessage() != nullptr) inventory_->xlog_.Write(*error.GetMessage());
        continue;
      }
      if (current_) return true;
    }
    return false;
  }
  patterns::PropertySetInterface& Current() { return *current_; }

 private:
  BackupPlanInventory* inventory_;
  patterns::NameEnumeratorPtr names_;
  patterns::PropertySetPtr current_;
};

BackupPlanInventory::BackupPlanInventory(patterns::TransactionalStorageInterface& storage,
                                         patterns::PropertySetSerializerInterface& serializer,
                                         patterns::XLogWriterInterface& xlog,
                                         patterns::ExceptionStrategyInterface* observerExceptions)
    : storage_(storage), serializer_(serializer), xlog_(xlog), observers_(observerExceptions) {}

patterns::PropertySetPtr BackupPlanInventory::get(const std::string& id) {
  checkPlainName(id, "backup plan id");
  return load(id, id + kSuffix);
}

patterns::PropertySetPtr BackupPlanInventory::load(const std::string& id,
                                                   const std::string& resource) {
  auto in = storage_.OpenResource(resource);
  if (!in) return nullptr;
  auto plan = std::make_shared<patterns::InMemoryPropertySet>();
  serializer_.Deserialize(*in, *plan);
  patterns::WriteString(*plan, task_key::kBackupPlanId, id);
  if (const patterns::PropertyValue* platform = plan->Find(task_key::kBackupPlatform)) {
    std::string text;
    patterns::ConvertToString(task_key::kBackupPlatform, text, *platform);
  } else {
    patterns::WriteString(*plan, task_key::kBackupPlatform, "Hyper-V");
  }
  return plan;
}

patterns::EnumeratorPtr<patterns::PropertySetInterface> BackupPlanInventory::enumerate() {
  return std::make_unique<
      patterns::Enumerator<patterns::PropertySetInterface>::EnumeratorAdapter<Enumerator>>(
      *this, storage_.EnumerateResources());
}

void BackupPlanInventory::save(const std::string& id,
                               const patterns::PropertyReaderInterface& plan) {
  checkPlainName(id, "backup plan id");
  auto out = storage_.CreateTransactedResource(id + kSuffix);
  observers_.notify(
      [&](BackupPlanInventoryObserverInterface& o) { o.onPlanSaving(*this, id, plan); });
  // Uncommitted bytes are rolled back by the writer: the old file stays.
  serializer_.Serialize(plan, *out);
  out->Commit();
  observers_.notify(
      [&](BackupPlanInventoryObserverInterface& o) { o.onPlanSaved(*this, id, plan); });
}

bool BackupPlanInventory::remove(const std::string& id) {
  checkPlainName(id, "backup plan id");
  observers_.notify([&](BackupPlanInventoryObserverInterface& o) { o.onPlanRemoving(*this, id); });
  if (!storage_.DeleteResource(id + kSuffix)) return false;
  observers_.notify([&](BackupPlanInventoryObserverInterface& o) { o.onPlanRemoved(*this, id); });
  return true;
}

std::optional<std::string> BackupPlanInventory::storedBytes(const std::string& id) {
  checkPlainName(id, "backup plan id");
  return patterns::ReadResourceBytes(storage_, id + kSuffix);
}

void BackupPlanInventory::restoreBytes(const std::string& id, const std::string& bytes) {
  checkPlainName(id, "backup plan id");
  patterns::PropertySetPtr plan;
  try {
    patterns::ArrayStream<char> in(bytes.data(), bytes.size());
    plan = std::make_shared<patterns::InMemoryPropertySet>();
    serializer_.Deserialize(in, *plan);
  } catch (const VI18NError&) {
    plan.reset();
  }
  if (plan)
    observers_.notify(
        [&](BackupPlanInventoryObserverInterface& o) { o.onPlanSaving(*this, id, *plan); });
  patterns::WriteResourceBytes(storage_, id + kSuffix, bytes);
  if (plan)
    observers_.notify(
        [&](BackupPlanInventoryObserverInterface& o) { o.onPlanSaved(*this, id, *plan); });
}

void BackupPlanInventory::attach(
    const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) {
  observers_.add(observer);
}

void BackupPlanInventory::detach(
    const std::weak_ptr<BackupPlanInventoryObserverInterface>& observer) {
  observers_.remove(observer);
}

HyperVBackupPlanInventoryDecorator::HyperVBackupPlanInventoryDecorator(
    BackupPlanInventoryInterface& inner, JobStatusProviderInterface& statusProvider,
    std::function<std::shared_ptr<VaultInterface>(const std::string&)> vaultFactory,
    std::function<std::string(const std::string&)> taskNameOf)
    : inner_(inner),
      statusProvider_(statusProvider),
      vaultFactory_(std::move(vaultFactory)),
      taskNameOf_(std::move(taskNameOf)) {}

void HyperVBackupPlanInventoryDecorator::prepareSave(
    const std::string&, const patterns::PropertyReaderInterface& plan) {
  const std::string computerId = patterns::ReadString(plan, task_key::kTaskComputerId);
  std::shared_ptr<VaultInterface> vault = vaultFactory_(computerId);
  std::map<std::string, std::string> jobs;  // upper-cased name -> job id
  for (const VaultJob& job : vault->listJobs(computerId))
    jobs.emplace(asciiUpper(job.name), job.id);

  // Every piece counts: an absent or empty list is one empty machine id.
  std::vector<std::string> machines;
  ovccl::split(optionalText(plan, task_key::kBackupAssignments), ',', machines);
  for (const std::string& vm : machines) {
    const VirtualMachineStatus status = statusProvider_.GetStatus(computerId, vm);
    std::string name = status.taskName;
    const bool derived = name.empty();
    if (derived) name = taskNameOf_(vm);
    const auto job = jobs.find(asciiUpper(name));
    if (job == jobs.end()) {
      const std::string jobId = vault->registerJob(computerId, name);
      statusProvider_.SetTask(computerId, vm, jobId, name);
      jobs.emplace(asciiUpper(name), jobId);
    } else if (job->second != status.taskId || derived) {
      statusProvider_.SetTask(computerId, vm, job->second, name);
    }
  }
}

}  // namespace agent::coordinator
