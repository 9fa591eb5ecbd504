#include "cipher/qwik_vcrypt.h"

#include <gtest/gtest.h>

#include <string>

#include "cipher/tests/cipher_test_support.h"

namespace {

using cipher_test::Bytes;
using cipher_test::TempDir;

Bytes run(Encryption::Algorithm& c, int direction, const std::string& phrase, Bytes data) {
  EXPECT_EQ(c.open(direction, phrase.c_str()), 1);
  EXPECT_EQ(c.crypt(data.data(), static_cast<uint32_t>(data.size())), 1);
  return data;
}

TEST(Qwik, OneCharacterKeyRotationsAndRestartPerCall) {
  // "A" (0x41): key bytes 0x14, 0x0A, 0x05, 0x82; zeros become the key
  // bytes rotated left by 5, starting again at key byte 0 in every call.
  const Bytes expected = {0x82, 0x41, 0xA0, 0x50, 0x82};
  Encryption::Qwik q;
  EXPECT_EQ(run(q, 1, "A", Bytes(5, 0)), expected);
  EXPECT_EQ(cipher_test::hex(run(q, 1, "A", Bytes(5, 0))), cipher_test::hex(expected));
  EXPECT_EQ(run(q, 0, "A", expected), Bytes(5, 0));
}

TEST(VCrypt, ChunkStructure) {
  Encryption::VCrypt v;
  // n = 2: the bytes are exchanged before the key stream.
  const Bytes stream2 = run(v, 1, "key", Bytes(2, 0));
  EXPECT_EQ(run(v, 1, "key", Bytes{0x11, 0x22}),
            (Bytes{static_cast<unsigned char>(0x22 ^ stream2[0]),
                   static_cast<unsigned char>(0x11 ^ stream2[1])}));
  // n = 2048: two 1024-byte chunks with the same seed and stream.
  const Bytes zeros2048 = run(v, 1, "key", Bytes(2048, 0));
  EXPECT_EQ(cipher_test::slice(zeros2048, 0, 1024), cipher_test::slice(zeros2048, 1024, 1024));
  // n = 1500: 1024 and 476 bytes, seeded differently.
  const Bytes zeros1500 = run(v, 1, "key", Bytes(1500, 0));
  EXPECT_EQ(cipher_test::slice(zeros1500, 0, 1024), cipher_test::slice(zeros2048, 0, 1024));
  EXPECT_NE(cipher_test::slice(zeros1500, 1024, 476), cipher_test::slice(zeros1500, 0, 476));
  // The key comes from the first 63 bytes only.
  const std::string long63(63, 'q');
  EXPECT_EQ(run(v, 1, long63 + "tail", Bytes(40, 1)), run(v, 1, long63, Bytes(40, 1)));
}

// Against the independent peer: every phrase, kind and direction over
// buffers of many lengths, each in a call of its own.
TEST(QwikVCrypt, MatchThePythonPeer) {
  TempDir dir;
  const std::vector<uint32_t> lengths = {0, 1, 2, 3, 5, 63, 1023, 1024, 1025, 1500, 2048, 3000};
  std::string lengthArg;
  Bytes clear;
  for (uint32_t n : lengths) {
    lengthArg += (lengthArg.empty() ? "" : ",") + std::to_string(n);
    clear = cipher_test::concat(clear, cipher_test::randomBytes(n, n + 11));
  }
  const std::vector<std::string> phrases = {
      "A", "ab", "abc", "pass phrase", std::string(70, 'x') + "yz", "\xff\x80 high bytes"};
  std::string phraseArg;
  for (const std::string& phrase : phrases)
    phraseArg += (phraseArg.empty() ? "" : ",") + cipher_test::hex(phrase);
  for (const std::string kind : {"qwik", "vcrypt1"}) {
    Bytes allClear, mine, back;
    for (const std::string& phrase : phrases) {
      std::unique_ptr<Encryption::Algorithm> c;
      if (kind == "qwik")
        c = std::make_unique<Encryption::Qwik>();
      else
        c = std::make_unique<Encryption::VCrypt>();
      size_t at = 0;
      for (uint32_t n : lengths) {
        const Bytes part = cipher_test::slice(clear, at, n);
        at += n;
        const Bytes enc = run(*c, 1, phrase, part);
        mine = cipher_test::concat(mine, enc);
        back = cipher_test::concat(back, run(*c, 0, phrase, enc));
      }
      allClear = cipher_test::concat(allClear, clear);
    }
    EXPECT_EQ(back, allClear) << kind;
    const std::string command = "/usr/bin/python3 " + cipher_test::peer("vcrypt1.py") + " " + kind +
                                " %s " + phraseArg + " /dev/stdin /dev/stdout " + lengthArg;
    auto peer = [&](const char* direction, const Bytes& input) {
      std::string line = command;
      line.replace(line.find("%s"), 2, direction);
      return cipher_test::runTool(dir, line, input);
    };
    EXPECT_EQ(peer("enc", allClear), mine) << kind;
    EXPECT_EQ(peer("dec", mine), allClear) << kind;
  }
}

}  // namespace
