// Hand-written members of the environment and volume classes: the companions'
// constructor values and the hooks that keep them and their texts in step.
// Registrations carry host credentials; nothing here logs or traces them.

#include "management/enumerations/system_enumerations.h"
#include "soapH.h"

namespace environment_codes {

constexpr hw_int32 kUnknownOsType = 24;
constexpr hw_int32 kLocalVolume = 0;

}  // namespace environment_codes

// ---- agentdata__Environment --------------------------------------------------

agentdata__Environment::agentdata__Environment()
    : id(),
      agentId(),
      isCluster(false),
      name(),
      osType(),
      osVersion(),
      osMajorVersion(0),
      osMinorVersion(0),
      customInfo(),
      fqdn(),
      soap(nullptr),
      osTypeCode(environment_codes::kUnknownOsType) {}

int agentdata__Environment::set(struct soap*) {
  osType = vorm::OsType::to_str(osTypeCode);
  return 0;
}

// The received text stays as it came; only the companion follows it.
int agentdata__Environment::get(struct soap*) {
  osTypeCode = vorm::OsType::from_str(osType);
  return 0;
}

// ---- agentdata__Volume -------------------------------------------------------

agentdata__Volume::agentdata__Volume()
    : volumeId(),
      ownerId(),
      userFriendlyNames(),
      isLocal(false),
      capacityInBytes(0),
      availableSpaceInBytes(0),
      type(),
      customInfo(),
      soap(nullptr),
      typeCode(environment_codes::kLocalVolume) {}

int agentdata__Volume::set(struct soap*) {
  type = vorm::VolumeType::to_str(typeCode);
  return 0;
}

int agentdata__Volume::get(struct soap*) {
  typeCode = vorm::VolumeType::from_str(type);
  return 0;
}
