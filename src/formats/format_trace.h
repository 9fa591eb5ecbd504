#pragma once
// The entry trace of a file-format operation, written only when the ENTER
// category is on; it never changes a result.
#include <string>

#include "csl/ov_trace.h"

namespace formats {

inline void traceEnter(const char* sourceFile, const char* function, int line,
                       const std::string& fileName) {
  if (!csl::TraceCategory::ENTER) return;
  csl::OVTrace trace(1);
  trace.Begin(sourceFile, function, line) << " fileName[" << fileName.c_str() << "]";
}

}  // namespace formats
