#pragma once
// The mount-point-aware volume path of a file name, through a small
// process-wide cache: one look-up per volume rather than one per name.
#include <cstddef>
#include <string>

namespace csl {

inline constexpr size_t kVolumePathCacheCapacity = 128;

// The volume path (mount point) holding `path`, with its trailing '/'; empty
// on failure (logged as FNAM 4101), an empty path included. Relative paths
// are taken from the current folder; the path need not exist.
std::string resolveVolumePath(const std::string& path);

// The volume path of `path` without its trailing '/' ("/" for the root
// volume). Entries are matched oldest first as prefixes of the path, ending
// on a separator; a miss resolves and caches the answer. Thread-safe: one
// lock is held for the whole look-up, resolution included.
bool getVolumePathCached(const std::string& path, std::string& out);

// Test hooks: replace the resolver (null restores the real one) and empty the cache.
using VolumePathResolver = std::string (*)(const std::string& path);
void setVolumePathResolverForTest(VolumePathResolver resolver);
void clearVolumePathCacheForTest();

}  // namespace csl
