#pragma once
// Test installers of the system helpers' process-wide state; each puts back
// what was there.

#include "platform/testing/scoped_hooks.h"
#include "system/helpers/ole_variant.h"
#include "system/helpers/win_version.h"

namespace osutils::testing {

// The release record refilled from a profile, and from the setting again at
// the end.
class ScopedOsVersion {
 public:
  explicit ScopedOsVersion(const platform::OsVersionProfile& profile) : profile_(profile) {
    WinVersion::rebuild();
  }
  ~ScopedOsVersion() {
    platform::SetOsVersionProfile(nullptr);
    WinVersion::rebuild();
  }
  ScopedOsVersion(const ScopedOsVersion&) = delete;
  ScopedOsVersion& operator=(const ScopedOsVersion&) = delete;

 private:
  platform::testing::ScopedOsVersionProfile profile_;
};

// SAFEARRAY allocations fail for the object's life.
class ScopedSafeArrayFailure {
 public:
  ScopedSafeArrayFailure() { ole::testing::SetSafeArrayAllocationFailure(true); }
  ~ScopedSafeArrayFailure() { ole::testing::SetSafeArrayAllocationFailure(false); }
  ScopedSafeArrayFailure(const ScopedSafeArrayFailure&) = delete;
  ScopedSafeArrayFailure& operator=(const ScopedSafeArrayFailure&) = delete;
};

}  // namespace osutils::testing
