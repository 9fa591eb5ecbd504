#include "formats/stored_secret.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cipher/agent_settings.h"
#include "cipher/tests/cipher_test_support.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/task_data.h"
#include "formats/tests/format_test_files.h"
#include "formats/tests/task_data_test_support.h"

namespace stored_secret_test {

using stored_secret_testing::SaltClock;

constexpr char kFixedKey[] = "Qm7#vLp2@Rt9!xZc4&Nb8$Wk1^Hy6*Ju";
constexpr int kPasswordKey = 104;  // "Enc_Password", a "#P" value

SaltClock ticksClock(long ticks) {
  SaltClock c;
  c.ticks = ticks;
  return c;
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

class StoredSecretTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    previous_ = Encryption::SetAgentSettingSource(&settings_);
  }
  void TearDown() override {
    stored_secret_testing::setSaltClock({});
    stored_secret_testing::setClearTextObserver({});
    stored_secret_testing::setTaskDataCipherId(0);
    Encryption::SetAgentSettingSource(previous_);
    TempFolderTest::TearDown();
  }
  // The block of a task-data value.
  static std::string blockOf(const std::string& digits) { return formats_test::Unhex(digits); }

  cipher_test::MapSource settings_;
  Encryption::AgentSettingSource* previous_ = nullptr;
};

TEST_F(StoredSecretTest, ClearTextAreaRepeatsTheTextAndComesBackCutToTheArea) {
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ!@#$%^&*()";
  struct Case {
    std::string text;
    std::string area;
    std::string back;
  };
  const std::vector<Case> cases = {
      {"abc", std::string("abc\0abc\0abc\0abc\0abc\0abc\0abc\0abc", 31), "abc"},
      {"", std::string(31, '\0'), ""},
      {forty, forty.substr(0, 31), forty.substr(0, 31)},
      {std::string(30, 'x'), std::string(30, 'x') + std::string(1, '\0'), std::string(30, 'x')},
  };
  std::string seen;
  stored_secret_testing::setClearTextObserver([&](const unsigned char* area, int32_t n) {
    seen.assign(reinterpret_cast<const char*>(area), n);
  });
  for (const Case& c : cases) {
    unsigned char block[32];
    ASSERT_TRUE(encryptStoredSecret(3, c.text.c_str(), nullptr, 32, block)) << c.text;
    EXPECT_EQ(seen, c.area) << c.text;
    EXPECT_NE(std::string(reinterpret_cast<char*>(block), 31), c.area) << "the area is enciphered";
    char back[32];
    ASSERT_TRUE(decryptStoredSecret(3, block, nullptr, 32, back));
    EXPECT_EQ(std::string(back), c.back);
  }
}

TEST_F(StoredSecretTest, SaltComesFromTheClockAndAvoidsTheKeysFirstTwoCharacters) {
  struct Case {
    const char* passPhrase;
    SaltClock clock;
    int salt;
  };
  SaltClock mixed;
  mixed.second = 7;
  mixed.dayOfMonth = 3;
  mixed.minute = 5;
  mixed.ticks = 100;  // 100 + 7 * 3 + 5
  SaltClock wrapping;
  wrapping.second = 59;
  wrapping.dayOfMonth = 31;
  wrapping.minute = 59;
  wrapping.ticks = 1000;  // (1000 + 1829 + 59) mod 256
  const std::vector<Case> cases = {
      {nullptr, mixed, 126},
      {nullptr, wrapping, (1000 + 1829 + 59) % 256},
      {nullptr, ticksClock('Q'), 'R'},
      {nullptr, ticksClock('m'), 'n'},
      {"AB", ticksClock('A'), 'C'},
      {"BA", ticksClock('A'), 'C'},
      {"AB", ticksClock(255 + 'A' + 1), 'C'},
  };
  for (const Case& c : cases) {
    stored_secret_testing::setSaltClock([&] { return c.clock; });
    unsigned char block[32];
    ASSERT_TRUE(encryptStoredSecret(3, "secret", c.passPhrase, 32, block));
    EXPECT_EQ(block[31], c.salt) << (c.passPhrase ? c.passPhrase : "fixed key") << " ticks "
                                 << c.clock.ticks;
  }
  // Over every clock value the salt misses the key's first two characters,
  // and every block deciphers.
  for (long ticks = 0; ticks < 256; ++ticks) {
    stored_secret_testing::setSaltClock([ticks] { return ticksClock(ticks); });
    unsigned char block[32];
    ASSERT_TRUE(encryptStoredSecret(3, "secret", nullptr, 32, block));
    EXPECT_NE(block[31], static_cast<unsigned char>(kFixedKey[0]));
    EXPECT_NE(block[31], static_cast<unsigned char>(kFixedKey[1]));
    char back[32];
    ASSERT_TRUE(decryptStoredSecret(3, block, nullptr, 32, back));
    EXPECT_STREQ(back, "secret") << ticks;
  }
}

TEST_F(StoredSecretTest, EnciphermentsASecondApartDifferAndBothDecipher) {
  SaltClock first;
  first.second = 10;
  first.dayOfMonth = 14;
  first.minute = 30;
  first.ticks = 5000;
  SaltClock second = first;
  second.second = 11;
  VTaskData data;
  stored_secret_testing::setSaltClock([&] { return first; });
  ASSERT_EQ(data.SetEncryptedValueCString(kPasswordKey, "pass word"), 1);
  std::string one;
  data.GetRawValue(kPasswordKey, one);
  stored_secret_testing::setSaltClock([&] { return second; });
  ASSERT_EQ(data.SetEncryptedValueCString(kPasswordKey, "pass word"), 1);
  std::string two;
  data.GetRawValue(kPasswordKey, two);
  EXPECT_NE(one, two);
  for (const std::string& stored : {one, two}) {
    VTaskData other;
    ASSERT_EQ(other.SetRawValue(kPasswordKey, stored), 1);
    std::string clear;
    EXPECT_EQ(other.GetEncryptedValue(kPasswordKey, clear), 1);
    EXPECT_EQ(clear, "pass word");
  }
}

TEST_F(StoredSecretTest, TaskDataValuesAreSixtyFourUpperCaseDigitsAndPlainValuesPassThrough) {
  VTaskData data;
  std::string value;
  EXPECT_EQ(data.GetEncryptedValue(kPasswordKey, value), 0) << "absent";

  ASSERT_EQ(data.SetRawValue(kPasswordKey, "plain10chr"), 1);
  ASSERT_EQ(data.GetEncryptedValue(kPasswordKey, value), 1);
  EXPECT_EQ(value, "plain10chr");

  const std::string forty(40, 'k');
  ASSERT_EQ(data.SetEncryptedValue(kPasswordKey, VSharedString(forty)), 1);
  std::string raw;
  data.GetRawValue(kPasswordKey, raw);
  ASSERT_EQ(raw.size(), 64u);
  EXPECT_EQ(raw.find_first_not_of("0123456789ABCDEF"), std::string::npos) << raw;
  ASSERT_EQ(data.GetEncryptedValue(kPasswordKey, value), 1);
  EXPECT_EQ(value, forty.substr(0, 31));

  // Clearing stores the encipherment of the empty text, not an empty value.
  ASSERT_EQ(data.ClearEncryptedValue(kPasswordKey), 1);
  data.GetRawValue(kPasswordKey, raw);
  EXPECT_EQ(raw.size(), 64u);
  ASSERT_EQ(data.GetEncryptedValue(kPasswordKey, value), 1);
  EXPECT_EQ(value, "");
}

TEST_F(StoredSecretTest, IndependentPeerDeciphersWhatTaskDataStored) {
  VTaskData data;
  ASSERT_EQ(data.SetEncryptedValueCString(kPasswordKey, "Tr0ub4dor&3"), 1);
  std::string raw;
  data.GetRawValue(kPasswordKey, raw);
  const std::string block = blockOf(raw);
  ASSERT_EQ(block.size(), 32u);
  const unsigned char salt = static_cast<unsigned char>(block[31]);
  std::string workingKey;
  for (const char* k = kFixedKey; *k != '\0' && static_cast<unsigned char>(*k) != salt; ++k)
    workingKey += static_cast<char>(static_cast<unsigned char>(*k) ^ salt);
  const std::string in = path("block.bin");
  const std::string out = path("clear.bin");
  formats_test::WriteFile(in, block.substr(0, 31));
  const std::string command = "/usr/bin/python3 " + std::string(OSTRAVEL_SOURCE_DIR) +
                              "/tests/peers/vcrypt1.py vcrypt1 dec " + hexOf(workingKey) + " " +
                              in + " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(formats_test::ReadFile(out), std::string("Tr0ub4dor&3\0Tr0ub4dor&3\0Tr0ub4d", 31));
}

TEST_F(StoredSecretTest, EveryCipherAndBlockLengthRoundTrips) {
  const char* passPhrase = "login pass phrase";
  for (int id : {1, 2, 3, 4, 5, 6, 8, 9}) {
    for (int length : {32, 51}) {
      for (const char* phrase : {passPhrase, static_cast<const char*>(nullptr)}) {
        std::vector<unsigned char> block(length);
        ASSERT_TRUE(encryptStoredSecret(id, "user secret", phrase, length, block.data()))
            << id << " " << length;
        std::vector<char> back(length);
        ASSERT_TRUE(decryptStoredSecret(id, block.data(), phrase, length, back.data()));
        EXPECT_STREQ(back.data(), "user secret") << id << " " << length;
      }
    }
  }
  // A different pass phrase does not give the text back. The salt is pinned:
  // one equal to the wrong phrase's first byte leaves it an empty key, which
  // the cipher refuses.
  stored_secret_testing::setSaltClock([] { return ticksClock(0x30); });
  unsigned char block[51];
  ASSERT_TRUE(encryptStoredSecret(5, "user secret", passPhrase, 51, block));
  char back[51];
  ASSERT_TRUE(decryptStoredSecret(5, block, "another phrase", 51, back));
  EXPECT_STRNE(back, "user secret");
}

TEST_F(StoredSecretTest, FailuresStoreNothingAndLeaveNoClearText) {
  const std::string phrase79(79, 'p');
  const std::string phrase80(80, 'p');
  struct Case {
    const char* name;
    int id;
    const char* passPhrase;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"no cipher 7", 7, nullptr, false},
      {"no cipher 10", 10, nullptr, false},
      {"80 characters", 3, phrase80.c_str(), false},
      {"empty pass phrase", 3, "", false},
      {"79 characters", 3, phrase79.c_str(), true},
  };
  for (const Case& c : cases) {
    unsigned char block[51];
    std::memset(block, 0xAA, sizeof block);
    EXPECT_EQ(encryptStoredSecret(c.id, "very secret", c.passPhrase, 51, block), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 51), std::string(51, '\0')) << c.name;
    }
    char back[51];
    std::memset(back, 'z', sizeof back);
    EXPECT_EQ(decryptStoredSecret(c.id, block, c.passPhrase, 51, back), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(std::string(back, 51), std::string(51, '\0')) << c.name;
    }
  }

  // Task data: the setter refuses and keeps what was there.
  VTaskData data;
  ASSERT_EQ(data.SetRawValue(kPasswordKey, "old"), 1);
  stored_secret_testing::setTaskDataCipherId(7);
  EXPECT_EQ(data.SetEncryptedValueCString(kPasswordKey, "new secret"), 0);
  std::string raw;
  data.GetRawValue(kPasswordKey, raw);
  EXPECT_EQ(raw, "old");
  // A 64-digit value that cannot be deciphered is not found.
  ASSERT_EQ(data.SetRawValue(kPasswordKey, std::string(64, 'A')), 1);
  std::string value = "left over";
  EXPECT_EQ(data.GetEncryptedValue(kPasswordKey, value), 0);
  EXPECT_EQ(value, "");
}

TEST_F(StoredSecretTest, TaskDataKeyComesFromTheSetting) {
  settings_.values["TaskDataKey"] = "Installation key 42";
  VTaskData data;
  ASSERT_EQ(data.SetEncryptedValueCString(kPasswordKey, "s3cr3t"), 1);
  std::string raw;
  data.GetRawValue(kPasswordKey, raw);
  const std::string block = blockOf(raw);
  char back[32];
  ASSERT_TRUE(decryptStoredSecret(3, reinterpret_cast<const unsigned char*>(block.data()),
                                  "Installation key 42", 32, back));
  EXPECT_STREQ(back, "s3cr3t");
  std::string value;
  ASSERT_EQ(data.GetEncryptedValue(kPasswordKey, value), 1);
  EXPECT_EQ(value, "s3cr3t");

  // A value the setting cannot hold falls back to the usual key.
  settings_.values["TaskDataKey"] = std::string(80, 'k');
  ASSERT_EQ(data.SetEncryptedValueCString(kPasswordKey, "s3cr3t"), 1);
  data.GetRawValue(kPasswordKey, raw);
  ASSERT_TRUE(decryptStoredSecret(3, reinterpret_cast<const unsigned char*>(blockOf(raw).data()),
                                  kFixedKey, 32, back));
  EXPECT_STREQ(back, "s3cr3t");
}

TEST_F(StoredSecretTest, TextsAreEncipheredInWindows1252FromFormatVersion109) {
  std::string seen;
  stored_secret_testing::setClearTextObserver([&](const unsigned char* area, int32_t n) {
    seen.assign(reinterpret_cast<const char*>(area), n);
  });
  struct Case {
    int formatVersion;
    int rawValues;
    std::string firstBytes;
  };
  const std::vector<Case> cases = {
      {860, 0, "caf\xE9"},
      {108, 0, "caf\xC3\xA9"},
      {860, 1, "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    VTaskData data;
    data.formatVersion = c.formatVersion;
    data.rawValues = c.rawValues;
    ASSERT_EQ(data.SetEncryptedValueCString(kPasswordKey, "caf\xC3\xA9"), 1);
    EXPECT_EQ(seen.substr(0, c.firstBytes.size() + 1), c.firstBytes + std::string(1, '\0'))
        << c.formatVersion;
    std::string value;
    ASSERT_EQ(data.GetEncryptedValue(kPasswordKey, value), 1);
    EXPECT_EQ(value, "caf\xC3\xA9") << c.formatVersion << " " << c.rawValues;
  }
}

}  // namespace stored_secret_test
