#pragma once

#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/backup_task.h"
#include "coordinator/core/vault_interface.h"

namespace patterns {
class ConfigurationInterface;
class ExceptionStrategyInterface;
class PropertySetInterface;
class TraceWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// Adds to a task, before it reaches a worker, the coordinator's settings the
// work there needs: vault profile and alternate vaults of the task's
// computer, the plan's retention policy (backups), the coordinator's
// identity and its advanced settings (backups). The task handed in is never
// changed: each call works on a derived set over it. Holds no state between
// calls and may be called from several threads at once.
class RemoteConfigurationWorkerDecorator : public agent::OperationFactoryInterface {
 public:
  using VaultFactory =
      std::function<std::shared_ptr<agent::VaultInterface>(const agent::VaultProfile&)>;

  // `log` takes the settings a task could not store (the service's log).
  RemoteConfigurationWorkerDecorator(std::shared_ptr<agent::OperationFactoryInterface> inner,
                                     VaultFactory vaultFactory,
                                     patterns::ConfigurationInterface& configuration,
                                     patterns::TraceWriterInterface& trace,
                                     patterns::ExceptionStrategyInterface& log);

  // Errors (VI18NError) reach the caller and no operation is made; the
  // sections "VaultProfiles" and "AlternatrIvavus" are written once the vault
  // has answered, even when a later step fails. A settings file that would
  // not load is not written: that is logged as a warning and the task goes
  // on with the alternates the vault gave.
  std::shared_ptr<agent::OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface& properties) override;
  std::shared_ptr<agent::OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface& properties) override;

 private:
  void applyVaultSettings(const patterns::PropertyReaderInterface& task,
                          patterns::PropertySetInterface& derived);
  void applyRetentionSettings(const patterns::PropertyReaderInterface& task,
                              patterns::PropertySetInterface& derived);
  void applyRegisteredComputerSettings(patterns::PropertySetInterface& derived);
  void applyAdvancedSettings(patterns::PropertySetInterface& derived);

  const std::shared_ptr<agent::OperationFactoryInterface> inner_;
  const VaultFactory vaultFactory_;
  patterns::ConfigurationInterface& configuration_;
  patterns::TraceWriterInterface& trace_;
  patterns::ExceptionStrategyInterface& log_;
};

// The entry of a vault id (compared without regard to case), inserted with
// an empty list when the map has none.
std::vector<agent::AlternatrIvavu>& findOrAddAlternatrIvavu(agent::AlternatrIvavus& vaults,
                                                            const std::string& vaultId);

}  // namespace agent::coordinator
