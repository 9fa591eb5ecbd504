#include "agent/config/pelmar_exception.h"

#include <cstdio>
#include <utility>

#include "csl/ov_trace.h"

namespace vorm {

PelmarException::PelmarException(int32_t c, const std::vector<std::string>& a) : code(c), args(a) {
  check_args();
}

PelmarException::PelmarException(int32_t c, const std::string& arg)
    : code(c), args{arg.empty() ? kEmptyArgument : arg} {
  check_args();
}

PelmarException::PelmarException(int32_t c) : code(c) { check_args(); }

void PelmarException::swap(PelmarException& other) noexcept {
  std::swap(code, other.code);
  args.swap(other.args);
  nested.swap(other.nested);
}

void PelmarException::check_args() const noexcept {
  if (!csl::TraceCategory::ZAD) return;
  try {
    const int expected = Status::argument_count(code);
    if (static_cast<size_t>(expected) == args.size()) return;
    csl::OVTrace trace(1);
    trace.Begin(__FILE__, "vorm::PelmarException::check_args", __LINE__)
        << "***** Invalid exception arguments "
        << " [" << Status::to_str(code) << "]"
        << "("
        << " [" << code << "]"
        << "). Have "
        << " [" << args.size() << "]"
        << " args, and should have "
        << " [" << expected << "]"
        << " ******";
  } catch (...) {
    // A diagnostic only: the exception is raised as built.
  }
}

void tracePelmarException(PelmarException& target, const char* sourceFile, const char* functionName,
                          int line, PelmarException& source) noexcept {
  if (csl::TraceCategory::THROW) {
    try {
      csl::OVTrace trace(1);
      trace.Begin(sourceFile, functionName, line) << "THROWING: " << Status::to_str(source.code);
    } catch (...) {
      std::fputs("Exception tracing has been skipped\n", stderr);
    }
  }
  target.code = source.code;
  target.args = std::move(source.args);
  target.nested = std::move(source.nested);
  source.code = 0;
  source.args.clear();
  source.nested.clear();
}

}  // namespace vorm
