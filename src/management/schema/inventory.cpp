// Hand-written members of the log-file description and the vCenter inventory
// classes: codes are the master on output, texts on input.

#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "soapH.h"

namespace inventory_codes {

// Unknown text, and an object never read, give these codes.
constexpr hw_int32 kUnknownConnectionState = 4;
constexpr hw_int32 kUnknownInventoryType = 11;

}  // namespace inventory_codes

// ---- agentdata__ExtendedLogFileInfo ------------------------------------------

agentdata__ExtendedLogFileInfo::agentdata__ExtendedLogFileInfo()
    : format(), filterable(false), customInfo(), soap(nullptr), formatCode(0) {}

int agentdata__ExtendedLogFileInfo::set(struct soap*) {
  format = vorm::LogFormat::to_str(formatCode);
  return 0;
}

int agentdata__ExtendedLogFileInfo::get(struct soap*) {
  formatCode = vorm::LogFormat::from_str(format);
  return 0;
}

// ---- agentdata__vCenterHost --------------------------------------------------

agentdata__vCenterHost::agentdata__vCenterHost()
    : availableForRestores(false),
      connectionState(),
      datastoreIds(),
      isClustered(false),
      inMaintenanceMode(false),
      soap(nullptr),
      connectionStateCode(inventory_codes::kUnknownConnectionState) {}

int agentdata__vCenterHost::set(struct soap*) {
  connectionState = vorm::HostConnectionState::to_str(connectionStateCode);
  return 0;
}

int agentdata__vCenterHost::get(struct soap*) {
  connectionStateCode = vorm::HostConnectionState::from_str(connectionState);
  return 0;
}

// ---- agentdata__vCenterObject ------------------------------------------------

agentdata__vCenterObject::agentdata__vCenterObject()
    : inventoryObjectId(),
      inventoryObjectName(),
      inventoryObjectType(),
      parentIdForVMsAndTemplates(),
      parentIdForHostsAndClusters(),
      guestOSDisplayName(),
      isGranularRestoreSupported(false),
      usedSizeMB(0),
      allottedSizeMB(0),
      customInfo(),
      soap(nullptr),
      inventoryObjectTypeCode(inventory_codes::kUnknownInventoryType) {}

int agentdata__vCenterObject::set(struct soap*) {
  inventoryObjectType = vorm::VCenterObjectType::to_str(inventoryObjectTypeCode);
  return 0;
}

int agentdata__vCenterObject::get(struct soap*) {
  inventoryObjectTypeCode = vorm::VCenterObjectType::from_str(inventoryObjectType);
  return 0;
}
