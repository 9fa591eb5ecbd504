#pragma once
// Installers of the shared client library's process-wide hooks for a test's
// duration; each puts back what was there before.

#include <string>
#include <utility>

#include "csl/client_directory.h"
#include "csl/operator_request.h"
#include "csl/v_date_time.h"
#include "csl/volume_path_cache.h"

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

// The operator dialogue's console; the terminal again at the end.
class ScopedOperatorConsole {
 public:
  explicit ScopedOperatorConsole(OperatorConsole* console) { SetOperatorConsole(console); }
  ~ScopedOperatorConsole() { SetOperatorConsole(nullptr); }
  ScopedOperatorConsole(const ScopedOperatorConsole&) = delete;
  ScopedOperatorConsole& operator=(const ScopedOperatorConsole&) = delete;
};

// The operator-request client; none again at the end, whatever the test
// installed meanwhile.
class ScopedOperatorRequestChannelFactory {
 public:
  explicit ScopedOperatorRequestChannelFactory(OperatorRequestChannelFactory factory = {}) {
    SetOperatorRequestChannelFactory(std::move(factory));
  }
  ~ScopedOperatorRequestChannelFactory() { SetOperatorRequestChannelFactory(nullptr); }
  ScopedOperatorRequestChannelFactory(const ScopedOperatorRequestChannelFactory&) = delete;
  ScopedOperatorRequestChannelFactory& operator=(const ScopedOperatorRequestChannelFactory&) =
      delete;
};

// The volume resolver, with an empty cache at both ends: answers cached
// through one resolver must not reach the next test.
class ScopedVolumePathResolver {
 public:
  explicit ScopedVolumePathResolver(VolumePathResolver resolver) {
    clearVolumePathCacheForTest();
    setVolumePathResolverForTest(resolver);
  }
  ~ScopedVolumePathResolver() {
    setVolumePathResolverForTest(nullptr);
    clearVolumePathCacheForTest();
  }
  ScopedVolumePathResolver(const ScopedVolumePathResolver&) = delete;
  ScopedVolumePathResolver& operator=(const ScopedVolumePathResolver&) = delete;
};

}  // namespace csl::testing
