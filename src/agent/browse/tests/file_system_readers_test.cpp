#include "agent/browse/file_system_readers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/browse/tests/live_browse_fixture.h"
#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/testing/virtual_server_table.h"
#include "csl/disk_records.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_date_time.h"
#include "disk/disk_search.h"
#include "platform/network_connections.h"
#include "system/helpers/testing/scoped_os_version.h"

namespace browse_live_test {

using vorm::FileSystemReader;
using vorm::PelmarException;
using vorm::SystemStateReader;

constexpr int32_t kLocalFile = 0;
constexpr int32_t kUncFile = 1;
constexpr int32_t kNfsFile = 2;
constexpr int32_t kTypeFile = 0;
constexpr int32_t kTypeDirectory = 1;
constexpr int32_t kTypeFixedDisk = 4;

std::vector<agentdata__ObjectEntryInfo> ReadAll(vorm::DataObjectReader& reader) {
  std::vector<agentdata__ObjectEntryInfo> all;
  std::vector<agentdata__ObjectEntryInfo> page;
  while (reader.getNextItem(page, 4)) {
    all.insert(all.end(), page.begin(), page.end());
    page.clear();
  }
  return all;
}

// A folder with two subfolders and three files on drive C.
class FileSystemReaderTest : public ::testing::Test {
 protected:
  FileSystemReaderTest() : info_(drive_.root()) {
    drive_.MakeFolder("data/alpha");
    drive_.MakeFolder("data/beta");
    drive_.MakeFile("data/one.txt", "1");
    drive_.MakeFile("data/two.txt", "22");
    drive_.MakeFile("data/three.doc", "333");
  }

  DriveFolder drive_;
  vorm::AgentInfo info_;
};

TEST_F(FileSystemReaderTest, ReturnTypesListFoldersThenFiles) {
  struct Case {
    int32_t returnType;
    std::vector<std::string> folders;
    std::vector<std::string> files;
  } cases[] = {
      {kAll, {"alpha", "beta"}, {"one.txt", "three.doc", "two.txt"}},
      {kContainers, {"alpha", "beta"}, {}},
      {kObjects, {}, {"one.txt", "three.doc", "two.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returnType);
    FileSystemReader reader(kLocalFile, &info_, Request("C:\\data", c.returnType));
    const std::vector<agentdata__ObjectEntryInfo> entries = ReadAll(reader);
    ASSERT_EQ(entries.size(), c.folders.size() + c.files.size());
    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (size_t i = 0; i < entries.size(); ++i) {
      const agentdata__ObjectEntryInfo& entry = entries[i];
      const bool isFolder = i < c.folders.size();
      EXPECT_EQ(entry.browseable, isFolder) << entry.spec.name;
      EXPECT_TRUE(entry.selectable) << entry.spec.name;
      EXPECT_EQ(entry.typeCode, isFolder ? kTypeDirectory : kTypeFile) << entry.spec.name;
      EXPECT_EQ(entry.spec.displayName, entry.spec.name);
      (isFolder ? folders : files).push_back(entry.spec.name);
    }
    // The scan's own order within a pass.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(folders, c.folders);
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(FileSystemReaderTest, OneSpecIsTheFilePatternAndSizesAndDatesAreTheFiles) {
  const std::string file = drive_.path("data/two.txt");
  // 2021-03-04 05:07:08 UTC, shown in a zone one hour ahead.
  const struct timespec times[2] = {{1614834428, 0}, {1614834428, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto previous = setLocalZoneOffsetProvider([] { return 60; });
  FileSystemReader reader(kLocalFile, &info_, Request("C:\\data", kAll, {"*.txt"}));
  const std::vector<agentdata__ObjectEntryInfo> entries = ReadAll(reader);
  setLocalZoneOffsetProvider(previous);
  ASSERT_EQ(entries.size(), 2u);
  const agentdata__ObjectEntryInfo& two =
      entries[0].spec.name == "two.txt" ? entries[0] : entries[1];
  EXPECT_EQ(two.spec.name, "two.txt");
  EXPECT_EQ(two.size, 2);
  EXPECT_EQ(two.modifiedDate, "2021-03-04T06:07:08.00+01:00");
  EXPECT_EQ(two.creationDate.size(), two.modifiedDate.size()) << two.creationDate;
}

// Every entry is listed under its own name, whatever dots, blanks, colons
// or letters outside ASCII it holds.
TEST_F(FileSystemReaderTest, EntriesKeepTheirOwnNames) {
  const std::vector<std::string> names = {
      "two.dots.tar.gz", "no_extension", "trailing.",    ".hidden",   "spaced name .txt",
      "colon:name.txt",  "semi;colon",   "\xc3\xbc.txt", "a b c d e", "x.verylongextension"};
  for (const std::string& name : names) drive_.MakeFile("odd/" + name);
  drive_.MakeFolder("odd/sub.folder");
  FileSystemReader reader(kLocalFile, &info_, Request("C:\\odd"));
  std::vector<std::string> listed;
  for (const agentdata__ObjectEntryInfo& entry : ReadAll(reader)) {
    EXPECT_EQ(entry.spec.displayName, entry.spec.name);
    listed.push_back(entry.spec.name);
  }
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "sub.folder");
  std::vector<std::string> expected = names;
  expected.push_back("sub.folder");
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// Watches what every scan step is given.
class WatchedReader : public FileSystemReader {
 public:
  using FileSystemReader::FileSystemReader;
  std::vector<int> flags;

 protected:
  bool nextScanEntry(DiskSearchContext& scan, csl::FileEntryInfo& descriptor) override {
    flags.push_back(descriptor.bNFS);
    return FileSystemReader::nextScanEntry(scan, descriptor);
  }
};

TEST_F(FileSystemReaderTest, NfsBrowsingMarksEveryScanStep) {
  for (const int32_t type : {kNfsFile, kLocalFile}) {
    SCOPED_TRACE(type);
    WatchedReader reader(type, &info_, Request("C:\\data"));
    EXPECT_EQ(ReadAll(reader).size(), 5u);
    // Both passes: five entries and an end each, and the last call's end.
    ASSERT_EQ(reader.flags.size(), 13u);
    EXPECT_EQ(reader.flags, std::vector<int>(13, type == kNfsFile ? 1 : 0));
  }
}

TEST(FileSystemReaderDevices, EmptyStartLocationListsFixedAndClusterDisks) {
  platform::testing::TempFolder folder;
  platform::testing::ScopedSystemTables tables(
      {{'C', folder.path(), platform::DriveKind::Fixed, ""},
       {'D', folder.path(), platform::DriveKind::Optical, ""},
       {'E', folder.path(), platform::DriveKind::Removable, ""},
       {'F', folder.path(), platform::DriveKind::Fixed, ""}},
      {}, {});
  vorm::process_testing::ScopedVirtualServers servers({{"VS1", "10.0.0.9", "node1", {"G", "H"}}});
  struct Agent : vorm::AgentInfo {
    Agent(const std::string& folder, bool virtualServer)
        : vorm::AgentInfo(folder), virtualServer_(virtualServer) {}
    bool getParentFacts(vorm::ParentAgentFacts& facts) const override {
      facts.kind = 1;
      facts.virtualServerName = "VS1";
      return virtualServer_;
    }
    bool virtualServer_;
  };
  for (const bool virtualServer : {false, true}) {
    SCOPED_TRACE(virtualServer);
    Agent agent(folder.path(), virtualServer);
    FileSystemReader reader(kLocalFile, &agent, Request(""));
    const std::vector<agentdata__ObjectEntryInfo> entries = ReadAll(reader);
    EXPECT_EQ(Names(entries), virtualServer ? (std::vector<std::string>{"G:\\", "H:\\"})
                                            : (std::vector<std::string>{"C:\\", "F:\\"}));
    for (const agentdata__ObjectEntryInfo& entry : entries) {
      EXPECT_EQ(entry.typeCode, kTypeFixedDisk);
      EXPECT_EQ(entry.spec.displayName, entry.spec.name);
      EXPECT_TRUE(entry.browseable && entry.selectable);
      EXPECT_EQ(entry.size, 0);
      EXPECT_TRUE(entry.creationDate.empty() && entry.modifiedDate.empty());
    }
  }
}

// A share of the share table that names its user.
class ShareReaderTest : public ::testing::Test {
 protected:
  ShareReaderTest()
      : tables_(
            {},
            {{"filer", "docs", folder_.path(), platform::kShareTypeDisk, "shareuser", "share-pw"}},
            {}),
        info_(folder_.path()) {
    platform::testing::Put(folder_ / "report.txt", "r");
    platform::ResetConnections();
  }
  ~ShareReaderTest() override { platform::ResetConnections(); }

  static agentdata__ObjectBrowseInfo ShareRequest(int32_t consumer, const std::string& password) {
    agentdata__ObjectBrowseInfo request = Request("\\\\filer\\docs\\");
    request.credentials.methodCode = 0;
    request.credentials.consumerCode = consumer;
    request.credentials.username = "shareuser";
    request.credentials.password = password;
    return request;
  }

  platform::testing::TempFolder folder_;
  platform::testing::ScopedSystemTables tables_;
  vorm::AgentInfo info_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(ShareReaderTest, ShareBrowsesAsItsFolderWithoutCredentials) {
  FileSystemReader reader(kUncFile, &info_, Request("\\\\filer\\docs\\"));
  EXPECT_EQ(Names(ReadAll(reader)), std::vector<std::string>{"report.txt"});
  EXPECT_TRUE(platform::CurrentConnections().empty());
}

TEST_F(ShareReaderTest, NetworkShareCredentialsConnectForTheReadersLife) {
  constexpr int32_t kNetworkShare = 3;
  {
    FileSystemReader reader(kUncFile, &info_, ShareRequest(kNetworkShare, "share-pw"));
    ASSERT_EQ(platform::CurrentConnections().size(), 1u);
    EXPECT_EQ(Names(ReadAll(reader)), std::vector<std::string>{"report.txt"});
  }
  EXPECT_TRUE(platform::CurrentConnections().empty()) << "released with the reader";
  EXPECT_EQ(
      CodeOf([&] { FileSystemReader(kUncFile, &info_, ShareRequest(kNetworkShare, "wrong")); }),
      -451);
  EXPECT_TRUE(platform::CurrentConnections().empty());
}

TEST_F(ShareReaderTest, RefusesBadFiltersBeforeTouchingTheShare) {
  constexpr int32_t kNetworkShare = 3;
  // The wrong password: reaching the share answers -451.
  agentdata__ObjectBrowseInfo twoSpecs = ShareRequest(kNetworkShare, "wrong");
  twoSpecs.filters[0].specs.resize(2);
  EXPECT_EQ(CodeOf([&] { FileSystemReader(kUncFile, &info_, twoSpecs); }), -252);
  agentdata__ObjectBrowseInfo noFilter = ShareRequest(kNetworkShare, "wrong");
  noFilter.filters.clear();
  EXPECT_EQ(CodeOf([&] { FileSystemReader(kUncFile, &info_, noFilter); }), -300);
  agentdata__ObjectBrowseInfo oneSpec = ShareRequest(kNetworkShare, "wrong");
  oneSpec.filters[0].specs.resize(1);
  EXPECT_EQ(CodeOf([&] { FileSystemReader(kUncFile, &info_, oneSpec); }), -451);
}

TEST_F(ShareReaderTest, CredentialsThatNeedImpersonationAreRefused) {
  constexpr int32_t kLocalSystem = 0;
  agentdata__ObjectBrowseInfo request = ShareRequest(kLocalSystem, "share-pw");
  EXPECT_EQ(CodeOf([&] { FileSystemReader(kUncFile, &info_, request); }), -250);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_).substr(0, 5), "6097 ");
  std::string logged;
  for (const std::string& text : logger_.texts) logged += text + "\n";
  EXPECT_NE(logged.find("Can't impersonate user - "), std::string::npos) << logged;
  EXPECT_EQ(logged.find("share-pw"), std::string::npos) << logged;

  // Method unset: no logon, the profile step fails.
  request.credentials.methodCode = 2;
  logger_.texts.clear();
  EXPECT_EQ(CodeOf([&] { FileSystemReader(kUncFile, &info_, request); }), -250);
  logged.clear();
  for (const std::string& text : logger_.texts) logged += text + "\n";
  EXPECT_NE(logged.find("Can't impersonate user - LoadUserProfile failed"), std::string::npos)
      << logged;
}

TEST(SystemStateReader, ComponentsOfTheOperatingSystem) {
  platform::testing::TempFolder folder;
  vorm::AgentInfo info(folder.path());
  struct Case {
    const char* profile;
    const char* name;
  } cases[] = {{"version=6.0.6000;product=1", "System state"},
               {"version=10.0.14393;product=3", "SYSTEM_FILES"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    platform::OsVersionProfile profile;
    std::string error;
    ASSERT_TRUE(platform::ParseOsVersionProfile(c.profile, profile, error)) << error;
    osutils::testing::ScopedOsVersion version(profile);
    SystemStateReader reader(3, &info);
    const std::vector<agentdata__ObjectEntryInfo> entries = ReadAll(reader);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].spec.name, c.name);
    EXPECT_EQ(entries[0].spec.displayName, c.name);
    EXPECT_TRUE(entries[0].spec.localize);
    EXPECT_FALSE(entries[0].browseable);
    EXPECT_FALSE(entries[0].selectable);
    EXPECT_EQ(entries[0].typeCode, kTypeDirectory);
  }
}

}  // namespace browse_live_test
