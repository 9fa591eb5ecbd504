#include "agent/browse/safesets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/browse/catalog_browser.h"
#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "csl/v_file_name.h"
#include "csl/v_shared_string.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v4.h"
#include "formats/catalog_stream_v5.h"
#include "formats/synch_set.h"
#include "platform/testing/temp_folder.h"

namespace browse_safesets_test {

using vorm::PelmarException;
using vorm::SafesetCatalog;
using vorm::SafesetCatalogBrowser;
using vorm::SafesetManager;

constexpr int32_t kLast = 0;
constexpr int32_t kGoto = 1;
constexpr int32_t kFileJob = 1;

struct Entry {
  std::string name;
  int kind;  // 2 directory, 3 file
};

VCatalogEntry CatalogEntry(const Entry& e) {
  VCatalogEntry entry;
  entry.m_name = VFileName(e.name, 8);
  entry.m_fileType = static_cast<uint8_t>(e.kind);
  entry.m_size = 1;
  return entry;
}

template <class Stream>
void WriteCatalog(const std::string& path, const std::vector<Entry>& entries) {
  Stream stream;
  ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(path)));
  for (const Entry& e : entries) ASSERT_TRUE(stream.WriteEntry(CatalogEntry(e))) << e.name;
  ASSERT_TRUE(stream.Close(nullptr));
}

agentdata__ObjectBrowseInfo Request(const std::string& location, int32_t load, unsigned page,
                                    unsigned size, bool search = false,
                                    std::vector<std::string> specs = {}) {
  agentdata__ObjectBrowseInfo request;
  request.search = search;
  request.loadTypeCode = load;
  request.page = page;
  request.pageSize = size;
  agentdata__ObjectSelector filter;
  filter.startLocation = location;
  for (const std::string& name : specs) {
    agentdata__ObjectSpec spec;
    spec.name = name;
    filter.specs.push_back(spec);
  }
  request.filters.push_back(filter);
  return request;
}

std::vector<std::string> Names(const std::vector<agentdata__SafesetEntryInfo>& entries) {
  std::vector<std::string> names;
  for (const agentdata__SafesetEntryInfo& entry : entries) names.push_back(entry.spec.name);
  return names;
}

class SafesetsTest : public ::testing::Test {
 protected:
  SafesetsTest()
      : config_(folder_.path() + "/Data/Configuration/"), info_(config_), safesets_(&info_) {
    std::filesystem::create_directories(config_ + "Daily");
  }

  std::string Cat(uint32_t safeset) const {
    return SafesetCatalog::catalogFile("Daily", safeset, info_);
  }

  std::shared_ptr<SafesetCatalog> Catalog(const agentdata__ObjectBrowseInfo& request,
                                          const std::vector<uint32_t>& safesets,
                                          int32_t jobType = kFileJob, bool jobsSearch = false) {
    return safesets_.openBrowseCatalog(request, "Daily", safesets, jobType, 0, 5, nullptr,
                                       jobsSearch);
  }

  int Browse(const agentdata__ObjectBrowseInfo& request, const std::vector<uint32_t>& safesets,
             vorm__browseSafesetCatalogResponse& response) {
    std::shared_ptr<SafesetCatalog> catalog = Catalog(request, safesets);
    return request.search
               ? catalog->search(request, response)
               : catalog->browse(request, request.filters.front().startLocation, response);
  }

  static int Code(const std::function<void()>& call) {
    try {
      call();
    } catch (const PelmarException& e) {
      return e.code;
    }
    return 0;
  }

  platform::testing::TempFolder folder_;
  std::string config_;
  vorm::AgentInfo info_;
  SafesetManager safesets_;
};

TEST_F(SafesetsTest, CatalogueFilesAreNamedInTheJobFolder) {
  EXPECT_EQ(SafesetCatalog::catalogFile("Daily", 42, info_), config_ + "Daily/00000042.CAT");
  EXPECT_EQ(Code([&] { SafesetCatalog::catalogFile("Da*ly", 1, info_); }), -602);
}

TEST_F(SafesetsTest, DataSourceForPath) {
  const std::pair<const char*, int> cases[] = {
      {"", 32},
      {"$SQL1$:\\x", 9},
      {"$SQL$:\\x", 9},
      {"$sql$:\\x", 0},
      {"C:\\data", 0},
      {"$EXCH$:\\a", 7},
      {"$EXCHMAPI$:\\a", 8},
      {"$EXCHANGEVSS$:\\a", 16},
      {"$EXCHANGE2010$:\\a", 18},
      {"$VM30$:\\a", 13},
      {"$SPP$:\\a", 14},
      {"$DPM$:\\a", 17},
  };
  for (const auto& [path, code] : cases)
    EXPECT_EQ(SafesetCatalogBrowser::DataSourceForPath(path), code) << path;
}

TEST_F(SafesetsTest, ContainersFirstInEachCatalogueOnceAcrossSafesets) {
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"C:\\Data", 2},
                                          {"C:\\Data\\a.docx", 3},
                                          {"C:\\Data\\Sub", 2},
                                          {"C:\\Data\\b.txt", 3},
                                          {"C:\\Data\\Sub\\c.docx", 3}});
  WriteCatalog<VCatalogStreamV4>(
      Cat(2),
      {{"C:\\Data", 2}, {"C:\\Data\\Other", 2}, {"C:\\Data\\d.docx", 3}, {"C:\\Data\\sub", 2}});
  vorm__browseSafesetCatalogResponse response;
  const int status = Browse(Request("C:\\Data", kGoto, 1, 100), {2, 1}, response);
  EXPECT_EQ(status, 0);
  // A browse names the entries within the location.
  EXPECT_EQ(Names(response.entries),
            (std::vector<std::string>{"Sub", "a.docx", "b.txt", "Other", "d.docx"}));
  ASSERT_EQ(response.entries.size(), 5u);
  EXPECT_EQ(response.entries[0].typeCode, 1);
  EXPECT_EQ(response.entries[0].safesetId, 1u);
  EXPECT_EQ(response.entries[1].typeCode, 0);
  EXPECT_EQ(response.entries[4].safesetId, 2u);
  EXPECT_EQ(response.position.separator, "\\");
}

TEST_F(SafesetsTest, SuppressedRootsNeverListed) {
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"C:\\Data", 2},
                                          {"C:\\Data\\a.txt", 3},
                                          {"$SYSST$:\\REGISTRY", 2},
                                          {"$RSM$:\\x", 3},
                                          {"$EVTL$:\\y", 3}});
  for (const bool search : {false, true}) {
    vorm__browseSafesetCatalogResponse response;
    const auto request =
        search ? Request("", kGoto, 1, 100, true, {"*"}) : Request("", kGoto, 1, 100);
    Browse(request, {1}, response);
    for (const std::string& name : Names(response.entries)) {
      EXPECT_EQ(name.find("$SYSST$"), std::string::npos) << name;
      EXPECT_EQ(name.find("$RSM$"), std::string::npos) << name;
      EXPECT_EQ(name.find("$EVTL$"), std::string::npos) << name;
    }
  }
}

TEST_F(SafesetsTest, SearchWithTwoFiltersComparesNames) {
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"C:\\Data", 2},
                                          {"C:\\Data\\a.docx", 3},
                                          {"C:\\Data\\b.txt", 3},
                                          {"C:\\Other", 2},
                                          {"C:\\Other\\c.docx", 3},
                                          {"C:\\Other\\d.pdf", 3}});
  agentdata__ObjectBrowseInfo request = Request("C:\\Data", kGoto, 1, 100, true, {"*.docx"});
  agentdata__ObjectSelector second;
  second.startLocation = "C:\\Other";
  agentdata__ObjectSpec spec;
  spec.name = "*.docx";
  second.specs.push_back(spec);
  request.filters.push_back(second);
  vorm__browseSafesetCatalogResponse response;
  EXPECT_EQ(Browse(request, {1}, response), 0);
  EXPECT_EQ(Names(response.entries),
            (std::vector<std::string>{"C:\\Data\\a.docx", "C:\\Other\\c.docx"}));
  // A search gives each record its chain of containers.
  ASSERT_FALSE(response.entries.empty());
  ASSERT_EQ(response.entries[0].locationParts.size(), 2u);
  EXPECT_EQ(response.entries[0].locationParts[0].displayName, "C:");
  EXPECT_EQ(response.entries[0].locationParts[1].name, "Data");
}

TEST_F(SafesetsTest, AllCataloguesMissingRaisesTheChain) {
  try {
    Catalog(Request("C:\\", kGoto, 1, 10), {9, 7, 8});
    ADD_FAILURE() << "opened";
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -701);
    EXPECT_EQ(e.args, (std::vector<std::string>{"Daily", "7"}));
    ASSERT_EQ(e.nested.size(), 2u);
    EXPECT_EQ(e.nested[0].args, (std::vector<std::string>{"Daily", "8"}));
    EXPECT_EQ(e.nested[1].args, (std::vector<std::string>{"Daily", "9"}));
  }
  // 5, 5 both missing: one missing of two requested, the open fails.
  EXPECT_EQ(Code([&] { Catalog(Request("C:\\", kGoto, 1, 10), {5, 5}); }), -307);
  EXPECT_EQ(Code([&] { Catalog(Request("C:\\", kGoto, 1, 10), {}); }), -307);
  agentdata__ObjectBrowseInfo noFilters = Request("C:\\", kGoto, 1, 10);
  noFilters.filters.clear();
  EXPECT_EQ(Code([&] { Catalog(noFilters, {1}); }), -300);

  // Some missing: the browse goes on and names them.
  WriteCatalog<VCatalogStreamV5>(Cat(3), {{"C:\\Data", 2}});
  std::shared_ptr<SafesetCatalog> catalog = Catalog(Request("C:\\", kGoto, 1, 10), {5, 3, 5});
  EXPECT_EQ(catalog->missingCatalogues(), std::vector<uint32_t>{5});
}

TEST_F(SafesetsTest, PagesOfAListing) {
  std::vector<Entry> entries{{"C:\\Big", 2}};
  for (int i = 0; i < 23; ++i) entries.push_back({"C:\\Big\\f" + std::to_string(100 + i), 3});
  WriteCatalog<VCatalogStreamV5>(Cat(1), entries);
  WriteCatalog<VCatalogStreamV5>(Cat(2), {{"C:\\Empty", 2}});

  vorm__browseSafesetCatalogResponse third;
  EXPECT_EQ(Browse(Request("C:\\Big", kGoto, 3, 10), {1}, third), 0);
  EXPECT_EQ(Names(third.entries), (std::vector<std::string>{"f120", "f121", "f122"}));
  EXPECT_FALSE(third.position.more);
  EXPECT_EQ(third.position.pageNumber, 3u);

  vorm__browseSafesetCatalogResponse last;
  EXPECT_EQ(Browse(Request("C:\\Big", kLast, 0, 10), {1}, last), 0);
  EXPECT_EQ(last.position.pageNumber, 3u);
  EXPECT_EQ(Names(last.entries), Names(third.entries));

  vorm__browseSafesetCatalogResponse fourth;
  EXPECT_EQ(Browse(Request("C:\\Big", kGoto, 4, 10), {1}, fourth), 0);
  EXPECT_TRUE(fourth.entries.empty());
  EXPECT_EQ(fourth.position.pageNumber, 0u);

  vorm__browseSafesetCatalogResponse first;
  EXPECT_EQ(Browse(Request("C:\\Big", kGoto, 1, 10), {1}, first), 0);
  EXPECT_EQ(first.entries.size(), 10u);
  EXPECT_TRUE(first.position.more);

  vorm__browseSafesetCatalogResponse empty;
  EXPECT_EQ(Browse(Request("C:\\Empty", kLast, 0, 10), {2}, empty), 306);
  EXPECT_TRUE(empty.entries.empty());
}

// The job's catalogue search: no start location, a name pattern, every
// level of every catalogue searched.
TEST_F(SafesetsTest, JobsSearchLooksBelowTheTopLevel) {
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"C:\\Data", 2},
                                          {"C:\\Data\\a.docx", 3},
                                          {"C:\\Data\\Sub", 2},
                                          {"C:\\Data\\Sub\\b.docx", 3},
                                          {"C:\\Data\\Sub\\c.txt", 3},
                                          {"$SYSST$:\\x.docx", 3}});
  WriteCatalog<VCatalogStreamV4>(
      Cat(2),
      {{"D:\\top.docx", 3}, {"D:\\Deep", 2}, {"D:\\Deep\\er", 2}, {"D:\\Deep\\er\\d.DOCX", 3}});
  // What the catalogue search handler asks: a reload of page 1, not a search.
  const agentdata__ObjectBrowseInfo request = Request("", 2, 1, 100, false, {"*.docx"});
  const size_t cached = safesets_.cache().size();
  std::shared_ptr<vorm::Safeset::Catalog> catalog =
      safesets_.getCatalog(request, "Daily", {1, 2}, kFileJob, 0, 5, nullptr, true);
  ASSERT_TRUE(catalog);
  vorm__browseSafesetCatalogResponse response;
  EXPECT_EQ(catalog->browse(request, "", response), 0);
  EXPECT_EQ(Names(response.entries),
            (std::vector<std::string>{"C:\\Data\\a.docx", "C:\\Data\\Sub\\b.docx", "D:\\top.docx",
                                      "D:\\Deep\\er\\d.DOCX"}));
  for (const agentdata__SafesetEntryInfo& entry : response.entries) EXPECT_EQ(entry.typeCode, 0);
  // Its own listing: an equal browse afterwards gets a catalogue of its own.
  EXPECT_EQ(safesets_.cache().size(), cached);
  vorm__browseSafesetCatalogResponse browsed;
  EXPECT_EQ(Browse(Request("", 1, 1, 100, false, {"*.docx"}), {1, 2}, browsed), 0);
  EXPECT_NE(Names(browsed.entries), Names(response.entries));
}

TEST_F(SafesetsTest, EqualRequestsShareOneCatalogueObject) {
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"C:\\Data", 2}, {"C:\\Data\\a", 3}});
  auto one = Catalog(Request("C:\\Data", kGoto, 1, 10), {1});
  EXPECT_EQ(Catalog(Request("C:\\Data", kGoto, 2, 10), {1}), one);
  EXPECT_NE(Catalog(Request("C:\\Data", kGoto, 1, 20), {1}), one);
  EXPECT_NE(Catalog(Request("C:\\", kGoto, 1, 10), {1}), one);
  agentdata__ObjectBrowseInfo otherUser = Request("C:\\Data", kGoto, 1, 10);
  otherUser.credentials.username = "eve";
  EXPECT_NE(Catalog(otherUser, {1}), one);
  // A search is never cached.
  const size_t cached = safesets_.cache().size();
  Catalog(Request("C:\\Data", kGoto, 1, 10, true, {"*"}), {1});
  EXPECT_EQ(safesets_.cache().size(), cached);
  safesets_.cache().clear();
  EXPECT_NE(Catalog(Request("C:\\Data", kGoto, 1, 10), {1}), one);
}

TEST_F(SafesetsTest, DamagedCatalogues) {
  std::vector<Entry> entries{{"C:\\Data", 2}};
  for (int i = 0; i < 200; ++i) entries.push_back({"C:\\Data\\f" + std::to_string(1000 + i), 3});
  WriteCatalog<VCatalogStreamV5>(Cat(1), entries);
  WriteCatalog<VCatalogStreamV4>(Cat(2), entries);
  for (const uint32_t safeset : {1u, 2u}) {
    const auto size = std::filesystem::file_size(Cat(safeset));
    std::filesystem::resize_file(Cat(safeset), size * 2 / 3);
  }
  // A browse reports the damage as a status.
  for (const uint32_t safeset : {1u, 2u}) {
    safesets_.cache().clear();
    vorm__browseSafesetCatalogResponse response;
    const int code = Code([&] { Browse(Request("C:\\Data", kGoto, 1, 500), {safeset}, response); });
    EXPECT_TRUE(code == 304 || code == -305) << safeset << ": " << code;
  }
  // A search keeps what it read before the damage.
  vorm__browseSafesetCatalogResponse search;
  EXPECT_EQ(Browse(Request("C:\\Data", kGoto, 1, 500, true, {"*"}), {2}, search), 0);
  EXPECT_GT(search.entries.size(), 0u);
  EXPECT_LT(search.entries.size(), 200u);
  for (size_t i = 0; i < search.entries.size(); ++i)
    EXPECT_EQ(search.entries[i].spec.name, entries[i + 1].name);
}

TEST_F(SafesetsTest, SqlStartRedirectsOnce) {
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"$SQL$:\\SRV", 2},
                                          {"$SQL$:\\SRV\\INST", 2},
                                          {"$SQL$:\\SRV\\INST\\MYDB.FULL", 3},
                                          {"$SQL$:\\SRV\\INST\\OTHER.FULL", 3}});
  auto done = std::async(std::launch::async, [&] {
    vorm__browseSafesetCatalogResponse response;
    Browse(Request("$SQL$:\\SRV", kGoto, 1, 100), {1}, response);
    return response;
  });
  // The ceiling only ends a redirection that never stops.
  ASSERT_EQ(done.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const vorm__browseSafesetCatalogResponse response = done.get();
  for (const agentdata__SafesetEntryInfo& entry : response.entries)
    EXPECT_EQ(entry.dataSourceCode, 9) << entry.spec.name;

  // A search of a database becomes its name with ".*".
  vorm__browseSafesetCatalogResponse search;
  Browse(Request("$SQL$:\\SRV\\INST", kGoto, 1, 100, true, {"MYDB"}), {1}, search);
  ASSERT_EQ(search.entries.size(), 1u);
  EXPECT_EQ(search.entries[0].spec.name, "MYDB.*");
  EXPECT_EQ(search.entries[0].spec.displayName, "MYDB");
  EXPECT_EQ(search.entries[0].typeCode, 12);
}

// SharePoint catalogues: names carry their object type; lists recorded as
// files are containers, the schema is never listed.
TEST_F(SafesetsTest, SharePointCatalogues) {
  constexpr int32_t kSharePointJob = 10;
  const std::string web = "$SPP$:\\Farm.$TYPE_ROOT$\\Web.$TYPE_WEB$";
  WriteCatalog<VCatalogStreamV5>(Cat(1),
                                 {{"$SPP$:\\Farm.$TYPE_ROOT$", 2},
                                  {web, 2},
                                  {web + "\\$SPSCHEMA$", 3},
                                  {web + "\\Shared.$TYPE_LIST$", 3},
                                  {web + "\\Lists.$TYPE_LISTS$", 2},
                                  {web + "\\Report.$TYPE_DOC$docx", 3},
                                  {web + "\\Lists.$TYPE_LISTS$\\a%2fb.$TYPE_LISTITEM$", 3}});
  struct Listed {
    std::string name, display;
    int type;
    bool localize;
  };
  auto listed = [](const vorm__browseSafesetCatalogResponse& response) {
    std::vector<Listed> out;
    for (const agentdata__SafesetEntryInfo& e : response.entries)
      out.push_back({e.spec.name, e.spec.displayName, e.typeCode, e.spec.localize});
    return out;
  };

  vorm__browseSafesetCatalogResponse browse;
  EXPECT_EQ(Catalog(Request(web, kGoto, 1, 100), {1}, kSharePointJob)
                ->browse(Request(web, kGoto, 1, 100), web, browse),
            0);
  const std::vector<Listed> browsed = listed(browse);
  ASSERT_EQ(browsed.size(), 3u);
  // The containers' pass lists the folder of lists; the list recorded as a
  // file comes with the files, as a container.
  EXPECT_EQ(browsed[0].display, "Lists");
  EXPECT_EQ(browsed[0].type, 1);
  EXPECT_TRUE(browsed[0].localize);
  EXPECT_EQ(browsed[1].display, "Shared");
  EXPECT_EQ(browsed[1].type, 1);
  EXPECT_FALSE(browsed[1].localize);
  EXPECT_EQ(browsed[2].name, "Report.$TYPE_DOC$docx");
  EXPECT_EQ(browsed[2].display, "Report.docx");
  EXPECT_EQ(browsed[2].type, 0);
  // The folders of the location, without a root part.
  ASSERT_EQ(browse.position.locationParts.size(), 1u);
  EXPECT_EQ(browse.position.locationParts[0].name, "Farm.$TYPE_ROOT$");
  EXPECT_EQ(browse.position.locationParts[0].displayName, "Farm");

  // A search: a plain name matches the name of any type; lists and the
  // schema are no search results.
  const struct {
    std::vector<std::string> specs;
    std::vector<std::string> names;
  } searches[] = {
      {{"Report"}, {web + "\\Report.$TYPE_DOC$docx"}},
      {{"*.*"},
       {web + "\\Report.$TYPE_DOC$docx", web + "\\Lists.$TYPE_LISTS$\\a%2fb.$TYPE_LISTITEM$"}},
      {{"Shared"}, {}},
  };
  for (const auto& c : searches) {
    SCOPED_TRACE(c.specs.front());
    agentdata__ObjectBrowseInfo request = Request(web, kGoto, 1, 100, true, c.specs);
    request.filters.front().recursive = true;
    vorm__browseSafesetCatalogResponse search;
    Catalog(request, {1}, kSharePointJob)->search(request, search);
    EXPECT_EQ(Names(search.entries), c.names);
    if (c.names.size() == 2) {
      EXPECT_EQ(search.entries[0].spec.displayName, "$SPP$:\\Farm\\Web\\Report");
      EXPECT_EQ(search.entries[1].spec.displayName, "$SPP$:\\Farm\\Web\\Lists\\a/b");
      ASSERT_EQ(search.entries[1].locationParts.size(), 3u);
      EXPECT_EQ(search.entries[1].locationParts[2].displayName, "Lists");
      EXPECT_TRUE(search.entries[1].locationParts[2].localize);
    }
  }
}

TEST_F(SafesetsTest, DpmSearchNamesCarryFiveTokens) {
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"C:\\Data", 2}});
  std::shared_ptr<SafesetCatalog> catalog = Catalog(Request("C:\\Data", kGoto, 1, 10), {1});
  vorm__browseSafesetCatalogResponse response;
  response.position.location = "$DPM$:\\srv\\pg%3a1\\ds\\a\\b\\c";
  agentdata__SafesetEntryInfo entry;
  entry.spec.name = "x.txt";
  entry.spec.displayName = "x.txt";
  response.entries.push_back(entry);
  catalog->DPMPostSearchProcess(response);
  EXPECT_EQ(response.entries[0].spec.name, "$DPM$:\\srv\\pg%3a1\\ds\\a\\x.txt");
  EXPECT_EQ(response.entries[0].spec.displayName, "$DPM$:\\srv\\pg:1\\ds\\a\\x.txt");
  for (const agentdata__ObjectSpec& part : response.entries[0].locationParts)
    EXPECT_NE(part.displayName, ":");
}

TEST_F(SafesetsTest, SystemStateComponentsInOrder) {
  WriteCatalog<VCatalogStreamV5>(
      Cat(4), {{"$SYSST$:\\BOOT_FILES", 2}, {"$SYSST$:\\REGISTRY", 2}, {"C:\\Data", 2}});
  // The computer's data sources come from its global configuration.
  std::ofstream(config_ + "Global.wyvc") << "BuildVersion = 8.60.8791\n";
  std::unique_ptr<vorm::Safeset::Catalog> catalog = safesets_.openCatalog("Daily", 4);
  std::vector<std::string> components;
  EXPECT_EQ(catalog->systemState(components), 0);
  EXPECT_EQ(components, (std::vector<std::string>{"SYSTEM_STATE", "BOOT_FILES", "REGISTRY"}));
  std::unique_ptr<vorm::Safeset::Catalog> missing = safesets_.openCatalog("Daily", 5);
  EXPECT_EQ(Code([&] { missing->systemState(components); }), -307);
}

TEST_F(SafesetsTest, SafesetListFromTheSynchSet) {
  {
    VSynchSet set;
    ASSERT_EQ(set.Open(config_, "Daily", true), 1);
    VSynchEntry vault;
    vault.m_synchnum = 1;
    vault.m_typeFlags = 0x1 | 0x20;
    vault.m_entryFlags = 4 | (0x01 << 16);
    vault.m_retention[2] = 10;
    vault.m_backupTime = isotime{0, 2024, 5, 6, 7, 8, 9, 0, 0, 0, 0};
    vault.m_location = VFileName("nl:", 8);
    ASSERT_TRUE(set.AddEntry(vault));
    ASSERT_EQ(set.Close(true), 1);
  }
  WriteCatalog<VCatalogStreamV5>(Cat(1), {{"C:\\Data", 2}});
  std::vector<agentdata__SafesetInfo> entries;
  EXPECT_EQ(safesets_.loadSafesetsForJob("Daily", entries, nullptr), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].safesetId, 1u);
  EXPECT_EQ(entries[0].statusCode, 1);
  EXPECT_EQ(entries[0].mediaTypeCode, 2);
  EXPECT_EQ(entries[0].backupTypeCode, 1);
  EXPECT_TRUE(entries[0].compressed);
  EXPECT_FALSE(entries[0].encrypted);
  EXPECT_EQ(entries[0].location, "<Simulated>");
  EXPECT_TRUE(entries[0].hasCatalog);
  EXPECT_EQ(Code([&] { safesets_.loadSafesetsForJob("", entries, nullptr); }), -603);
  EXPECT_EQ(Code([&] { safesets_.loadSafesetsForJob("Da*ly", entries, nullptr); }), -602);
}

TEST(SafesetInfoTest, StatusMediaLocationAndExpiryFromTheRecord) {
  struct Case {
    uint32_t word;
    const char* location;
    int32_t status;
    int32_t media;
    const char* shown;
    const char* expiry;
  } cases[] = {
      // Nearline on a vault: expiry daysNearline (4) after the backup.
      {4 | (0x02 << 16), "srv1:\\vault", 2, 2, "", "2024-05-10"},
      {4 | (0x01 << 16), "nl:", 1, 2, "<Simulated>", "2024-05-08"},
      {16 | (0x04 << 16), "x:", 3, 2, "", "2024-05-12"},
      {16 | (0x0C << 16), "x:", 4, 2, "", "2024-05-12"},
      {2 | (2 << 8), "D:\\Backups", 5, 0, "D:\\Backups", "2024-05-06"},
      {2 | (4 << 8), "D:\\Tapes", 5, 1, "D:\\Tapes", "2024-05-06"},
      {1, "D:\\x", 5, 3, "", "2024-05-06"},
      {8, "D:\\x", 7, 5, "", "2024-05-06"},
  };
  for (const Case& c : cases) {
    VSynchEntry record;
    record.m_synchnum = 3;
    record.m_entryFlags = c.word;
    record.m_retention[2] = 2;
    record.m_retention[4] = 4;
    record.m_retention[5] = 6;
    record.m_backupTime = isotime{0, 2024, 5, 6, 7, 8, 9, 0, 0, 0, 0};
    record.m_location = VFileName(c.location, 8);
    agentdata__SafesetInfo info;
    vorm::fillSafesetInfo(record, info);
    EXPECT_EQ(info.statusCode, c.status) << c.word;
    EXPECT_EQ(info.mediaTypeCode, c.media) << c.word;
    EXPECT_EQ(info.expiry.substr(0, 10), c.expiry) << c.word;
    if (*c.shown != '\0') {
      EXPECT_EQ(info.location, c.shown) << c.word;
    }
  }
}

TEST_F(SafesetsTest, PagingWhileTheCacheIsFlushed) {
  std::vector<Entry> entries{{"C:\\Big", 2}};
  for (int i = 0; i < 300; ++i) entries.push_back({"C:\\Big\\f" + std::to_string(1000 + i), 3});
  WriteCatalog<VCatalogStreamV5>(Cat(1), entries);
  std::shared_ptr<SafesetCatalog> shared = Catalog(Request("C:\\Big", kGoto, 1, 10), {1});
  std::atomic<int> pagesDone{0};
  auto pager = [&] {
    for (unsigned page = 1; page <= 30; ++page) {
      vorm__browseSafesetCatalogResponse response;
      shared->browse(Request("C:\\Big", kGoto, page, 10), "C:\\Big", response);
      EXPECT_EQ(response.entries.size(), 10u);
      ++pagesDone;
    }
  };
  std::thread a(pager);
  std::thread b(pager);
  std::thread flusher([&] {
    while (pagesDone.load() < 60) {
      safesets_.cache().clear();
      Catalog(Request("C:\\Big", kGoto, 1, 10), {1});
    }
  });
  a.join();
  b.join();
  flusher.join();
  EXPECT_EQ(pagesDone.load(), 60);
}

}  // namespace browse_safesets_test
