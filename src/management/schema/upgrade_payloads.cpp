// Hand-written members of the install-kit signature and the certificate
// thumbprint. An unrecognised algorithm keeps code 3: whoever verifies a kit
// or a certificate treats it as a failed check, never as "nothing to check".

#include "management/enumerations/system_enumerations.h"
#include "soapH.h"

namespace upgrade_payload_codes {

constexpr hw_int32 kUnknownHashAlgorithm = 3;

}  // namespace upgrade_payload_codes

agentdata__KitSignature::agentdata__KitSignature()
    : algorithm(),
      signature(),
      soap(nullptr),
      algorithmCode(upgrade_payload_codes::kUnknownHashAlgorithm) {}

int agentdata__KitSignature::set(struct soap*) {
  algorithm = vorm::HashAlgorithm::to_str(algorithmCode);
  return 0;
}

int agentdata__KitSignature::get(struct soap*) {
  algorithmCode = vorm::HashAlgorithm::from_str(algorithm);
  return 0;
}

agentdata__CertificateThumbprint::agentdata__CertificateThumbprint()
    : certificateAlgorithm(),
      thumbprint(),
      soap(nullptr),
      certificateAlgorithmCode(upgrade_payload_codes::kUnknownHashAlgorithm) {}

int agentdata__CertificateThumbprint::set(struct soap*) {
  certificateAlgorithm = vorm::HashAlgorithm::to_str(certificateAlgorithmCode);
  return 0;
}

int agentdata__CertificateThumbprint::get(struct soap*) {
  certificateAlgorithmCode = vorm::HashAlgorithm::from_str(certificateAlgorithm);
  return 0;
}
