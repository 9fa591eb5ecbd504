#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/testing/test_support.h"
#include "formats/parse_unsigned64_text.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "task_data_test_support.h"

namespace {

TEST(TaskDataAccess, NumbersAndBooleans) {
  VTaskData data;
  struct IntCase {
    const char* value;
    bool ok;
    int32_t number;
  } ints[] = {
      {"42", true, 42},
      {"", true, 0},
      {"-17", true, -17},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"--1", false, 0},
      {"-", false, 0},
      {"1x", false, 0},
      {"+1", false, 0},
  };
  for (const auto& c : ints) {
    // Priority ("#N") holds what GetInt is given; negative ones go in raw.
    ASSERT_EQ(data.SetRawValue(213, c.value), 1);  // Description holds any text
    int32_t n = 99;
    std::string text = "old";
    EXPECT_EQ(data.GetInt(213, n, &text), c.ok) << c.value;
    EXPECT_EQ(n, c.number) << c.value;
    EXPECT_EQ(text, c.value);
  }
  // What SetInt writes, GetInt reads back, negative values included.
  for (int32_t v : {0, 5, -3600, INT32_MIN, INT32_MAX}) {
    ASSERT_EQ(data.SetInt(112, v), 1);  // TimeSkew, "#I"
    int32_t back = 0;
    EXPECT_TRUE(data.GetInt(112, back));
    EXPECT_EQ(back, v);
  }
  EXPECT_EQ(data.SetInt(107, -1), 0);  // Priority is unsigned
  int32_t absent = 7;
  std::string absentText = "old";
  EXPECT_FALSE(data.GetInt(9105, absent, &absentText));
  EXPECT_EQ(absent, 0);
  EXPECT_EQ(absentText, "");

  struct U64Case {
    const char* value;
    bool ok;
    uint64_t number;
  } u64s[] = {
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"", true, 0},
      {"007", true, 7},
      {"-1", false, 0},
      {" 1", false, 0},
  };
  for (const auto& c : u64s) {
    ASSERT_EQ(data.SetRawValue(213, c.value), 1);
    uint64_t n = 99;
    EXPECT_EQ(data.GetUInt64(213, n), c.ok) << c.value;
    EXPECT_EQ(n, c.number) << c.value;
    uint64_t direct = 5;
    EXPECT_EQ(parseUnsigned64Text(direct, c.value), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(direct, c.number);
    }
  }

  struct BoolCase {
    const char* value;
    bool ok;
    bool result;
  } bools[] = {{"Yes", true, true}, {"TRUE", true, true},   {"1", true, true},
               {"no", true, false}, {"False", true, false}, {"0", true, false},
               {"on", false, true}, {"", false, true}};
  for (const auto& c : bools) {
    ASSERT_EQ(data.SetRawValue(213, c.value), 1);
    bool b = !c.result;
    std::string text;
    EXPECT_EQ(data.GetBool(213, b, true, &text), c.ok) << c.value;
    EXPECT_EQ(b, c.result) << c.value;
    EXPECT_EQ(text, c.value);
  }
  ASSERT_EQ(data.SetBool(103, true), 1);
  std::string raw;
  data.GetRawValue(103, raw);
  EXPECT_EQ(raw, "True");
  ASSERT_EQ(data.SetBool(103, false), 1);
  data.GetRawValue(103, raw);
  EXPECT_EQ(raw, "False");
}

TEST(TaskDataAccess, ChoiceLists) {
  VTaskData data;
  ASSERT_EQ(data.SetChoiceIndex(1002, 1), 1);
  std::string raw;
  data.GetRawValue(1002, raw);
  EXPECT_EQ(raw, "Incremental");
  EXPECT_EQ(data.SetChoiceIndex(1002, 3), 0);
  EXPECT_EQ(data.SetChoiceIndex(1003, 0), 0);

  struct Case {
    const char* value;
    int maskResult;
    int32_t mask;
    int indexResult;
    int32_t index;
  } cases[] = {
      {"incremental", 1, 2, 1, 1},
      {"Full,Differential", 1, 5, -1, -1},
      {"Full, Differential", -2, -1, -1, -1},
      {"", -1, -1, -1, -1},
      {"Full,Full", 1, 1, -1, -1},
  };
  for (const auto& c : cases) {
    data.MergeEntry(VTDEntry(1002, c.value, 860, 1));
    int32_t mask = 0, index = 0;
    std::string text;
    EXPECT_EQ(data.GetChoiceMask(1002, mask, &text), c.maskResult) << c.value;
    EXPECT_EQ(mask, c.mask) << c.value;
    EXPECT_EQ(text, c.value);
    EXPECT_EQ(data.GetChoiceIndex(1002, index), c.indexResult) << c.value;
    EXPECT_EQ(index, c.index) << c.value;
  }
  int32_t mask = 0, index = 0;
  EXPECT_EQ(data.GetChoiceMask(1032, mask), 0);
  EXPECT_EQ(data.GetChoiceIndex(1032, index), 0);

  ASSERT_EQ(data.SetChoiceMask(1002, 5), 1);
  data.GetRawValue(1002, raw);
  EXPECT_EQ(raw, "Full,Differential");
  EXPECT_EQ(data.SetChoiceMask(1002, 0), 0);
  EXPECT_EQ(data.SetChoiceMask(1002, 8), 0);  // no fourth choice
}

TEST(TaskDataAccess, StoringKeepsOrTrimsBlanksAndFindsTheFirstEntry) {
  VTaskData data;
  ASSERT_EQ(data.SetRawValue(213, "  padded  "), 1);
  std::string raw;
  data.GetRawValue(213, raw);
  EXPECT_EQ(raw, "padded");
  ASSERT_EQ(data.SetRawValue(213, "  again"), 1);
  data.GetRawValue(213, raw);
  EXPECT_EQ(raw, "  again");
  EXPECT_EQ(data.entries().size(), 1u);
  EXPECT_EQ(data.SetRawValue(99999, "x"), 0);
  EXPECT_EQ(data.SetValueCString(213, nullptr), 1);
  data.GetRawValue(213, raw);
  EXPECT_EQ(raw, "");

  ASSERT_EQ(data.SetStringMap({{"C:", "X:\\Mnt"}}), 1);
  data.GetRawValue(kTaskKeyVolumeMountMap, raw);
  EXPECT_EQ(raw, "\"C:\"=\"X:\\Mnt\"");
  ASSERT_EQ(data.SetStringMap({{"C:", "X:\\A"}, {"D:", "Y:\\B"}}), 2);
  data.GetRawValue(kTaskKeyVolumeMountMap, raw);
  EXPECT_EQ(raw, "\"C:\"=\"X:\\A\",\"D:\"=\"Y:\\B\"");
  EXPECT_EQ(data.SetStringMap({}), 0);
  EXPECT_EQ(data.SetStringMap({{"", "x"}, {"E:", "y"}}), -1);
  data.GetRawValue(kTaskKeyVolumeMountMap, raw);
  EXPECT_EQ(raw, "\"C:\"=\"X:\\A\",\"D:\"=\"Y:\\B\"");
}

TEST(TaskDataAccess, DeletionAndCopying) {
  VTaskData data;
  for (int key : {10010, 10011, 10012, 10015, 10021, 10350, 10359, 213, 11010}) {
    ASSERT_EQ(
        data.SetRawValue(key, key == 10350 || key == 10359 ? "True" : "v" + std::to_string(key)), 1)
        << key;
  }
  VTaskData target;
  EXPECT_TRUE(data.CopyIndexedKeys(target, 1, 2));
  std::vector<int> copied;
  for (const auto& e : target.entries()) copied.push_back(e.key);
  EXPECT_EQ(copied, (std::vector<int>{10011, 10012, 10021}));
  EXPECT_FALSE(data.CopyIndexedKeys(target, 3, 4));

  EXPECT_TRUE(data.DeleteKeyRange(10010, 10020, 1, 2));  // indexes 1 and 2 of two families
  std::vector<int> left;
  for (const auto& e : data.entries()) left.push_back(e.key);
  EXPECT_EQ(left, (std::vector<int>{10010, 10015, 10350, 10359, 213, 11010}));
  EXPECT_FALSE(data.DeleteKeyRange(10010, 10020, 1, 2));
  EXPECT_TRUE(data.DeleteIndexedKeys(10350, 10350));
  EXPECT_TRUE(data.RemoveKey(213));
  EXPECT_FALSE(data.RemoveKey(213));
  std::string raw;
  EXPECT_EQ(data.GetRawValue(213, raw), 0);
  EXPECT_EQ(data.GetRawValue(11010, raw), 1);  // the index follows removals
  EXPECT_TRUE(data.DeleteKey(10000, 10999));
  ASSERT_EQ(data.entries().size(), 1u);
  EXPECT_EQ(data.entries()[0].key, 11010);
}

TEST(TaskDataAccess, CredentialsAreClearedAndReported) {
  VTaskData data(std::string("/jobs/Payroll.wyvc"));
  ASSERT_TRUE(
      data.Deserialize("WyvCVersion = 860\n"
                       "RunAs.Username = admin\n"
                       "RunAs.Password = pw1\n"
                       "RunAs.Domain = CORP\n"
                       "Notification.Password = pw2\n"
                       "Server0.Password = vaultpw\n"
                       "Enc_Password = encpw\n"
                       "Description = job\n",
                       0));
  struct Case {
    const char* encType;  // null: absent
    bool encKept;
  } cases[] = {{nullptr, true}, {"None", true}, {"AES256", false}};
  for (const auto& c : cases) {
    VTaskData copy = data;
    if (c.encType != nullptr) {
      ASSERT_EQ(copy.SetValue(kTaskKeyBackupEncType, c.encType), 1);
    }
    copy.ClearCredentials();
    std::string v;
    for (int key : {3501, 3502, 3503, 607}) {
      copy.GetRawValue(key, v);
      EXPECT_EQ(v, "") << key;
    }
    copy.GetRawValue(10080, v);
    EXPECT_EQ(v, "vaultpw");
    copy.GetRawValue(213, v);
    EXPECT_EQ(v, "job");
    copy.GetRawValue(kTaskKeyEncPassword, v);
    EXPECT_EQ(v, c.encKept ? "encpw" : "") << (c.encType ? c.encType : "absent");
  }

  VTaskData cleared = data;
  EXPECT_FALSE(cleared.HasMissingCredentials());
  cleared.SetValue(kTaskKeyBackupEncType, "AES256");
  cleared.ClearCredentials();
  const auto missing = cleared.GetMissingCredentials();
  ASSERT_EQ(missing.size(), 4u);  // the domain is optional
  const std::pair<const char*, const char*> expected[] = {{"RunAs.Username", "Run As Username"},
                                                          {"RunAs.Password", "Run As Password"},
                                                          {"Notification.Password", "Password"},
                                                          {"Enc_Password", "Encryption Password"}};
  for (size_t i = 0; i < missing.size(); ++i) {
    EXPECT_EQ(missing[i].name, expected[i].first);
    EXPECT_EQ(missing[i].displayName, expected[i].second);
  }

  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  data.LogMissingCredentials();
  EXPECT_TRUE(logger.texts.empty());
  cleared.LogMissingCredentials();
  EXPECT_EQ(csl_test::LoggedNumbers(logger), "4784 4785 4785 4785 4785 4786 ");
  EXPECT_EQ(logger.severities, std::vector<int>(6, 2));
  EXPECT_NE(logger.texts[0].find("Payroll"), std::string::npos);
  EXPECT_NE(logger.texts[2].find("Run As Password"), std::string::npos);
}

TEST(TaskDataAccess, MergingCarriedOverEntries) {
  VTaskData old;
  ASSERT_TRUE(
      old.Deserialize("WyvCVersion = 860\nUse_Integrated_SIMD_Encryption = "
                      "True\nAutoUpgradeSettings {\n  AutoUpgrade = False\n  "
                      "KitPath = /kits\n}\nDescription = old\n",
                      0));
  VTaskData fresh;
  ASSERT_EQ(fresh.SetValue(9801, "True"), 1);
  ASSERT_EQ(fresh.SetValue(213, "new"), 1);
  fresh.MergeCarriedOverEntries(old);
  std::string v;
  fresh.GetRawValue(110, v);
  EXPECT_EQ(v, "True");
  fresh.GetRawValue(9801, v);
  EXPECT_EQ(v, "False");
  fresh.GetRawValue(213, v);
  EXPECT_EQ(v, "new");
  EXPECT_EQ(fresh.GetRawValue(9802, v), 0);
  EXPECT_EQ(fresh.entries().size(), 3u);
}

// Values of converting objects are held in the ANSI code page (Windows-1252
// here) and handed out in UTF-8; iconv is the reference. The five bytes
// Windows-1252 leaves undefined are mapped by the encoding library itself
// and checked there.
TEST(TaskDataAccess, AnsiConversionAgreesWithIconv) {
  std::string bytes;
  for (int b = 0x21; b <= 0xFF; ++b) {  // a leading blank would be trimmed
    if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    bytes += static_cast<char>(b);
  }
  char name[] = "/tmp/taskdata-ansi-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  task_data_test::writeBytes(name, bytes);
  const std::string utf8 =
      task_data_test::commandOutput(std::string("iconv -f WINDOWS-1252 -t UTF-8 ") + name);
  ::unlink(name);
  ASSERT_FALSE(utf8.empty());

  VTaskData converting(std::string(), 0);
  ASSERT_EQ(converting.SetRawValue(213, bytes), 1);
  std::string out;
  ASSERT_EQ(converting.GetValue(213, out), 1);
  EXPECT_EQ(out, utf8);
  ASSERT_EQ(converting.SetValue(213, utf8), 1);
  converting.GetRawValue(213, out);
  EXPECT_EQ(out, bytes);

  // Never converted: raw objects, old formats, "#R" keys, unknown rows.
  VTaskData raw;
  raw.SetValue(213, utf8);
  raw.GetRawValue(213, out);
  EXPECT_EQ(out, utf8);
  VTaskData old(std::string(), 0);
  old.formatVersion = 108;
  old.SetValue(213, utf8);
  old.GetRawValue(213, out);
  EXPECT_EQ(out, utf8);
  converting.SetValue(1003, utf8);
  converting.GetRawValue(1003, out);
  EXPECT_EQ(out, utf8);

  // A strict conversion failure raises: "€" has a byte, "ā" has none.
  EXPECT_THROW(converting.SetValue(213, "\xC4\x81"), std::runtime_error);
  VSharedString shared;
  ASSERT_EQ(converting.SetValueVString(213, VSharedString("\xE2\x82\xAC")), 1);
  converting.GetRawValue(213, out);
  EXPECT_EQ(out, "\x80");
  ASSERT_EQ(converting.GetValueVString(213, shared), 1);
  EXPECT_EQ(shared.ToStdString(), "\xE2\x82\xAC");
}

}  // namespace
