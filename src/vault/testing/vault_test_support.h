#pragma once
// Helpers of the vault tests: hex texts, Python runs, a temporary folder and
// a trace capture.

#include <cstdint>
#include <string>
#include <vector>

#include "csl/ov_trace.h"
#include "platform/testing/temp_folder.h"
#include "vault/vault_timings.h"

namespace vault_test {

using Bytes = std::vector<unsigned char>;

std::string hex(const unsigned char* bytes, size_t n);
inline std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }
// Spaces in the text are ignored.
Bytes fromHex(const std::string& text);

// A packet of `total` bytes: the big-endian length, then a counting pattern.
inline Bytes framed(uint32_t total) {
  Bytes bytes(total);
  for (uint32_t i = 4; i < total; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(total >> (24 - 8 * i));
  return bytes;
}

// Runs a Python program with Debian's interpreter; its standard output.
std::string runPython(const std::string& program);

using TempFolder = platform::testing::TempFolder;

// Timings of sessions with the test peer: no pause between attempts and a
// countdown second of 10 ms. The clock stays real: the retry period of a
// connection that fails must still run out.
VaultTimings shortTimings();

// Collects the trace lines written while it lives.
class TraceCapture : public csl::TraceWriter, public csl::TraceFormatter {
 public:
  TraceCapture();
  ~TraceCapture() override;
  void Write(const char* text) override { lines.emplace_back(text); }
  std::string Header(const char*, const char*, int) override { return ""; }
  std::string Closing() override { return ""; }
  std::vector<std::string> lines;
};

}  // namespace vault_test
