#pragma once

#include <cstdint>

#include "patterns/stream_interface.h"

namespace patterns {

// Reads 32768-byte pieces until a short one, writing each (the last even when empty).
void CopyStream(InStreamInterface& source, OutStreamInterface& target);
// Seeks when the stream can; otherwise reads and drops, stopping quietly at the end.
void SkipStream(InStreamInterface& stream, std::uint64_t count);

}  // namespace patterns
