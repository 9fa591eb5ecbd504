#include "platform/impersonation.h"

#include <mutex>

namespace platform {
namespace {

// Threads of one process share one identity here, so no thread may take on
// another user's: the logon refuses, and without a token nothing further
// can succeed.
class RefusingImpersonation : public ImpersonationApi {
 public:
  uint32_t logonUser(const std::string&, const std::string&, const std::string&,
                     Handle& token) override {
    token = nullptr;
    return kWin32NotSupported;
  }
  uint32_t enableTcbPrivilege(int& step) override {
    step = 0;
    return 0;
  }
  uint32_t loadUserProfile(Handle, const std::string&, Handle& profile) override {
    profile = nullptr;
    return kWin32NotSupported;
  }
  uint32_t impersonateLoggedOnUser(Handle) override { return kWin32NotSupported; }
  void closeToken(Handle) override {}
  void closeProfile(Handle) override {}
  uint32_t revertToSelf() override { return 0; }
};

std::mutex& ApiLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<ImpersonationApi>& Installed() {
  static std::shared_ptr<ImpersonationApi> api;
  return api;
}

}  // namespace

void installImpersonationApi(std::shared_ptr<ImpersonationApi> api) {
  std::lock_guard<std::mutex> guard(ApiLock());
  Installed() = std::move(api);
}

std::shared_ptr<ImpersonationApi> impersonationApi() {
  static const std::shared_ptr<ImpersonationApi> refusing =
      std::make_shared<RefusingImpersonation>();
  std::lock_guard<std::mutex> guard(ApiLock());
  return Installed() ? Installed() : refusing;
}

}  // namespace platform
