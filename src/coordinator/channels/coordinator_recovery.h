#pragma once
// What the management channel's coordinator recovery works with, and how
// the composition root hands it to a channel. Free of gSOAP.

#include <functional>
#include <memory>

namespace ZAD {
class VormSoapObjectWrapper;
}  // namespace ZAD

namespace patterns {
class ConfigurationInterface;
}  // namespace patterns

namespace agent::coordinator {

class BackupPlanInventoryInterface;
class ProtectedConfigurationInterface;

// None of the references is owned: whoever holds the services keeps them.
struct CoordinatorRecoveryServices {
  // Takes the console's copies of the protected settings.
  ProtectedConfigurationInterface& protectedConfiguration;
  patterns::ConfigurationInterface& configuration;
  // A plan inventory for one recovery.
  std::function<std::shared_ptr<BackupPlanInventoryInterface>()> planInventory;
};

// Hands the services to a channel made by MakeSoapUIChannel; the channel
// keeps them as long as it lives. Until then a recovery fails with a
// mapped error.
void BindCoordinatorRecovery(ZAD::VormSoapObjectWrapper& channel,
                             std::shared_ptr<CoordinatorRecoveryServices> services);

}  // namespace agent::coordinator
