#include "formats/catalog_hash_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"
#include "formats/tests/format_test_files.h"

namespace {

using formats_test::ReadFile;

// A table whose 256 hash values the test chooses.
class TestHashTable : public VHashTableCAT {
 public:
  explicit TestHashTable(const HashValues& values) : VHashTableCAT(values) {}
  using VHashTable::WriteSlot;
};

VHashTable::HashValues& SpreadValues() {
  static VHashTable::HashValues values{};
  for (uint32_t i = 0; i < 256; ++i) values[i] = 0x9E3779B9u * (i + 1);
  return values;
}

// A companion stream of names: each at an offset, optionally behind a
// 32-bit field (the run records' layout).
class Companion {
 public:
  Companion(const std::string& path, bool withField) : withField_(withField) {
    stream_.Open(VSharedString(path), VBinaryStream::WriteMode);
  }
  uint32_t Add(const std::string& name) {
    stream_.MoveCurFilePosEND(0);
    const auto offset = static_cast<uint32_t>(stream_.GetCurFileOffset());
    if (withField_) stream_.WriteBytes(nullptr, 4);
    stream_.WriteCString(name.c_str());
    return offset;
  }
  VBinaryStream& stream() { return stream_; }

 private:
  VBinaryStream stream_;
  bool withField_;
};

int ThrownMessageNumber(const VError* error) {
  auto* i18n = dynamic_cast<const VI18NError*>(error);
  return i18n != nullptr && i18n->HasMessage() ? i18n->GetMessage()->GetNumber() : -1;
}

class HashTableTest : public csl::testing::TempFolderTest {
 protected:
  std::string Table() const { return path("CatDirH.tmp"); }
  // The occupied slots as {offset, value}.
  std::vector<std::pair<size_t, uint32_t>> Slots(VBinaryStream& table) const {
    table.Flush();
    const std::string bytes = ReadFile(Table());
    std::vector<std::pair<size_t, uint32_t>> slots;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      auto u32 = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
      };
      if (u32(i) != 0) slots.emplace_back(i, u32(i + 4));
    }
    return slots;
  }
};

TEST_F(HashTableTest, CreatedTableIsZeroedAndSpreadsHashes) {
  VHashTableCAT table;
  const double scale = table.Create(Table(), 100, 0.5f);
  table.Flush();
  EXPECT_EQ(table.TableSize(), 1600u);
  EXPECT_DOUBLE_EQ(scale, 1592.0 / (8.0 * 4294967295.0));
  EXPECT_EQ(ReadFile(Table()), std::string(1609, '\0'));
  EXPECT_EQ(table.HomeSlotOffset(0xFFFFFFFFu), 1592u);
  EXPECT_EQ(table.HomeSlotOffset(0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(Table().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HashTableTest, DestructionDeletesTheFile) {
  {
    VHashTableCAT table;
    table.Create(Table(), 4, 0.5f);
    ASSERT_TRUE(std::filesystem::exists(Table()));
  }
  EXPECT_FALSE(std::filesystem::exists(Table()));
}

TEST_F(HashTableTest, CollidingNamesTakeConsecutiveSlotsAndAreFound) {
  VHashTable::HashValues values{};
  for (uint32_t i = 0; i < 256; ++i) values[i] = 0x01000000u * (i + 1);
  values['b'] = values['a'];  // "a" and "b" collide
  TestHashTable table(values);
  table.Create(Table(), 100, 0.5f);
  Companion names(path("names"), false);
  const uint32_t a = names.Add("a");
  const uint32_t b = names.Add("b");
  uint32_t value = a;
  EXPECT_FALSE(table.Find("a", names.stream(), &value, true));
  value = b;
  EXPECT_FALSE(table.Find("b", names.stream(), &value, true));
  const auto slots = Slots(table);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].first, slots[0].first + 8);
  EXPECT_EQ(slots[0].first, table.HomeSlotOffset(table.Hash("a")));
  uint32_t found = 0;
  ASSERT_TRUE(table.Find("b", names.stream(), &found, false));
  EXPECT_EQ(found, b);
  ASSERT_TRUE(table.Find("a", names.stream(), &found, false));
  EXPECT_EQ(found, a);
  EXPECT_FALSE(table.Find("c", names.stream(), &found, false));
}

TEST_F(HashTableTest, ProbingPastTheEndGrowsTheFile) {
  VHashTable::HashValues values{};
  for (uint32_t i = 0; i < 256; ++i) values[i] = 0x5A5A0000u;  // every one-byte name collides
  TestHashTable table(values);
  table.Create(Table(), 1, 0.5f);  // 16 bytes: two slots
  table.Flush();
  ASSERT_EQ(ReadFile(Table()).size(), 25u);
  Companion names(path("names"), false);
  const std::string keys[] = {"p", "q", "r", "s"};
  for (const std::string& key : keys) {
    uint32_t value = names.Add(key);
    EXPECT_FALSE(table.Find(key, names.stream(), &value, true));
  }
  table.Flush();
  EXPECT_EQ(ReadFile(Table()).size(), 4 * 8 + 1u);
  for (const std::string& key : keys) {
    uint32_t value = 0;
    EXPECT_TRUE(table.Find(key, names.stream(), &value, false)) << key;
  }
}

TEST_F(HashTableTest, InsertOrReplaceHandsBackTheOldValue) {
  VHashTableCAT table;
  table.Create(Table(), 10, 0.5f);
  Companion records(path("records"), true);
  const uint32_t first = records.Add("C:\\data\\");
  const uint32_t second = records.Add("C:\\data\\");
  uint32_t previous = 12345;
  EXPECT_FALSE(table.InsertOrReplace("C:\\data\\", first, &previous, records.stream()));
  EXPECT_EQ(previous, 12345u);
  EXPECT_TRUE(table.InsertOrReplace("C:\\data\\", second, &previous, records.stream()));
  EXPECT_EQ(previous, first);
  const auto slots = Slots(table);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].second, second);
}

TEST_F(HashTableTest, NamesHashingToTheReservedValuesAreKept) {
  VHashTable::HashValues values{};
  for (uint32_t i = 0; i < 256; ++i) values[i] = 0x01010101u * (i + 1);
  values['z'] = 0;            // "z" hashes to 0
  values['y'] = 0xFFFFFFFFu;  // "y" hashes to 0xFFFFFFFF
  TestHashTable table(values);
  table.Create(Table(), 100, 0.5f);
  Companion names(path("names"), false);
  const uint32_t z = names.Add("z");
  const uint32_t y = names.Add("y");
  const uint32_t x = names.Add("x");
  for (auto [name, offset] : {std::pair<const char*, uint32_t>{"z", z}, {"y", y}, {"x", x}}) {
    uint32_t value = offset;
    EXPECT_FALSE(table.Find(name, names.stream(), &value, true)) << name;
  }
  for (auto [name, offset] : {std::pair<const char*, uint32_t>{"z", z}, {"y", y}, {"x", x}}) {
    uint32_t value = 0;
    ASSERT_TRUE(table.Find(name, names.stream(), &value, false)) << name;
    EXPECT_EQ(value, offset) << name;
  }
  EXPECT_EQ(Slots(table).size(), 3u);
}

TEST_F(HashTableTest, SlotHoldingTheRefusedHashFailsTheProbe) {
  TestHashTable table(SpreadValues());
  table.Create(Table(), 100, 0.5f);
  Companion names(path("names"), false);
  const uint32_t hash = table.Hash("C:\\x\\");
  table.WriteSlot(table.HomeSlotOffset(hash), 0xFFFFFFFFu, 0);
  uint32_t value = 0;
  try {
    table.Find("C:\\x\\", names.stream(), &value, false);
    ADD_FAILURE() << "no error";
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    EXPECT_EQ(ThrownMessageNumber(error), msg::kCatalogInvalidSlot);
  }
}

}  // namespace

namespace {

// Directory names that differ only in a few digits spread over the table:
// a linear value table would give them a few thousand hashes between them.
TEST(HashTableNamesTest, SimilarDirectoryNamesGetDistinctHashes) {
  VHashTableCAT table;
  std::set<uint32_t> hashes;
  for (int i = 0; i < 30000; ++i) {
    const std::string name = std::string(i % 2 == 0 ? "C:\\" : "D:\\") + "top" +
                             std::to_string(i / 1000) + "\\d" + std::to_string(i) + "\\";
    hashes.insert(table.Hash(name.c_str()));
  }
  EXPECT_GT(hashes.size(), 29900u);
}

}  // namespace
