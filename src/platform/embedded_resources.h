#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

// Data compiled into the executable (the stand-in for resources stored in
// it): read-only and valid for the life of the process.
struct EmbeddedData {
  const unsigned char* data;
  std::size_t size;
};

// The data registered under the id, if any. Thread-safe.
std::optional<EmbeddedData> FindEmbeddedResource(std::uint32_t id);

// Registers data under an id during static initialisation. The build
// generates one per embedded file (ostravel_embed_resource in CMake); the
// data must outlive the process's use of it. A second registration of an id
// is ignored.
class EmbeddedResourceRegistration {
 public:
  EmbeddedResourceRegistration(std::uint32_t id, const unsigned char* data, std::size_t size);
};

}  // namespace platform
