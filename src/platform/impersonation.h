#pragma once

// Acting as another user on the calling thread: the logon, privilege,
// profile and impersonation steps. Each step answers 0 or a Windows error
// code. This platform has no per-thread identity: its logon refuses every
// user with error 50 (not supported); tests install a double.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

inline constexpr uint32_t kWin32NotSupported = 50;

class ImpersonationApi {
 public:
  using Handle = void*;
  virtual ~ImpersonationApi() = default;
  // Interactive logon with the default provider.
  virtual uint32_t logonUser(const std::string& user, const std::string& domain,
                             const std::string& password, Handle& token) = 0;
  // Enables the "act as part of the operating system" privilege of the
  // process (lookup, process token, adjustment); `step` names the failing
  // one: 0 lookup, 1 process token, 2 adjustment.
  virtual uint32_t enableTcbPrivilege(int& step) = 0;
  // Loads the profile of the token's user (a null token has none).
  virtual uint32_t loadUserProfile(Handle token, const std::string& user, Handle& profile) = 0;
  // The thread acts as the token's user from now on.
  virtual uint32_t impersonateLoggedOnUser(Handle token) = 0;
  virtual void closeToken(Handle token) = 0;
  virtual void closeProfile(Handle profile) = 0;
  virtual uint32_t revertToSelf() = 0;
};

// The installed implementation; null puts this platform's own back.
// Thread-safe; a caller keeps what it took until it is done.
void installImpersonationApi(std::shared_ptr<ImpersonationApi> api);
std::shared_ptr<ImpersonationApi> impersonationApi();

}  // namespace platform
