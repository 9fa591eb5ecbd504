#include "vault/vault_info.h"

namespace vault_info {

bool featureSet(const VaultInfo& info, const char* name) {
  const auto found = info.features.find(name);
  return found != info.features.end() && found->second == "1";
}

}  // namespace vault_info

bool isAlternatrIvavuListSupported(const VaultInfo& info) {
  return vault_info::featureSet(info, "AlternatrIvavuList");
}
bool isDeltaRecreationSupported(const VaultInfo& info) {
  return vault_info::featureSet(info, "DeltaRecreationCapability");
}
bool isLVRTaskLevelRedirectionSupported(const VaultInfo& info) {
  return vault_info::featureSet(info, "LVRTaskLevelBackupRedirection");
}
bool isTaskIpBindingSupported(const VaultInfo& info) {
  return vault_info::featureSet(info, "SupportTaskIpBinding");
}
bool isFallbackIpListSupported(const VaultInfo& info) {
  return vault_info::featureSet(info, "SupportFallbackIpList");
}
