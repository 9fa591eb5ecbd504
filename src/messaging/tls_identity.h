#pragma once

#include <string>

#include "messaging/tavro_export.h"

namespace tavro {

// A PEM certificate and its PEM private key.
struct TAVRO_API TlsIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

// A new RSA 2048 key with a self-signed SHA-256 certificate for the name,
// with the subject alternative names given ("DNS:localhost,IP:127.0.0.1")
// so that a peer can check the host it connects to.
// Throws VI18NError 118/8383 when OpenSSL fails.
TAVRO_API TlsIdentity GenerateTlsIdentity(const std::string& commonName,
                                          const std::string& subjectAltNames = std::string());

// The broker's identity: read from "BrokerCertificate.pem" and
// "BrokerPrivateKey.pem" in the folder, or generated and stored there
// (owner-only, each file replaced atomically) when either is missing.
TAVRO_API TlsIdentity LoadOrCreateTlsIdentity(const std::string& folder);

}  // namespace tavro
