#include "cipher/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "cipher/aesni_kernels.h"
#include "cipher/cipher_settings.h"
#include "cipher/tests/cipher_test_support.h"

namespace {

using cipher_test::Bytes;

Bytes digestOf(const EVP_MD* md, const std::string& text) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &length, md, nullptr);
  out.resize(length);
  return out;
}

Bytes defaultIV16() {
  Bytes iv(Encryption::kDefaultCipherIV.begin(), Encryption::kDefaultCipherIV.end());
  return cipher_test::concat(iv, iv);
}

struct AesCase {
  const char* name;
  std::unique_ptr<Encryption::Algorithm> (*make)();
  const EVP_MD* (*digest)();
  const char* opensslCipher;
};

template <class T>
std::unique_ptr<Encryption::Algorithm> make() {
  return std::make_unique<T>();
}

const AesCase kAesCases[] = {
    {"AES256", make<Encryption::AES256>, EVP_sha256, "aes-256-cbc"},
    {"AES", make<Encryption::AES>, EVP_md5, "aes-128-cbc"},
};

// Whole blocks as `openssl enc` gives them in CBC from IV||IV with the
// digest key; the tail rotated left by 5 and restored on decryption.
TEST(Aes, MatchesOpenSslCbcWithRotatedTails) {
  cipher_test::TempDir dir;
  const std::string phrase = "session key text";
  for (const AesCase& k : kAesCases) {
    const Bytes key = digestOf(k.digest(), phrase);
    for (uint32_t n : {15u, 16u, 33u, 64u}) {
      const Bytes clear = cipher_test::randomBytes(n, n);
      const uint32_t whole = n - n % 16;
      Bytes expected = cipher_test::opensslEnc(dir, k.opensslCipher, key, defaultIV16(),
                                               cipher_test::slice(clear, 0, whole));
      for (uint32_t i = whole; i < n; ++i) expected.push_back(cipher_test::rotl(clear[i], 5));

      auto c = k.make();
      ASSERT_EQ(c->open(1, phrase.c_str()), 1);
      Bytes data = clear;
      EXPECT_EQ(c->crypt(data.data(), n), 1);
      EXPECT_EQ(cipher_test::hex(data), cipher_test::hex(expected)) << k.name << " n=" << n;
      ASSERT_EQ(c->open(0, phrase.c_str()), 1);
      c->crypt(data.data(), n);
      EXPECT_EQ(data, clear) << k.name << " n=" << n;
    }
  }
}

TEST(Aes, RawKeyAndIVMatchOpenSsl) {
  cipher_test::TempDir dir;
  const Bytes key = cipher_test::randomBytes(32, 21);
  const Bytes iv = cipher_test::randomBytes(16, 22);
  const Bytes clear = cipher_test::randomBytes(48, 23);
  for (bool aesNi : {false, true}) {
    if (aesNi && !cipher_test::processorHasAesFlag()) continue;
    std::unique_ptr<Encryption::AES256> c =
        aesNi ? std::make_unique<Encryption::AESNI256>() : std::make_unique<Encryption::AES256>();
    ASSERT_EQ(c->setKey(key.data(), 32, 1), 1);
    c->setIV(iv.data());
    Bytes data = clear;
    c->encrypt(data.data(), 48);
    EXPECT_EQ(data, cipher_test::opensslEnc(dir, "aes-256-cbc", key, iv, clear));
    c->decrypt(data.data(), 48);
    EXPECT_EQ(data, clear);
  }
  Encryption::AES256 c;
  EXPECT_EQ(c.setKey(nullptr, 32, 1), 0);
}

TEST(Aes, UnkeyedObjectsAndShortKeysAreRefused) {
  const Bytes clear = cipher_test::randomBytes(40, 30);
  for (bool aesNi : {false, true}) {
    if (aesNi && !cipher_test::processorHasAesFlag()) continue;
    std::unique_ptr<Encryption::AES256> c =
        aesNi ? std::make_unique<Encryption::AESNI256>() : std::make_unique<Encryption::AES256>();
    Bytes data = clear;
    EXPECT_EQ(c->encrypt(data.data(), 40), 0);
    EXPECT_EQ(c->decrypt(data.data(), 40), 0);
    unsigned char* pointers[] = {data.data(), data.data(), data.data(), data.data()};
    EXPECT_EQ(
        c->encrypt_buffers({10, 10, 10, 10}, {pointers, pointers + 4}, {pointers, pointers + 4}),
        -1);
    EXPECT_EQ(data, clear);

    const Bytes key = cipher_test::randomBytes(32, 31);
    ASSERT_EQ(c->setKey(key.data(), 32, 1), 1);
    Bytes expected = clear;
    c->crypt(expected.data(), 40);
    EXPECT_EQ(c->setKey(cipher_test::randomBytes(16, 32).data(), 16, 1), 0);
    data = clear;
    c->crypt(data.data(), 40);
    EXPECT_EQ(data, expected);
  }
  Encryption::AES aes128;
  EXPECT_EQ(aes128.setKey(cipher_test::randomBytes(15, 1).data(), 15, 1), 0);
  EXPECT_EQ(aes128.setKey(cipher_test::randomBytes(16, 1).data(), 16, 1), 1);
}

TEST(Aes, AesNiEqualsLibraryFormBothWays) {
  if (!cipher_test::processorHasAesFlag()) GTEST_SKIP() << "no AES instructions";
  Encryption::AES256 library;
  Encryption::AESNI256 aesNi;
  ASSERT_EQ(library.setPassphrase("lanes and blocks"), 1);
  ASSERT_EQ(aesNi.setPassphrase("lanes and blocks"), 1);
  EXPECT_TRUE(aesNi.canEncryptMultipleBlocks());
  std::mt19937 gen(5);
  std::vector<uint32_t> lengths = {0, 1, 15, 16, 17, 63, 64, 65, 80, 4096};
  for (int i = 0; i < 30; ++i) lengths.push_back(gen() % 4097);
  for (uint32_t n : lengths) {
    const Bytes clear = cipher_test::randomBytes(n, n + 1);
    Bytes a = clear, b = clear;
    library.encrypt(a.data(), n);
    aesNi.encrypt(b.data(), n);
    ASSERT_EQ(a, b) << n;
    aesNi.decrypt(a.data(), n);
    EXPECT_EQ(a, clear) << n;
    library.decrypt(b.data(), n);
    EXPECT_EQ(b, clear) << n;
  }
}

TEST(Aes, EncryptBuffersEqualsSingleBufferEncryption) {
  const std::vector<std::vector<uint32_t>> sets = {{0, 5, 16, 100, 4096, 31},
                                                   {48, 48, 48, 48, 16, 1000, 7, 33, 64}};
  for (bool aesNi : {false, true}) {
    if (aesNi && !cipher_test::processorHasAesFlag()) continue;
    std::unique_ptr<Encryption::AES256> c =
        aesNi ? std::make_unique<Encryption::AESNI256>() : std::make_unique<Encryption::AES256>();
    ASSERT_EQ(c->open(1, "many buffers"), 1);
    Encryption::AES256 single;
    ASSERT_EQ(single.open(1, "many buffers"), 1);
    for (const auto& lengths : sets) {
      std::vector<Bytes> data, expected;
      std::vector<unsigned char*> pointers;
      for (uint32_t n : lengths) {
        data.push_back(cipher_test::randomBytes(n, n + 7));
        expected.push_back(data.back());
        single.encrypt(expected.back().data(), n);
      }
      for (auto& d : data) pointers.push_back(d.data());
      EXPECT_EQ(c->encrypt_buffers(lengths, pointers, pointers), 1);
      for (size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(data[i], expected[i]) << aesNi << " buffer " << i;
      EXPECT_EQ(c->encrypt_buffers(lengths, {}, {}), -1);
    }
  }
}

// FIPS-197 appendix A.3: the expanded AES-256 key.
TEST(Aes, SoftwareKeyExpansionMatchesTheStandardAndTheInstructions) {
  const Bytes key =
      cipher_test::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  unsigned char encryption[240], decryption[240];
  Encryption::softwareExpandKey256(key.data(), encryption, decryption);
  EXPECT_EQ(cipher_test::hex(encryption + 32, 16), "9ba354118e6925afa51a8b5f2067fcde");
  EXPECT_EQ(cipher_test::hex(encryption + 224, 16), "fe4890d1e6188d0b046df344706c631e");
  EXPECT_EQ(0, std::memcmp(decryption, encryption, 16));
  EXPECT_EQ(0, std::memcmp(decryption + 224, encryption + 224, 16));
  if (!cipher_test::processorHasAesFlag()) return;
  unsigned char viaEncryption[240], viaDecryption[240];
  Encryption::aesni::expandKey256(key.data(), viaEncryption, viaDecryption);
  EXPECT_EQ(0, std::memcmp(encryption, viaEncryption, 240));
  EXPECT_EQ(0, std::memcmp(decryption, viaDecryption, 240));
}

}  // namespace
