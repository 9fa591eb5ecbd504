#pragma once
// The agent's key material in "pelmar.cfg": a 4096-bit RSA key, a self-signed
// certificate of it and a 32-byte authentication key, generated, encoded as
// DER and decoded again. The helpers below serve the configuration's members
// and the console tunnel and registration code. Private keys are never
// traced or logged.
#include "management/schema/hand_written_types.h"

class xsd__base64Binary;
struct asn1_string_st;

namespace vorm {

inline constexpr int kAgentKeyBits = 4096;
inline constexpr unsigned kAgentKeyExponent = 65537;
inline constexpr long kAgentCertificateSeconds = 86400000;  // 1000 days
inline constexpr char kAgentCertificateName[] = "Orvanta";
inline constexpr int kAuthKeyBytes = 32;

// A new RSA key of 4096 bits with the exponent 65537; null when generation
// fails.
hw_private_key generateRsaKey();
// 64 random bits with the top bit set into the serial number; false when no
// random bits could be had or the integer could not be set.
bool setRandomSerial(asn1_string_st* serial);
// The self-signed version-3 certificate of the key (CN "Orvanta", valid from
// now for exactly 86 400 000 s, no extensions, SHA-256); null when any step
// fails. Takes the key over.
hw_certificate createSelfSignedCertificate(hw_private_key key);

// These throw the integer -1 on failure: the console tunnel's callers catch
// it as such.
// A PKCS #1 RSAPrivateKey DER.
hw_private_key decodePrivateKeyDer(const xsd__base64Binary& field);
// Fills the field with the certificate's DER, in the field's context.
void encodeCertificateDer(x509_st* certificate, xsd__base64Binary& field);
hw_certificate decodeCertificateDer(const xsd__base64Binary& field);

}  // namespace vorm
