#pragma once

// Registration of this agent with the management console under a user's
// account (the older agent's "/ampregister"). Generated types are only
// declared here; the implementation includes them.

#include <cstddef>
#include <string>

class pelmar_notificationProxy;
class agentdata__PelmarConfiguration;
class agentdata__SystemInfo;

namespace vorn {

// Largest challenge the proof buffer takes: with the padding a challenge of n
// bytes enciphers to 16 * (n / 16 + 1) bytes, at most 1024.
inline constexpr std::size_t kMaxRegistrationChallenge = 1023;
// The proof key takes bytes 20 to 31 of the authKey, the IV bytes 0 to 15.
inline constexpr std::size_t kMinRegistrationAuthKey = 32;

// Runs StartRegistration and RegisterByUser over `proxy` (its endpoint, or
// whatever transport is plugged into it): checks and stores the console's
// certificate as consoleCertificate, proves the password by enciphering the
// console's challenge (AES-256-CBC, key SHA-1(password) followed by authKey
// bytes 20..31, IV authKey bytes 0..15), and stores the agentId the console
// assigns. `systemInfo` is what the caller could fill.
//
// Returns 0 on success; -1 when the console's certificate is empty or not one
// DER X.509 certificate, when the challenge exceeds kMaxRegistrationChallenge
// or the authKey is shorter than kMinRegistrationAuthKey (refused before any
// buffer is used and before anything is stored), or when the configuration
// holds no decodable agent certificate (the console certificate then stays
// stored). Throws VI18NError LIBR 8187 when StartRegistration fails or
// answers a non-zero status (nothing stored), 8188 when RegisterByUser does
// (the console certificate stays stored). `password` is wiped before
// returning and never logged or traced. Uses the proxy exclusively for the two calls; the caller
// keeps the proxy and configuration alive.
int RegisterAgentWithConsole(pelmar_notificationProxy& proxy,
                             agentdata__PelmarConfiguration& configuration,
                             const std::string& userName, std::string password,
                             const agentdata__SystemInfo& systemInfo);

}  // namespace vorn
