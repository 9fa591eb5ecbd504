#include "agent/browse/user_impersonation.h"

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"

namespace vorm {
namespace {

void LogFailure(const char* step, uint32_t error) {
  const std::string facility = GetFacilityName(facility::kVadi);
  I18NMessage::LogMessage(msg::kCannotImpersonate, facility, csl::kSeverityError,
                          I18NMessage::Parameter(std::string("Can't impersonate user") + step));
  if (error != 0) I18NMessage::LogSystemError(facility, error);
}

}  // namespace

UserImpersonation::~UserImpersonation() {
  if (active) revert();
}

bool UserImpersonation::impersonate() {
  if (credentials.methodCode == kMethodUnknown || credentials.methodCode == kMethodNtlmToken)
    return false;
  const std::shared_ptr<platform::ImpersonationApi> api = platform::impersonationApi();
  platform::ImpersonationApi::Handle token = nullptr;
  const char* failedStep = nullptr;
  uint32_t error = 0;
  // Other methods make no logon: without a token the profile step fails.
  if (credentials.methodCode == kMethodPassword) {
    error = api->logonUser(credentials.username, credentials.domain, credentials.password, token);
    if (error != 0) failedStep = " - LogonUser";
  }
  if (failedStep == nullptr) {
    static const char* const kPrivilegeSteps[] = {
        " - LookupPrivilegeValue failed", " - OpenProcessToken", " - AdjustTokenPrivileges"};
    int step = 0;
    error = api->enableTcbPrivilege(step);
    if (error != 0) failedStep = kPrivilegeSteps[step >= 0 && step <= 2 ? step : 0];
  }
  if (failedStep == nullptr) {
    if (token == nullptr) {
      error = 0;
      failedStep = " - LoadUserProfile failed";
    } else {
      error = api->loadUserProfile(token, credentials.username, profile_);
      if (error != 0) failedStep = " - LoadUserProfile failed";
    }
  }
  if (failedStep == nullptr) {
    error = api->impersonateLoggedOnUser(token);
    if (error != 0) failedStep = " - ImpersonateLoggedOnUser failed";
  }
  if (token != nullptr) api->closeToken(token);
  if (failedStep != nullptr) {
    LogFailure(failedStep, error);
    return false;
  }
  active = true;
  return true;
}

void UserImpersonation::revert() {
  const std::shared_ptr<platform::ImpersonationApi> api = platform::impersonationApi();
  if (profile_ != nullptr) {
    api->closeProfile(profile_);
    profile_ = nullptr;
  }
  if (const uint32_t error = api->revertToSelf(); error != 0) {
    I18NMessage::LogMessage(msg::kRevertImpersonationFailed, GetFacilityName(facility::kVadi),
                            csl::kSeverityError, I18NMessage::Parameter(static_cast<int>(error)));
  }
  active = false;
}

ScopedImpersonation::ScopedImpersonation(UserImpersonation& impersonation)
    : impersonation_(impersonation) {
  if (!impersonation_.active) impersonation_.active = impersonation_.impersonate();
}

ScopedImpersonation::~ScopedImpersonation() {
  if (impersonation_.active) impersonation_.revert();
}

}  // namespace vorm
