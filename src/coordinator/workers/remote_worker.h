#pragma once

#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/backup_task.h"

namespace agent::coordinator {

// The operation factory of one worker host: names each new operation and
// has the remote operation made for that host. Nothing is started here.
class RemoteWorker : public agent::OperationFactoryInterface {
 public:
  using IdGenerator = std::function<std::string()>;
  // (host, operation id, type, task properties).
  using OperationFactory = std::function<std::shared_ptr<agent::OperationInterface>(
      const std::string&, const std::string&, agent::OperationType,
      const patterns::PropertyReaderInterface&)>;

  RemoteWorker(IdGenerator idGenerator, OperationFactory operationFactory, std::string host);

  // "BACKUP Assignment " followed by a new GUID.
  std::shared_ptr<agent::OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface& properties) override;
  // "RESTORE Assignment " followed by a new GUID.
  std::shared_ptr<agent::OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface& properties) override;

 private:
  IdGenerator idGenerator_;
  OperationFactory operationFactory_;
  const std::string host_;
};

}  // namespace agent::coordinator
