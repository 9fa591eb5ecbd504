#pragma once

// Acting as the user of a browse request's credentials on the calling
// thread, for listing devices and reading shares as that user.

#include <cstdint>
#include <string>

#include "platform/impersonation.h"

namespace vorm {

class UserImpersonation {
 public:
  // Credential methods as the console codes them.
  static constexpr int32_t kMethodPassword = 0;
  static constexpr int32_t kMethodNtlmToken = 1;
  static constexpr int32_t kMethodUnknown = 4;

  struct Credentials {
    int32_t methodCode = -1;
    int32_t consumerCode = -1;
    std::string username;
    std::string password;
    std::string domain;
    std::string profile;
  };

  UserImpersonation() = default;
  ~UserImpersonation();
  UserImpersonation(const UserImpersonation&) = delete;
  UserImpersonation& operator=(const UserImpersonation&) = delete;

  // True when the thread now acts as the user; a failure is logged (never
  // for the token method) and answered false.
  bool impersonate();
  // Back to the service's identity; also for an object that is not active.
  void revert();

  bool active = false;
  bool enabled = false;
  Credentials credentials;

 private:
  platform::ImpersonationApi::Handle profile_ = nullptr;
};

// Impersonates for one operation unless the object already is active.
class ScopedImpersonation {
 public:
  explicit ScopedImpersonation(UserImpersonation& impersonation);
  ~ScopedImpersonation();
  ScopedImpersonation(const ScopedImpersonation&) = delete;
  ScopedImpersonation& operator=(const ScopedImpersonation&) = delete;

 private:
  UserImpersonation& impersonation_;
};

}  // namespace vorm
