#include "console/zad_trace.h"

#include "csl/ov_trace.h"

namespace ZAD {

void zadTrace(const char* sourceFile, const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::NET) return;
  csl::OVTrace t(1);
  t.Begin(sourceFile, function, line) << text;
}

}  // namespace ZAD
