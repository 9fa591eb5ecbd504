#pragma once

#include <cstdint>

namespace patterns::win {

// Bytes compiled into the executable: read-only, valid for the life of the
// process; nothing to free.
struct EmbeddedResource {
  const void* data;
  std::uint32_t size;
};

// The resource with the numeric id. Throws VI18NError 117/8383 ("Unable to
// locate resource <id>; ...") when there is none, and ("Unable to determine
// size of resource <id>; ...") when it is empty. Thread-safe.
EmbeddedResource LoadEmbeddedResource(std::uint32_t id);

}  // namespace patterns::win
