#include "agent/config/data_sources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "management/enumerations/job_enumerations.h"
#include "soapH.h"

namespace vorm::data_sources_test {

// "name scopes type required readOnly display default [values] job/backup/restore"
std::string Describe(const agentdata__Field& f) {
  std::string scopes;
  for (int code : f.scopeCodes) scopes += "JBR"[code];
  std::string text = f.name + " " + scopes + " " + std::to_string(f.typeCode) + " " +
                     (f.required ? "R" : "-") + (f.readOnly ? "O" : "-") + (f.display ? "D" : "-") +
                     " '" + f.defaultValue + "' [";
  for (size_t i = 0; i < f.enumValues.size(); ++i) text += (i ? "|" : "") + f.enumValues[i];
  return text + "] " + std::to_string(f.m_jobKey) + "/" + std::to_string(f.m_backupKey) + "/" +
         std::to_string(f.m_restoreKey);
}

std::vector<std::string> Fields(int code) {
  const agentdata__DataSource* source = DataSources::instance().detailsFor(code);
  std::vector<std::string> fields;
  if (source == nullptr) return {"(none)"};
  for (const agentdata__Field& f : source->fields) fields.push_back(Describe(f));
  return fields;
}

TEST(DataSources, EntriesCarryTheirFlagsAndFieldsInTableOrder) {
  struct Case {
    int code;
    const char* flags;  // configured, browseable, searchable
    std::vector<std::string> fields;
  } cases[] = {
      {10, "C--", {}},
      {4, "C--", {}},
      {26,
       "CBS",
       {"IgnoreAlternateData JBR 3 --D 'FALSE' [] 1006/1006/2009",
        "IgnoreSecurity JBR 3 --D 'FALSE' [] 1007/1007/2010",
        "SuppressArchiveBitProcessing JB 3 --D 'FALSE' [] 1027/1027/0",
        "ReplaceLocked R 3 --D 'FALSE' [] 0/0/2008",
        "UseOriginalDirectories R 3 --D 'FALSE' [] 0/0/2002"}},
      {9,
       "CB-",
       {"HostName J 0 --D '' [] 12020/0/0",
        "Type JB 1 R-D 'FULL' [FULL|DIFFERENTIAL|TRANSACTION_LOG] 1102/1102/0",
        "Interface JBR 2 -O- '' [] 1104/1104/2110", "NoRecovery R 3 R-D 'TRUE' [] 0/0/2102",
        "WithReplace R 3 R-D 'FALSE' [] 0/0/2109", "UseOrigDirs R 3 R-D 'FALSE' [] 0/0/2002"}},
      {14,
       "CB-",
       {"HostName JBR 0 --D '' [] 1301/1301/1346", "InstanceName JBR 0 --D '' [] 1302/1302/1347",
        "ConfigDBName JBR 0 --D '' [] 1303/1303/1348",
        // The restore type lives in its restore key alone.
        "Type R 1 --D 'INPLACE' [INPLACE|FILESYSTEM|OUTOFPLACE] 0/0/1341"}},
      {21,
       "CB-",
       {"BackupType JB 1 R-D 'FULL' [FULL|INCREMENTAL] 1002/1002/0",
        "VolumeImage_VolumeMountMap R 0 --D '' [] 0/0/2510",
        "VolumeImage_SQLTruncateLog JB 3 --D 'FALSE' [] 0/12025/0"}},
  };
  for (const Case& c : cases) {
    const agentdata__DataSource* source = DataSources::instance().detailsFor(c.code);
    ASSERT_NE(source, nullptr) << c.code;
    const std::string flags = std::string(source->configured ? "C" : "-") +
                              (source->browseable ? "B" : "-") + (source->searchable ? "S" : "-");
    EXPECT_EQ(flags, c.flags) << c.code;
    EXPECT_EQ(source->nameCode, c.code);
    EXPECT_EQ(Fields(c.code), c.fields) << c.code;
  }
  // The three file data sources share their five fields.
  EXPECT_EQ(Fields(0), Fields(26));
  EXPECT_EQ(Fields(1), Fields(26));
}

TEST(DataSources, ExchangeMapiHasNineteenRequiredFlagsInTableOrder) {
  const agentdata__DataSource* mapi = DataSources::instance().detailsFor(8);
  ASSERT_NE(mapi, nullptr);
  EXPECT_FALSE(mapi->configured);
  const std::vector<std::string> expected = {
      "ExcludeMailboxCalendar JB 3 R-D 'FALSE' [] 1043/1043/0",
      "ExcludeMailboxNote JB 3 R-D 'FALSE' [] 1044/1044/0",
      "ExcludeMailboxTasks JB 3 R-D 'FALSE' [] 1045/1045/0",
      "ExcludeMailboxOutbox JB 3 R-D 'FALSE' [] 1046/1046/0",
      "ExcludeMailboxSentmail JB 3 R-D 'FALSE' [] 1047/1047/0",
      "ExcludeMailboxWastebasket JB 3 R-D 'FALSE' [] 1048/1048/0",
      "ExcludeMailboxAttachments JB 3 R-D 'FALSE' [] 1042/1042/0",
      "ExcludeMailboxJournal JB 3 R-D 'FALSE' [] 1049/1049/0",
      "ExcludeMailboxContact JB 3 R-D 'FALSE' [] 1050/1050/0",
      "ExcludeMailboxMessages JB 3 R-D 'FALSE' [] 1041/1041/0",
      "ExcludePublicFolderCalendar JB 3 R-D 'FALSE' [] 1051/1051/0",
      "ExcludePublicFolderNewsgroup R 3 R-D 'FALSE' [] 0/0/0",
      "ExcludePublicFolderNote JB 3 R-D 'FALSE' [] 1052/1052/0",
      "ExcludePublicFolderTasks JB 3 R-D 'FALSE' [] 1053/1053/0",
      "ExcludePublicFolderAttachments JB 3 R-D 'FALSE' [] 1055/1055/0",
      "ExcludePublicFolderJournal JB 3 R-D 'FALSE' [] 1056/1056/0",
      "ExcludePublicFolderContact JB 3 R-D 'FALSE' [] 1057/1057/0",
      "ExcludePublicFolderMessages JB 3 R-D 'FALSE' [] 1054/1054/0",
      "ExcludeMailboxOnlineArchive JB 3 R-D 'FALSE' [] 1058/1058/0",
  };
  EXPECT_EQ(Fields(8), expected);
}

TEST(DataSources, TheTableHoldsTwentyEntriesAndNoOthers) {
  const std::set<int> present = {0,  1,  3,  4,  5,  6,  7,  8,  9,  10,
                                 12, 14, 15, 16, 17, 18, 19, 20, 21, 26};
  for (int code = -1; code <= 33; ++code) {
    EXPECT_EQ(DataSources::instance().detailsFor(code) != nullptr, present.count(code) == 1)
        << code;
  }
  // Every field is named by the enumeration, and no published scope is set.
  for (int code : present) {
    for (const agentdata__Field& f : DataSources::instance().detailsFor(code)->fields) {
      EXPECT_TRUE(JobParameterName::is_known(f.name)) << code << " " << f.name;
      EXPECT_TRUE(f.scope.empty());
      EXPECT_FALSE(f.scopeCodes.empty()) << f.name;
    }
  }
}

TEST(DataSources, PluginCodesConvertBothWays) {
  const DataSources& table = DataSources::instance();
  // Plug-in code -> data source, and the data source back where it maps.
  struct Row {
    int plugin;
    int source;
  } rows[] = {{0, 7},   {1, 8},   {2, 9},   {3, 10},  {4, 11},  {5, 0},   {6, 12},  {9, 13},
              {11, 14}, {12, 15}, {13, 16}, {14, 17}, {15, 18}, {16, 19}, {18, 20}, {19, 21}};
  for (const Row& r : rows) {
    EXPECT_EQ(table.code2value(r.plugin), r.source) << r.plugin;
    if (r.source != 0) {
      EXPECT_EQ(table.value2code(r.source), r.plugin) << r.source;
    }
  }
  for (int plugin : {-1, 7, 8, 10, 17, 20, 24, 99})
    EXPECT_EQ(table.code2value(plugin), 32) << plugin;
  EXPECT_EQ(table.value2code(27), 9);
  for (int source : {-1, 0, 1, 3, 6, 22, 26, 32}) EXPECT_EQ(table.value2code(source), 24) << source;
}

// Its own suite: the first use of the table in the process.
TEST(DataSourcesFirstUse, SixteenThreadsShareOneFinishedTable) {
  constexpr int kThreads = 16;
  std::vector<const DataSources*> seen(kThreads);
  std::vector<size_t> fieldCounts(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const DataSources& table = DataSources::instance();
      seen[i] = &table;
      fieldCounts[i] = table.detailsFor(8)->fields.size();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(fieldCounts[i], 19u);
  }
}

}  // namespace vorm::data_sources_test
