#pragma once

#include <string>

#include "patterns/memory_stream.h"

namespace patterns::test {

// Everything written to the stream so far, as text.
inline std::string Text(MemoryStream& stream) {
  return std::string(stream.GetBuffer().begin(), stream.GetBuffer().end());
}

}  // namespace patterns::test
