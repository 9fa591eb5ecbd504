#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "cipher/aes.h"
#include "cipher/algorithm.h"
#include "cipher/blowfish.h"
#include "cipher/tests/cipher_test_support.h"

namespace {

using cipher_test::Bytes;
using Encryption::Algorithm;

struct ClassRow {
  int32_t tableId;
  int32_t algorithmId;
  int32_t keyBits;
  const char* displayName;
  const char* shortName;
  int32_t rating;
};

const ClassRow kClasses[] = {
    {1, 1, 56, "DES (56-bit)", "DES", 400},
    {2, 2, 8, "Qwik (8-bit)", "Qwik", 1000},
    {3, 3, 32, "VCrypt1 (32-bit)", "VCrypt1", 750},
    {4, 4, 128, "Blowfish (128-bit)", "Blowfish128", 300},
    {5, 5, 112, "TripleDES (112-bit)", "TRIPLEDES", 200},
    {6, 6, 56, "Blowfish (56-bit)", "Blowfish56", 500},
    {8, 8, 128, "AES (128-bit)", "AES", 350},
    {9, 9, 256, "AES (256-bit)", "AES256", 350},
    {10, 9, 256, "AES (256-bit)", "AES256", 350},
};

std::unique_ptr<Algorithm> create(int32_t tableId) {
  for (const auto& entry : Encryption::algorithmTable)
    if (entry.id == tableId) return entry.create();
  return nullptr;
}

// The AES-NI class decrypts with the instructions: only where they exist.
bool usable(int32_t tableId) { return tableId != 10 || cipher_test::processorHasAesFlag(); }

const char kPhrase[] = "correct horse battery";

Bytes encrypted(int32_t tableId, const char* phrase, Bytes data) {
  auto c = create(tableId);
  EXPECT_EQ(c->open(1, phrase), 1);
  EXPECT_EQ(c->crypt(data.data(), static_cast<uint32_t>(data.size())), 1);
  return data;
}

TEST(CipherClasses, TableOrderAndConstants) {
  ASSERT_EQ(std::size(Encryption::algorithmTable), std::size(kClasses));
  for (size_t i = 0; i < std::size(kClasses); ++i) {
    const ClassRow& row = kClasses[i];
    EXPECT_EQ(Encryption::algorithmTable[i].id, row.tableId);
    auto c = Encryption::algorithmTable[i].create();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->algorithmId(), row.algorithmId) << row.tableId;
    EXPECT_EQ(c->keyBits(), row.keyBits);
    EXPECT_EQ(c->displayName(), row.displayName);
    EXPECT_EQ(c->shortName(), row.shortName);
    EXPECT_EQ(c->rating(), row.rating);
    EXPECT_EQ(c->revision(), 2);
  }
}

TEST(CipherClasses, EveryLengthUpTo70RoundTripsAndRepeats) {
  for (const ClassRow& row : kClasses) {
    if (!usable(row.tableId)) continue;
    auto enc = create(row.tableId);
    auto dec = create(row.tableId);
    ASSERT_EQ(enc->open(1, kPhrase), 1);
    ASSERT_EQ(dec->open(0, kPhrase), 1);
    for (uint32_t n = 0; n <= 70; ++n) {
      const Bytes clear = cipher_test::randomBytes(n, 100 + n);
      Bytes first = clear, second = clear;
      ASSERT_EQ(enc->crypt(first.data(), n), 1);
      ASSERT_EQ(enc->crypt(second.data(), n), 1);
      EXPECT_EQ(first, second) << row.shortName << " n=" << n;
      if (n >= 8) {
        EXPECT_NE(first, clear) << row.shortName << " n=" << n;
      }
      ASSERT_EQ(dec->crypt(first.data(), n), 1);
      EXPECT_EQ(first, clear) << row.shortName << " n=" << n;
    }
  }
}

TEST(CipherClasses, ZeroLengthWritesNothing) {
  for (const ClassRow& row : kClasses) {
    if (!usable(row.tableId)) continue;
    auto c = create(row.tableId);
    ASSERT_EQ(c->open(1, kPhrase), 1);
    unsigned char sentinel = 0x5A;
    EXPECT_EQ(c->encrypt(&sentinel, 0), 1);
    EXPECT_EQ(c->decrypt(&sentinel, 0), 1);
    EXPECT_EQ(sentinel, 0x5A) << row.shortName;
  }
}

TEST(CipherClasses, RefusedPassPhraseKeepsKeyAndDirection) {
  for (const ClassRow& row : kClasses) {
    if (!usable(row.tableId)) continue;
    const Bytes clear = cipher_test::randomBytes(40, 3);
    const Bytes expected = encrypted(row.tableId, kPhrase, clear);
    auto c = create(row.tableId);
    ASSERT_EQ(c->open(1, kPhrase), 1);
    EXPECT_EQ(c->open(0, ""), 0) << row.shortName;
    EXPECT_EQ(c->open(0, nullptr), 0);
    EXPECT_EQ(c->setPassphrase(""), 0);
    EXPECT_EQ(c->setPassphrase(nullptr), 0);
    Bytes data = clear;
    c->crypt(data.data(), 40);
    EXPECT_EQ(data, expected) << row.shortName;
  }
}

TEST(CipherClasses, SetPassphraseLeavesNonAesClassesEncrypting) {
  for (const ClassRow& row : kClasses) {
    if (row.tableId >= 8) continue;
    const Bytes clear = cipher_test::randomBytes(24, 4);
    auto c = create(row.tableId);
    ASSERT_EQ(c->open(0, "another"), 1);
    ASSERT_EQ(c->setPassphrase(kPhrase), 1);
    Bytes data = clear;
    c->crypt(data.data(), 24);
    EXPECT_EQ(data, encrypted(row.tableId, kPhrase, clear)) << row.shortName;
  }
}

TEST(CipherClasses, AesKeepsItsDirectionAcrossSetPassphrase) {
  const Bytes clear = cipher_test::randomBytes(32, 5);
  Bytes cipherText = encrypted(9, kPhrase, clear);
  Encryption::AES256 c;
  ASSERT_EQ(c.open(0, "another"), 1);
  ASSERT_EQ(c.setPassphrase(kPhrase), 1);
  c.crypt(cipherText.data(), 32);
  EXPECT_EQ(cipherText, clear);
}

TEST(CipherClasses, NonAesClassesRefuseRawKeysAndIgnoreIVs) {
  const unsigned char key[32] = {1, 2, 3};
  const unsigned char iv[16] = {9, 9, 9};
  for (const ClassRow& row : kClasses) {
    if (row.tableId >= 8) continue;
    const Bytes clear = cipher_test::randomBytes(21, 6);
    auto c = create(row.tableId);
    ASSERT_EQ(c->open(1, kPhrase), 1);
    EXPECT_EQ(c->setKey(key, 32, 1), -1) << row.shortName;
    c->setIV(iv);
    Bytes data = clear;
    c->crypt(data.data(), 21);
    EXPECT_EQ(data, encrypted(row.tableId, kPhrase, clear)) << row.shortName;
  }
}

std::string thrownText(const std::function<void()>& call) {
  try {
    call();
  } catch (const char* text) {
    return text;
  }
  return "(nothing thrown)";
}

TEST(CipherClasses, UnimplementedOperationsThrowTheirTexts) {
  for (const ClassRow& row : kClasses) {
    auto c = create(row.tableId);
    if (row.tableId != 9 && row.tableId != 10) {
      EXPECT_EQ(thrownText([&] { (void)c->encrypt_buffers({}, {}, {}); }),
                "encrypt_buffers not implemented.");
    }
    if (row.tableId != 10) {
      EXPECT_EQ(thrownText([&] { (void)c->canEncryptMultipleBlocks(); }),
                "canEncryptMultipleBlocks not implemented.")
          << row.shortName;
    }
  }
}

TEST(CipherClasses, OneByteUnderBlockCiphersIsRotated) {
  for (int32_t id : {1, 8, 9, 10}) {
    if (!usable(id)) continue;
    auto c = create(id);
    ASSERT_EQ(c->open(1, kPhrase), 1);
    unsigned char b = 0x81;
    c->encrypt(&b, 1);
    EXPECT_EQ(b, 0x30) << id;  // 0x81 rotated left by 5
    c->decrypt(&b, 1);
    EXPECT_EQ(b, 0x81) << id;
  }
}

TEST(CipherClasses, DifferentPassPhrasesAndKeyLengthsGiveDifferentOutput) {
  const Bytes clear = cipher_test::randomBytes(64, 8);
  std::set<Bytes> outputs;
  for (const ClassRow& row : kClasses) {
    if (row.tableId == 10) continue;  // same output as AES256
    outputs.insert(encrypted(row.tableId, kPhrase, clear));
    outputs.insert(encrypted(row.tableId, "cxrrect horse battery", clear));
  }
  EXPECT_EQ(outputs.size(), 16u);
  // Blowfish56 output does not decrypt under Blowfish128 of the same phrase.
  Bytes data = encrypted(6, kPhrase, clear);
  Encryption::Blowfish128 wide;
  ASSERT_EQ(wide.open(0, kPhrase), 1);
  wide.crypt(data.data(), 64);
  EXPECT_NE(data, clear);
}

}  // namespace
