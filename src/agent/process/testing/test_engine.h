#pragma once
// The stand-in job engine (tests/engine) seen from a test: a process index of
// the test's own, installed as the process-wide one, and the environment
// through which engines started by this process record what they were given
// and report what they do. One per test; not thread-safe.
#include <sys/types.h>

#include <string>
#include <vector>

#include "jobsupport/process_index.h"

namespace vorm::process_testing {

// The process-wide index, configured with names of this test's own and
// opened; removed again at the end.
class ScopedTestIndex {
 public:
  ScopedTestIndex();
  ~ScopedTestIndex();
  ScopedTestIndex(const ScopedTestIndex&) = delete;
  ScopedTestIndex& operator=(const ScopedTestIndex&) = delete;

  const csl::ProcessIndexSettings& Settings() const { return settings_; }
  csl::ProcessManager& Index() { return csl::ProcessManager::instance(); }

 private:
  csl::ProcessIndexSettings settings_;
};

class TestEngine {
 public:
  // Engines record into `folder`, read relative parameter-file names from
  // `configFolder` and use the index of `index`; named events live in
  // `folder`/events.
  TestEngine(const std::string& folder, const std::string& configFolder,
             const ScopedTestIndex& index);
  ~TestEngine();
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  // The engine program.
  static std::string Program();

  // For engines started from now on: a question to post
  // ("requestId|severity|flags|default|choices|text", "" for none), whether
  // "Terminate" ends them, how long they live at most.
  void Ask(const std::string& script);
  void IgnoreTerminate(bool ignore);
  void Lifetime(int milliseconds);

  // Waits for the engine `pid` to report `word` ("ready", "answer",
  // "terminate", "exit"); false when it does not within the time-out.
  bool WaitFor(pid_t pid, const std::string& word, int timeoutMs = 30000);
  // The pid of the next engine that reports `word` and was not taken yet,
  // or -1.
  pid_t NextReporting(const std::string& word, int timeoutMs = 30000);

  std::vector<std::string> Arguments(pid_t pid) const;
  // The copy of a parameter file the engine read, "" when there is none.
  std::string ParameterFile(pid_t pid, const std::string& name) const;
  // The names of the parameter files the engine read.
  std::vector<std::string> ParameterFiles(pid_t pid) const;
  // The answer the engine read after "OperResult".
  std::string Answer(pid_t pid) const;

 private:
  bool ReadLine(int timeoutMs);

  std::string folder_;
  int fifo_ = -1;
  std::string buffer_;
  std::vector<std::pair<pid_t, std::string>> lines_;
};

}  // namespace vorm::process_testing
