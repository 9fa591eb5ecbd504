// The DES_ helpers are deprecated in OpenSSL 3; the test rebuilds the
// TripleDES keys with the same one the cipher uses.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <gtest/gtest.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "cipher/blowfish.h"
#include "cipher/cipher_settings.h"
#include "cipher/des.h"
#include "cipher/tests/cipher_test_support.h"

namespace {

using cipher_test::Bytes;
using cipher_test::TempDir;

const Bytes kIV(Encryption::kDefaultCipherIV.begin(), Encryption::kDefaultCipherIV.end());

Bytes md5(const void* data, size_t n) {
  Bytes out(16);
  unsigned int length = 0;
  EVP_Digest(data, n, out.data(), &length, EVP_md5(), nullptr);
  return out;
}

Bytes run(Encryption::Algorithm& c, int direction, const char* phrase, Bytes data) {
  EXPECT_EQ(c.open(direction, phrase), 1);
  EXPECT_EQ(c.crypt(data.data(), static_cast<uint32_t>(data.size())), 1);
  return data;
}

struct BlowfishCase {
  Bytes key;
  Bytes clear;
};

// Blowfish in CBC over whole blocks and CFB-64 over the tail, chained from the
// last cipher block, by python3-cryptography; one run for every case.
std::vector<Bytes> pythonBlowfish(const TempDir& dir, const std::vector<BlowfishCase>& cases) {
  const std::string script =
      "import sys,warnings\n"
      "warnings.simplefilter('ignore')\n"
      "from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes\n"
      "iv=bytes.fromhex(sys.argv[1]);data=sys.stdin.buffer.read();at=0\n"
      "for a in sys.argv[2:]:\n"
      "  kh,n=a.split(':');k=bytes.fromhex(kh);n=int(n);d=data[at:at+n];at+=n\n"
      "  w=n-n%8\n"
      "  "
      "e=Cipher(algorithms.Blowfish(k),modes.CBC(iv)).encryptor();h=e.update(d[:w])+e.finalize()\n"
      "  c=h[-8:] if w else iv\n"
      "  f=Cipher(algorithms.Blowfish(k),modes.CFB(c)).encryptor();t=f.update(d[w:])+f.finalize()\n"
      "  sys.stdout.buffer.write(h+t)\n";
  cipher_test::writeFile((dir / "bf.py"), Bytes(script.begin(), script.end()));
  std::string args;
  Bytes input;
  for (const auto& k : cases) {
    args += " " + cipher_test::hex(k.key) + ":" + std::to_string(k.clear.size());
    input = cipher_test::concat(input, k.clear);
  }
  const Bytes out = cipher_test::runTool(
      dir, "/usr/bin/python3 " + (dir / "bf.py") + " " + cipher_test::hex(kIV) + args, input);
  std::vector<Bytes> results;
  size_t at = 0;
  for (const auto& k : cases) {
    if (at + k.clear.size() > out.size()) break;
    results.push_back(cipher_test::slice(out, at, k.clear.size()));
    at += k.clear.size();
  }
  return results;
}

TEST(Blowfish, MatchesOpenSslAndPythonCryptography) {
  TempDir dir;
  const char phrase[] = "blowfish pass phrase";
  const Bytes digest = md5(phrase, std::strlen(phrase));
  const Bytes key16 = cipher_test::slice(digest, 0, 16);
  const Bytes key7 = cipher_test::slice(digest, 0, 7);
  std::vector<BlowfishCase> cases;
  std::vector<Bytes> outputs;
  for (size_t n : {5u, 8u, 13u}) {
    const Bytes clear = cipher_test::randomBytes(n, static_cast<uint32_t>(n));
    const size_t whole = n - n % 8;
    Bytes expected = whole
                         ? cipher_test::opensslEnc(dir, "bf-cbc", key16, kIV,
                                                   cipher_test::slice(clear, 0, whole), false, true)
                         : Bytes();
    const Bytes chain = whole ? cipher_test::slice(expected, whole - 8, 8) : kIV;
    if (n % 8)
      expected = cipher_test::concat(
          expected, cipher_test::opensslEnc(dir, "bf-cfb", key16, chain,
                                            cipher_test::slice(clear, whole, n % 8), false, true));
    Encryption::Blowfish128 wide;
    const Bytes out = run(wide, 1, phrase, clear);
    EXPECT_EQ(cipher_test::hex(out), cipher_test::hex(expected)) << "n=" << n;
    EXPECT_EQ(run(wide, 0, phrase, out), clear);
    Encryption::Blowfish56 narrow;
    const Bytes narrowOut = run(narrow, 1, phrase, clear);
    EXPECT_EQ(run(narrow, 0, phrase, narrowOut), clear);
    cases.push_back({key16, clear});
    cases.push_back({key7, clear});
    outputs.push_back(out);
    outputs.push_back(narrowOut);
  }
  EXPECT_EQ(pythonBlowfish(dir, cases), outputs);
}

// The DES keys derived as written: R = DK1; per chunk of up to 8 characters,
// XOR their low 7 bits in and replace R by 2-key EDE of R (DK1, DK2).
std::vector<Bytes> pythonDesKeys(const TempDir& dir, const std::vector<std::string>& phrases) {
  const std::string script =
      "import sys,warnings\n"
      "warnings.simplefilter('ignore')\n"
      "from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes\n"
      "dk1=bytes.fromhex(sys.argv[1]);dk2=bytes.fromhex(sys.argv[2])\n"
      "for a in sys.argv[3:]:\n"
      "  p=bytes.fromhex(a)[:63];r=bytearray(dk1)\n"
      "  for o in range(0,len(p),8):\n"
      "    for i,ch in enumerate(p[o:o+8]): r[i]^=ch&0x7f\n"
      "    "
      "e=Cipher(algorithms.TripleDES(dk1+dk2),modes.ECB()).encryptor();r=bytearray(e.update(bytes("
      "r))+e.finalize())\n"
      "  sys.stdout.buffer.write(bytes(r))\n";
  cipher_test::writeFile((dir / "deskey.py"), Bytes(script.begin(), script.end()));
  const Bytes dk1(Encryption::kDefaultDesDerivationKey.begin(),
                  Encryption::kDefaultDesDerivationKey.end());
  std::string args;
  for (const auto& p : phrases) args += " " + cipher_test::hex(p);
  const Bytes out =
      cipher_test::runTool(dir,
                           "/usr/bin/python3 " + (dir / "deskey.py") + " " + cipher_test::hex(dk1) +
                               " " + cipher_test::hex(kIV) + args,
                           {});
  std::vector<Bytes> keys;
  for (size_t at = 0; at + 8 <= out.size(); at += 8) keys.push_back(cipher_test::slice(out, at, 8));
  return keys;
}

TEST(Des, BlocksMatchOpenSslEcbWithTheDerivedKey) {
  TempDir dir;
  const std::vector<std::string> phrases = {"a", "exactly8", "sixteen chars!!!",
                                            "a longer pass phrase of some kind"};
  const std::vector<Bytes> keys = pythonDesKeys(dir, phrases);
  ASSERT_EQ(keys.size(), phrases.size());
  for (size_t p = 0; p < phrases.size(); ++p) {
    const Bytes clear = cipher_test::randomBytes(27, 31);
    Bytes expected = cipher_test::opensslEnc(dir, "des-ecb", keys[p], {},
                                             cipher_test::slice(clear, 0, 24), false, true);
    for (size_t i = 24; i < 27; ++i) expected.push_back(cipher_test::rotl(clear[i], 5));
    Encryption::DES des;
    const Bytes out = run(des, 1, phrases[p].c_str(), clear);
    EXPECT_EQ(cipher_test::hex(out), cipher_test::hex(expected)) << phrases[p];
    EXPECT_EQ(run(des, 0, phrases[p].c_str(), out), clear);
  }
}

TEST(Des, SevenBytesAreOnlyRotatedAndEqualBlocksGiveEqualBlocks) {
  Encryption::DES des;
  const Bytes seven = cipher_test::randomBytes(7, 1);
  const Bytes out = run(des, 1, "pass", seven);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i], cipher_test::rotl(seven[i], 5));
  Bytes twice = cipher_test::randomBytes(8, 2);
  twice = cipher_test::concat(twice, twice);
  const Bytes enciphered = run(des, 1, "pass", twice);
  EXPECT_EQ(cipher_test::slice(enciphered, 0, 8), cipher_test::slice(enciphered, 8, 8));
  EXPECT_NE(cipher_test::slice(enciphered, 0, 8), cipher_test::slice(twice, 0, 8));
}

TEST(Des, DerivationCutsAt63BytesAndIgnoresTheTopBit) {
  const Bytes clear = cipher_test::randomBytes(32, 3);
  const std::string base(63, 'k');
  Encryption::DES des;
  const Bytes reference = run(des, 1, base.c_str(), clear);
  EXPECT_EQ(run(des, 1, (base + "more than 63").c_str(), clear), reference);
  std::string high = base;
  for (auto& ch : high) ch = static_cast<char>(ch | 0x80);
  EXPECT_EQ(run(des, 1, high.c_str(), clear), reference);
  EXPECT_NE(run(des, 1, base.substr(0, 62).c_str(), clear), reference);
}

struct TripleKeys {
  Bytes k1, k2;
};

// MD5 of the first 8 bytes over the first 16 of the 64-byte buffer, then
// the library's string-to-two-keys over the NUL-terminated result.
TripleKeys tripleKeys(const std::string& phrase) {
  char buffer[64] = {};
  std::strncpy(buffer, phrase.c_str(), 63);
  const Bytes digest = md5(buffer, 8);
  std::memcpy(buffer, digest.data(), 16);
  DES_cblock k1, k2;
  DES_string_to_2keys(buffer, &k1, &k2);
  return {Bytes(k1, k1 + 8), Bytes(k2, k2 + 8)};
}

TEST(TripleDes, ThreeCbcPassesAsPipedOpenSsl) {
  TempDir dir;
  const std::string phrase = "triple pass phrase";
  const TripleKeys keys = tripleKeys(phrase);
  const std::string pass =
      "openssl enc -nopad -iv " + cipher_test::hex(kIV) + " " + cipher_test::kOpenSslLegacy;
  for (auto [n, mode] :
       {std::pair<size_t, const char*>{16, "des-cbc"}, {40, "des-cbc"}, {5, "des-cfb"}}) {
    const Bytes clear = cipher_test::randomBytes(n, static_cast<uint32_t>(n));
    const std::string m = std::string(" -") + mode;
    const Bytes expected = cipher_test::runTool(
        dir,
        pass + m + " -K " + cipher_test::hex(keys.k1) + " | " + pass + m + " -d -K " +
            cipher_test::hex(keys.k2) + " | " + pass + m + " -K " + cipher_test::hex(keys.k1),
        clear);
    Encryption::TripleDES c;
    const Bytes out = run(c, 1, phrase.c_str(), clear);
    EXPECT_EQ(cipher_test::hex(out), cipher_test::hex(expected)) << n;
    EXPECT_EQ(run(c, 0, phrase.c_str(), out), clear);
  }
}

TEST(TripleDes, OneBlockIsEdeOfBlockXorIV) {
  TempDir dir;
  const TripleKeys keys = tripleKeys("8 chars!");
  Bytes block = cipher_test::randomBytes(8, 77);
  Bytes xored = block;
  for (size_t i = 0; i < 8; ++i) xored[i] ^= kIV[i];
  const Bytes expected = cipher_test::opensslEnc(
      dir, "des-ede", cipher_test::concat(keys.k1, keys.k2), {}, xored, false, true);
  Encryption::TripleDES c;
  EXPECT_EQ(run(c, 1, "8 chars!", block), expected);
}

TEST(TripleDes, OnlyTheFirstEightAndLaterBytesMakeTheKeys) {
  const Bytes clear = cipher_test::randomBytes(24, 9);
  Encryption::TripleDES c;
  EXPECT_EQ(run(c, 1, "8 chars!", clear), run(c, 1, "8 chars!xy", clear));
  EXPECT_NE(run(c, 1, "7 chars", clear), run(c, 1, "7 charsz", clear));
}

}  // namespace
