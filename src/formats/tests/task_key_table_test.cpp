#include "formats/task_key_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "formats/task_data.h"

namespace {

int runLength(const char* pattern) {
  const char* run = std::strchr(pattern, '%');
  return run == nullptr ? 0 : static_cast<int>(std::strspn(run, "%"));
}

// The highest index a number lookup can reach: three-digit families below
// 30000 sit on multiples of 100, so only 0..99 of them are found by number.
int highestIndex(const TaskKeyDefinition& row) {
  switch (runLength(row.name)) {
    case 1:
      return 9;
    case 2:
      return 99;
    case 3:
      return row.key < 30000 ? 99 : 999;
    default:
      return 0;
  }
}

TEST(TaskKeyTable, ShapeOfTheTable) {
  const auto table = taskKeyTable();
  ASSERT_EQ(table.size(), 651u);
  const TaskKeyDefinition& end = table.back();
  EXPECT_EQ(end.key, 0);
  EXPECT_EQ(end.flags, 1u);
  EXPECT_EQ(end.minVersion, 101);
  EXPECT_EQ(end.maxVersion, 860);
  EXPECT_STREQ(end.name, "");
  EXPECT_STREQ(end.type, "");

  const std::set<uint32_t> flagValues{0x1, 0x2, 0x4, 0xFFFF, 0x1FFFF, 0x3FFFF, 0x40001};
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    const TaskKeyDefinition& row = table[i];
    EXPECT_TRUE(flagValues.count(row.flags)) << row.name;
    EXPECT_LE(row.minVersion, row.maxVersion) << row.name;
    EXPECT_LE(row.maxVersion, 860) << row.name;
    EXPECT_LE(runLength(row.name), 3) << row.name;
    // Rows that share a number never apply to one file at once.
    for (size_t j = i + 1; j + 1 < table.size(); ++j) {
      const TaskKeyDefinition& other = table[j];
      if (other.key != row.key) continue;
      const bool versionsOverlap =
          row.minVersion <= other.maxVersion && other.minVersion <= row.maxVersion;
      EXPECT_FALSE(versionsOverlap && (row.flags & other.flags & 0xFFFF) != 0)
          << row.name << " / " << other.name;
    }
  }
}

// Each row's first and last member read back from its name, in the first
// and the last version that knows the row. The exceptions are what the
// numbering rules make of the table, listed here once.
TEST(TaskKeyTable, EveryRowRoundTripsNumberNameNumber) {
  std::set<std::string> failures;
  const auto table = taskKeyTable();
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    const TaskKeyDefinition& row = table[i];
    const int kind = static_cast<int>(row.flags & 0xFFFF);
    for (int version : {row.minVersion, row.maxVersion}) {
      for (int index : {0, highestIndex(row)}) {
        const int key = row.key + index;
        std::string name;
        int back = -12345;
        const bool ok = formatTaskKeyName(key, name, version, kind) &&
                        lookupTaskKeyByName(name, back, version, kind) && back == key;
        if (!ok) failures.insert(std::to_string(key) + " " + name);
      }
    }
    TaskKeyDefinition found;
    if (!findTaskKeyDefinition(row.key, found) || found.key != row.key) {
      failures.insert("row " + std::to_string(row.key));
    }
  }
  // 19999 is rounded to 19990, and 12025 ("SQLServer%.Truncate_Log") lies off
  // the multiples of 10, so it is rounded to 12020 ("SQLServer%.Name").
  EXPECT_EQ(failures, (std::set<std::string>{"row 12025", "row 19999"}));
}

TEST(TaskKeyTable, NumberToRow) {
  struct Case {
    int key;
    int row;
    const char* name;
  } cases[] = {
      {10013, 10010, "Server%.Name"},
      {20105, 20100, "Hardware.CPU%%.Vendor"},
      {31123, 31000, "Software.Service%%%.Name"},
      {210, 210, "TASK_VAULT_ID"},
      {-1, -1, "#!"},
  };
  for (const auto& c : cases) {
    TaskKeyDefinition row;
    ASSERT_TRUE(findTaskKeyDefinition(c.key, row)) << c.key;
    EXPECT_EQ(row.key, c.row);
    EXPECT_STREQ(row.name, c.name);
  }
  TaskKeyDefinition row;
  row.key = 42;
  EXPECT_FALSE(findTaskKeyDefinition(19999, row));  // rounded to 19990
  EXPECT_FALSE(findTaskKeyDefinition(7, row));
  EXPECT_EQ(row.key, 42);
  // The first of the two rows of a number is the one found.
  ASSERT_TRUE(findTaskKeyDefinition(210, row));
  EXPECT_STREQ(row.type, "#N");
}

TEST(TaskKeyTable, NumberToName) {
  struct Case {
    int key;
    int version;
    int kind;
    const char* name;  // null: no name
  } cases[] = {
      {10013, 860, 1, "Server3.Name"},
      {25150, 860, 1, "VSSWriterBackup050.Name"},
      {20105, 860, 2, "Hardware.CPU05.Vendor"},
      {31012, 860, 2, "Software.Service012.Name"},
      {10000, 860, 1, "#Server0"},
      {10221, 860, 1, "Server1.DialUp.Password"},
      {19999, 860, 2, "#Hardware"},
      {1003, 860, 1, "Backup.Include"},
      {800, 860, 1, ""},
      {20105, 860, 1, nullptr},
      {1003, 860, 2, nullptr},
      {800, 104, 1, nullptr},
      {2053, 860, 1, nullptr},  // known only in version 700
      {12025, 860, 1, "SQLServer0.Truncate_Log"},
      {12026, 860, 1, "SQLServer1.Truncate_Log"},  // the later row covers it
  };
  for (const auto& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(formatTaskKeyName(c.key, name, c.version, c.kind), c.name != nullptr) << c.key;
    EXPECT_EQ(name, c.name != nullptr ? c.name : "unchanged") << c.key;
  }
}

TEST(TaskKeyTable, NameToNumber) {
  struct Case {
    const char* name;
    int version;
    int kind;
    int key;  // 0: not found
  } cases[] = {
      {"server3.NAME", 860, 1, 10013},
      {"Server03.Name", 860, 1, 0},
      {"Server.Name", 860, 1, 0},
      {"Hardware.CPU5.Vendor", 860, 2, 0},
      {"Hardware.CPU05.Vendor", 860, 2, 20105},
      {"Hardware.BIOS.Type", 860, 1, 0},
      {"Hardware.BIOS.Type", 860, 2, 20400},
      {"Backup.Include", 860, 2, 0},
      {"backup.include", 860, 1, 1003},
      {" \tBackup.Include \t", 860, 1, 1003},
      {" \tBackup.Include and more words", 860, 1, 0},
      {"Description of the job", 860, 1, 0},
      {"Backup.IncludeX", 860, 1, 0},
      {"Backup.Includ", 860, 1, 0},
      {"Software.Service012.Name", 860, 2, 31012},
      {"VSSWriterBackup050.Name", 860, 1, 25150},
      {"", 860, 1, 800},
      {"", 104, 1, 0},
      {"#Backup", 860, 1, 1000},
      {"Enc_Password_Hint", 101, 1, 0},
      {"Enc_Password_Hint", 600, 1, 109},
      {"Restore.Create_Subdirs", 671, 1, 2004},
      {"Restore.Create_Subdirs", 672, 1, 0},
  };
  for (const auto& c : cases) {
    int key = 0;
    EXPECT_EQ(lookupTaskKeyByName(c.name, key, c.version, c.kind), c.key != 0)
        << '"' << c.name << '"';
    EXPECT_EQ(key, c.key) << '"' << c.name << '"';
  }
  int index = -1;
  EXPECT_TRUE(matchTaskKeyName("Printer007.Name", "Printer%%%.Name", index));
  EXPECT_EQ(index, 7);
  EXPECT_FALSE(matchTaskKeyName("Printer07.Name", "Printer%%%.Name", index));
  EXPECT_FALSE(matchTaskKeyName("PrinterA07.Name", "Printer%%%.Name", index));
}

// The name lookup answers as a walk of the whole table would: the first row
// in table order valid for the version and kinds whose pattern fits the name.
TEST(TaskKeyTable, NameLookupAgreesWithAWalkOfTheTable) {
  const auto table = taskKeyTable();
  auto walk = [&](const std::string& name, int version, int kind) {
    for (size_t i = 0; i + 1 < table.size(); ++i) {
      int index = 0;
      if (table[i].validFor(version, kind) && matchTaskKeyName(name, table[i].name, index))
        return std::optional<int>(table[i].key + index);
    }
    return std::optional<int>();
  };
  std::set<std::string> names{"", " ", "\t", "#", "X", "%", "Server%.Name", "Server3 .Name"};
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    std::string zeros = table[i].name, nines = zeros;
    for (char& c : zeros)
      if (c == '%') c = '0';
    for (char& c : nines) c = c == '%' ? '9' : static_cast<char>(std::tolower(c));
    names.insert({zeros, nines, " \t" + zeros + " ", zeros + "0", "a" + nines});
    if (!zeros.empty()) names.insert(zeros.substr(0, zeros.size() - 1));
  }
  int disagreements = 0;
  for (const std::string& name : names) {
    for (int version : {101, 600, 671, 672, 700, 860}) {
      for (int kind : {1, 2, 4, 0xFFFF}) {
        int key = -12345;
        const bool found = lookupTaskKeyByName(name, key, version, kind);
        const std::optional<int> expected = walk(name, version, kind);
        if (found != expected.has_value() || key != expected.value_or(-12345)) {
          if (++disagreements < 20)
            ADD_FAILURE() << '"' << name << "\" " << version << " " << kind << ": " << key;
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(TaskKeyTable, ChoiceLists) {
  std::vector<std::string> choices;
  ASSERT_EQ(getTaskKeyChoices(1002, choices, 860, 1), 1);
  EXPECT_EQ(choices, (std::vector<std::string>{"Full", "Incremental", "Differential"}));
  EXPECT_EQ(getTaskKeyChoices(1003, choices, 860, 1), 0);   // not a choice list
  EXPECT_EQ(getTaskKeyChoices(10031, choices, 860, 1), 0);  // no rounding here
  EXPECT_EQ(getTaskKeyChoices(2057, choices, 860, 1), 0);   // versions 700 only
  ASSERT_EQ(getTaskKeyChoices(2057, choices, 700, 1), 1);
  EXPECT_EQ(choices.back(), "VolumeImage");

  std::string name = "x";
  EXPECT_EQ(getTaskKeyChoiceName(707, 1, name, 860, 1), 1);
  EXPECT_EQ(name, "Log And Halt");
  for (int bad : {-1, 2}) {
    EXPECT_EQ(getTaskKeyChoiceName(707, bad, name, 860, 1), 0);
    EXPECT_EQ(name, "");
  }
}

// The value check as every store applies it.
TEST(TaskKeyTable, ValueCheck) {
  struct Case {
    int key;
    const char* value;
    bool valid;
  } cases[] = {
      {103, "TRUE", true},
      {103, "no", true},
      {103, "1", true},
      {103, "", true},
      {103, "RUE", true},
      {103, "E/Y", true},
      {103, "maybe", false},
      {103, "2", false},
      {112, "-5", true},
      {112, "42", true},
      {112, "-", false},
      {112, "", false},
      {112, "4-2", false},
      {112, "+1", false},
      {107, "", true},
      {107, "17", true},
      {107, "-1", false},
      {107, "1.5", false},
      {104, "any // thing", true},
      {1003, "C:\\a,b", true},
      {1001, "", true},
      {1000, "x", false},
      {1000, "", false},
      {9999, "x", false},
      {1002, "Full", true},
      {1002, "incremental", true},
      {1002, "Full,Differential", true},
      {1002, "Full, Differential", false},
      {1002, "Full,", false},
      {1002, "", false},
      {1002, "Fu", false},
      {707, "log and halt", true},
      {10031, "TCP", true},
      {10031, "UDP", false},  // rounded to Server%.Transport
  };
  VTaskData data;
  for (const auto& c : cases)
    EXPECT_EQ(data.IsValidValue(c.key, c.value), c.valid) << c.key << " '" << c.value << "'";
}

TEST(TaskKeyTable, VersionAndKindSelectRows) {
  VTaskData v101;
  v101.formatVersion = 101;
  EXPECT_TRUE(v101.IsValidValue(210, "12345"));
  EXPECT_FALSE(v101.IsValidValue(210, "abc"));
  VTaskData v102;
  v102.formatVersion = 102;
  EXPECT_TRUE(v102.IsValidValue(210, "12345"));
  EXPECT_TRUE(v102.IsValidValue(210, "abc"));

  VTaskData inventory;
  inventory.kindMask = 2;
  EXPECT_TRUE(inventory.IsValidValue(20400, "Phoenix"));
  EXPECT_FALSE(inventory.IsValidValue(1003, "C:\\"));
  EXPECT_TRUE(inventory.IsValidValue(11, "2"));  // rows for every kind
  VTaskData job;
  EXPECT_FALSE(job.IsValidValue(20400, "Phoenix"));
  EXPECT_TRUE(job.IsValidValue(1003, "C:\\"));
}

}  // namespace
