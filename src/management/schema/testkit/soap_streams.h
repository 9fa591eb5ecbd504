#pragma once

// Test kit: writing and reading through a gSOAP context on string streams.

#include <functional>
#include <string>

struct soap;

namespace vorm::testkit {

// Writes one document through `write` into a string. With countFirst the
// runtime's count-then-send mode is used (the length is counted in a first
// pass, then the document is sent); `counted` then receives the count.
// Returns the runtime's error in `error` (0 on success).
struct WriteOutcome {
  std::string text;
  int error = 0;
  size_t counted = 0;
};
WriteOutcome WriteToString(struct soap* soap, const std::function<int(struct soap*)>& write,
                           bool countFirst = false);

// Reads one document from `text` through `read`, which returns the runtime's
// error (0 on success). Returns that error, or the end-of-receive error.
int ReadFromString(struct soap* soap, const std::string& text,
                   const std::function<int(struct soap*)>& read);

}  // namespace vorm::testkit
