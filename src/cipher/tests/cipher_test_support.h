#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "cipher/agent_settings.h"
#include "platform/testing/temp_folder.h"

namespace cipher_test {

using Bytes = std::vector<unsigned char>;

inline Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(gen());
  return out;
}

inline std::string hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += digits[p[i] >> 4];
    text += digits[p[i] & 15];
  }
  return text;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
inline std::string hex(const std::string& s) {
  return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

inline Bytes fromHex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

using TempDir = platform::testing::TempFolder;

inline void writeFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command over `input` (given on stdin) and returns its stdout;
// a failing command fails the test.
inline Bytes runTool(const TempDir& dir, const std::string& command, const Bytes& input) {
  const std::string in = (dir / "tool_in"), out = dir / "tool_out";
  writeFile(in, input);
  const std::string line = "(" + command + ") < " + in + " > " + out + " 2>" + (dir / "tool_err");
  const int status = std::system(line.c_str());
  EXPECT_EQ(status, 0) << line;
  return readFile(out);
}

inline std::string peer(const std::string& name) {
  return std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/" + name;
}

inline const char* kOpenSslLegacy = "-provider legacy -provider default";

inline bool processorHasAesFlag() {
  std::ifstream in("/proc/cpuinfo");
  std::string word;
  while (in >> word)
    if (word == "aes") return true;
  return false;
}

}  // namespace cipher_test

namespace cipher_test {

// `openssl enc` over `data` with a raw key and IV (empty IV: none), no padding.
inline Bytes opensslEnc(const TempDir& dir, const std::string& cipher, const Bytes& key,
                        const Bytes& iv, const Bytes& data, bool decrypt = false,
                        bool legacy = false) {
  std::string command = "openssl enc -" + cipher + " -nopad -K " + hex(key);
  if (!iv.empty()) command += " -iv " + hex(iv);
  if (decrypt) command += " -d";
  if (legacy) command += std::string(" ") + kOpenSslLegacy;
  return runTool(dir, command, data);
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes slice(const Bytes& b, size_t from, size_t count) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

inline unsigned char rotl(unsigned char b, int n) {
  return static_cast<unsigned char>((b << n) | (b >> (8 - n)));
}

// The agent's registry key as the settings reader sees it.
class MapSource : public Encryption::AgentSettingSource {
 public:
  int ReadText(const std::string& name, std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = values.find(name);
    if (it == values.end()) return 0;
    text = it->second;
    return 1;
  }
  std::mutex mutex;
  std::map<std::string, std::string> values;
};

}  // namespace cipher_test
