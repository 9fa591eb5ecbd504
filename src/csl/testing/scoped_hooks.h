#pragma once
// Installers of the shared client library's process-wide hooks for a test's
// duration; each puts back what was there before.

#include <string>

#include "csl/client_directory.h"
#include "csl/v_date_time.h"

namespace csl::testing {

class ScopedZoneOffsetProvider {
 public:
  explicit ScopedZoneOffsetProvider(ZoneOffsetProvider provider)
      : previous_(setLocalZoneOffsetProvider(provider)) {}
  ~ScopedZoneOffsetProvider() { setLocalZoneOffsetProvider(previous_); }
  ScopedZoneOffsetProvider(const ScopedZoneOffsetProvider&) = delete;
  ScopedZoneOffsetProvider& operator=(const ScopedZoneOffsetProvider&) = delete;

 private:
  ZoneOffsetProvider previous_;
};

// Removes the resolver at the end: the host installs one only while it runs.
class ScopedClientDirectoryResolver {
 public:
  explicit ScopedClientDirectoryResolver(ClientDirectoryResolver resolver) {
    SetClientDirectoryResolver(resolver);
  }
  ~ScopedClientDirectoryResolver() { SetClientDirectoryResolver(nullptr); }
  ScopedClientDirectoryResolver(const ScopedClientDirectoryResolver&) = delete;
  ScopedClientDirectoryResolver& operator=(const ScopedClientDirectoryResolver&) = delete;
};

}  // namespace csl::testing
