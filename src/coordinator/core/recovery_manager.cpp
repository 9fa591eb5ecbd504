#include "coordinator/core/recovery_manager.h"

#include <vector>

#include "coordinator/core/plain_name.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/job_log_text.h"
#include "patterns/share_with_lifetime.h"

namespace agent::coordinator {

namespace {}

RecoveryManager::RecoveryManager(WorkerServiceInterface& workerService,
                                 OperationManagerInterface& operationManager,
                                 patterns::LifetimeManagerInterface& lifetimeManager,
                                 patterns::PropertySetSerializerInterface& serializer,
                                 patterns::TransactionalStorageInterface& storage,
                                 CoordinatorStatusProviderInterface& statusProvider,
                                 patterns::XLogWriterInterface& writer)
    : operationManager_(operationManager),
      serializer_(serializer),
      storage_(storage),
      writer_(writer),
      statusProvider_(statusProvider) {
  if (!statusProvider_.getCleanShutdown()) {
    LogError("The previous instance of this application did not shutdown correctly.");
  }
  statusProvider_.setCleanShutdown(false);
  lifetimeManager.OnCreated([this, &lifetimeManager, &workerService] {
    std::shared_ptr<RecoveryManager> self = patterns::ShareWithLifetime(lifetimeManager, this);
    operationManager_.addObserver(std::weak_ptr<agent::OperationObserverInterface>(self));
    workerService.addObserver(std::weak_ptr<WorkerServiceObserverInterface>(self));
  });
}

RecoveryManager::~RecoveryManager() {
  try {
    statusProvider_.setCleanShutdown(true);
  } catch (...) {
    // A status file that cannot be written leaves the next start unclean.
  }
}

void RecoveryManager::LogError(const std::string& text) {
  patterns::WriteJobLogText(writer_, csl::kSeverityError, text);
}

void RecoveryManager::started(agent::OperationInterface& operation) {
  const std::string id = operation.getId();
  // The id becomes a file name: only a plain one is recorded.
  if (!isPlainName(id)) {
    LogError("Unable to record operation " + id + "; its id is not a valid file name.");
    return;
  }
  auto task = operationManager_.getTaskProperties(id);
  if (!task) return;
  auto out = storage_.CreateTransactedResource(id);
  serializer_.Serialize(*task, *out);
  out->Commit();
}

void RecoveryManager::completed(agent::OperationInterface& operation, const agent::OperationStatus&,
                                const std::string&) {
  const std::string id = operation.getId();
  if (isPlainName(id)) storage_.DeleteResource(id);
}

void RecoveryManager::Start() {
  std::vector<std::string> names;
  for (auto e = storage_.EnumerateResources(); e->MoveNext();) names.push_back(e->Current());
  for (const std::string& name : names) {
    LogError(
        "The following operation was initiated by a previous instance of this application and will "
        "be "
        "terminated if it is still running: " +
        name);
    auto in = storage_.OpenResource(name);
    if (!in) {
      LogError("Unable to clean-up operation " + name + "; its property file is missing.");
      continue;
    }
    patterns::InMemoryPropertySet task;
    try {
      serializer_.Deserialize(*in, task);
    } catch (const std::exception& e) {
      // One damaged file must not keep the service from starting.
      LogError("Unable to clean-up operation " + name +
               "; its property file cannot be read: " + e.what());
      continue;
    } catch (const VI18NError& e) {
      LogError("Unable to clean-up operation " + name +
               "; its property file cannot be read: " + e.GetTranslatedText());
      continue;
    }
    operationManager_.recoverOperation(name, task);
  }
}

void RecoveryManager::onWorkerAvailable(WorkerServiceInterface& workerService,
                                        const std::string& clientId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (restartedWorkers_.insert(clientId).second) workerService.restartHost(clientId);
}

}  // namespace agent::coordinator
