#include "vault/testing/vault_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vault_test {

std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

Bytes fromHex(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  Bytes out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::string runPython(const std::string& program) {
  TempFolder folder;
  const std::string script = folder.path() + "/program.py";
  std::ofstream(script) << program;
  FILE* pipe = ::popen(("/usr/bin/python3 -W ignore '" + script + "'").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen");
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

TraceCapture::TraceCapture() {
  csl::traceFormatter = this;
  csl::traceWriter = this;
}

TraceCapture::~TraceCapture() {
  csl::traceFormatter = nullptr;
  csl::traceWriter = nullptr;
}

VaultTimings shortTimings() {
  VaultTimings timings;
  timings.retryPause = std::chrono::milliseconds(0);
  timings.countdownSecond = std::chrono::milliseconds(10);
  return timings;
}

}  // namespace vault_test
