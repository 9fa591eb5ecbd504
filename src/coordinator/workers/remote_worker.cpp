#include "coordinator/workers/remote_worker.h"

#include <utility>

namespace agent::coordinator {

RemoteWorker::RemoteWorker(IdGenerator idGenerator, OperationFactory operationFactory,
                           std::string host)
    : idGenerator_(std::move(idGenerator)),
      operationFactory_(std::move(operationFactory)),
      host_(std::move(host)) {}

std::shared_ptr<agent::OperationInterface> RemoteWorker::createBackupOperation(
    const patterns::PropertyReaderInterface& properties) {
  return operationFactory_(host_, "BACKUP Assignment " + idGenerator_(), agent::BACKUP, properties);
}

std::shared_ptr<agent::OperationInterface> RemoteWorker::createRestoreOperation(
    const patterns::PropertyReaderInterface& properties) {
  return operationFactory_(host_, "RESTORE Assignment " + idGenerator_(), agent::RESTORE,
                           properties);
}

}  // namespace agent::coordinator
