#include "agent/config/pelmar_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "csl/ov_trace.h"

namespace vorm {
namespace {

TEST(PelmarExceptionTest, Construction) {
  const PelmarException empty(-6, std::string());
  EXPECT_EQ(empty.code, -6);
  EXPECT_EQ(empty.args, std::vector<std::string>{"(EMPTY)"});
  EXPECT_EQ(PelmarException(-6, "recipients").args, std::vector<std::string>{"recipients"});
  const PelmarException list(-237, std::vector<std::string>{"", "b"});
  EXPECT_EQ(list.args, (std::vector<std::string>{"", "b"}));
  const PelmarException bare(-1);
  EXPECT_TRUE(bare.args.empty());
  EXPECT_TRUE(bare.nested.empty());
}

TEST(PelmarExceptionTest, CopySwapAndNesting) {
  PelmarException first(-305);
  first.nested.push_back(PelmarException(-307));
  first.nested.push_back(PelmarException(-701, std::vector<std::string>{"job", "set"}));
  PelmarException copy(first);
  EXPECT_EQ(copy.nested.size(), 2u);
  EXPECT_EQ(copy.nested[1].args[1], "set");
  PelmarException other(5, "x");
  swap(copy, other);
  EXPECT_EQ(copy.code, 5);
  EXPECT_EQ(copy.args, std::vector<std::string>{"x"});
  EXPECT_TRUE(copy.nested.empty());
  EXPECT_EQ(other.code, -305);
  EXPECT_EQ(other.nested.size(), 2u);
  try {
    throw PelmarException(-6, std::vector<std::string>{});  // wrong count, raised as built
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -6);
    EXPECT_TRUE(e.args.empty());
  }
}

class CapturingTrace : public csl::TraceFormatter, public csl::TraceWriter {
 public:
  std::string Header(const char* /*file*/, const char* function, int /*line*/) override {
    return std::string("<") + function + ">";
  }
  std::string Closing() override { return "\n"; }
  void Write(const char* text) override { written += text; }
  std::string written;
};

class ScopedTrace {
 public:
  explicit ScopedTrace(CapturingTrace& trace, bool zad) {
    csl::traceFormatter = &trace;
    csl::traceWriter = &trace;
    csl::TraceCategory::ZAD = zad;
  }
  ~ScopedTrace() {
    csl::TraceCategory::ZAD = false;
    csl::traceFormatter = nullptr;
    csl::traceWriter = nullptr;
  }
};

TEST(PelmarExceptionTest, ArgumentCheckTracesOnlyWithItsCategory) {
  CapturingTrace trace;
  {
    ScopedTrace on(trace, false);
    PelmarException(-825, "one");
  }
  EXPECT_EQ(trace.written, "");
  {
    ScopedTrace on(trace, true);
    PelmarException(-825, std::vector<std::string>{"a", "b", "c"});
    PelmarException(-510);
    EXPECT_EQ(trace.written, "");
    PelmarException(-825, "one");
  }
  EXPECT_EQ(trace.written,
            "<vorm::PelmarException::check_args>***** Invalid exception arguments  "
            "[AGENT_DISK_IS_FULL]( [-825]). "
            "Have  [1] args, and should have  [3] ******\n");
}

// Scoped: the "THROW" category on, with a formatter that fails when asked.
class ScopedThrowTrace {
 public:
  explicit ScopedThrowTrace(CapturingTrace& trace) {
    csl::traceFormatter = &trace;
    csl::traceWriter = &trace;
    csl::TraceCategory::THROW = true;
  }
  ~ScopedThrowTrace() {
    csl::TraceCategory::THROW = false;
    csl::traceFormatter = nullptr;
    csl::traceWriter = nullptr;
  }
};

class FailingTrace : public CapturingTrace {
 public:
  std::string Header(const char*, const char*, int) override {
    throw std::runtime_error("no trace");
  }
};

TEST(PelmarExceptionTest, TracedThrowMovesTheExceptionWhateverTheTrace) {
  auto source = [] {
    PelmarException e(-812, std::vector<std::string>{"job", "why"});
    e.nested.push_back(PelmarException(-602));
    return e;
  };
  CapturingTrace quiet;
  CapturingTrace traced;
  FailingTrace failing;
  struct Case {
    CapturingTrace* trace;
    bool on;
    const char* written;
    const char* stderrText;
  } cases[] = {
      {&quiet, false, "", ""},
      {&traced, true, "<where>THROWING: VAULT_JOB_INVALID\n", ""},
      {&failing, true, "", "Exception tracing has been skipped\n"},
  };
  for (const Case& c : cases) {
    PelmarException from = source();
    PelmarException target(0);
    ::testing::internal::CaptureStderr();
    if (c.on) {
      ScopedThrowTrace on(*c.trace);
      tracePelmarException(target, "file.cpp", "where", 7, from);
    } else {
      tracePelmarException(target, "file.cpp", "where", 7, from);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText);
    EXPECT_EQ(c.trace->written, c.written);
    EXPECT_EQ(target.code, -812);
    EXPECT_EQ(target.args, (std::vector<std::string>{"job", "why"}));
    ASSERT_EQ(target.nested.size(), 1u);
    EXPECT_EQ(target.nested[0].code, -602);
    EXPECT_TRUE(from.args.empty());
    EXPECT_TRUE(from.nested.empty());
  }
}

}  // namespace
}  // namespace vorm
