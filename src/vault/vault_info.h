#pragma once
// The optional capabilities a vault announces, as feature names with value
// texts, and the questions asked of them before a feature is used. The map
// is filled over a connected session by the registration client.
#include <map>
#include <string>

class RegistrationClientImpl;

struct VaultInfo {
  std::map<std::string, std::string> features;
  // The client filling `features`, null otherwise (not owned).
  RegistrationClientImpl* registrationClient = nullptr;
};

// True exactly when the feature is present with the value "1" (the name
// compared case-sensitively).
bool isAlternatrIvavuListSupported(const VaultInfo& info);
bool isDeltaRecreationSupported(const VaultInfo& info);
bool isLVRTaskLevelRedirectionSupported(const VaultInfo& info);
bool isTaskIpBindingSupported(const VaultInfo& info);
bool isFallbackIpListSupported(const VaultInfo& info);
