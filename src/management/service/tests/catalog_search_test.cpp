// catalogSearch through the real service: real job files and synch sets in
// the agent's folder, a recording safeset manager behind the agent
// interface, worker threads counted in /proc/self/task.

#include "management/service/catalog_search.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/job_parameters.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "csl/v_date_time.h"
#include "formats/synch_set.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/tests/recording_browsing.h"
#include "management/service/tests/soap_exchange.h"
#include "ovccl/escaping.h"
#include "platform/testing/temp_folder.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::BrowsingInfoAgent;
using service_testing::RecordingBrowsing;
using service_testing::SoapExchange;
using testkit::Served;

constexpr char kTaskId[] = "6f1c2a1e-0000-4000-8000-00000000abcd";

struct SearchSafeset {
  uint32_t number;
  bool encrypted;
  const char* date;  // "YYYY-MM-DDThh:mm:ss.ff+hh:mm"
};

int ThreadsOfThisProcess() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator{}));
}

// Holds every caller of the fake catalogue until released, counting them.
// It outlives its callers: the end waits for the last one to leave (the
// answer through the socket orders that too, but not for a race detector).
class Latch {
 public:
  Latch() = default;
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;
  ~Latch() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return inside_ == 0; });
  }
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --inside_;
    changed_.notify_all();
  }
  void WaitForArrivals(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  int Arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int inside_ = 0;
  bool open_ = false;
};

class CatalogSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(config_);
    installApplicationAwarenessOperations();
    previousZone_ = setLocalZoneOffsetProvider([] { return 0; });
    refreshLocalZoneOffset();
  }
  void TearDown() override {
    setLocalZoneOffsetProvider(previousZone_);
    refreshLocalZoneOffset();
  }

  void Settings(const std::string& threads, bool present = true) {
    config_testing::WriteGlobalFile(
        config_ + "/Global.wyvc",
        present ? "Restore {\n  Maximum_Catalog_Search_Threads = " + threads + "\n}\n" : "");
  }
  // A file job of a share (type code 1) with those safesets, oldest first.
  std::string Job(const std::string& name, const std::vector<SearchSafeset>& safesets,
                  const std::string& include = "\\\\srv\\share\\*.*") {
    config_testing::WriteJobFile(config_ + "/" + name + ".wyvc",
                                 {{"TASK_ID", kTaskId}, {"Backup.Include", include}});
    if (!safesets.empty()) {
      std::filesystem::create_directories(config_ + "/" + name);
      VSynchSet set;
      EXPECT_EQ(set.Open(config_, name, true), 1);
      for (const SearchSafeset& s : safesets) {
        VSynchEntry entry;
        entry.m_synchnum = s.number;
        entry.m_typeFlags = s.encrypted ? 0x40 : 0;
        entry.m_backupTime = ovccl::dateTimeFromString(s.date);
        EXPECT_TRUE(set.AddEntry(entry));
      }
      EXPECT_EQ(set.Close(true), 1);
    }
    return name + ":" + kTaskId;
  }

  std::string Request(const std::vector<std::string>& jobIds, const std::string& from = "",
                      const std::string& to = "", bool all = false) {
    std::string body = "<m:request>";
    for (const std::string& id : jobIds) body += "<ad:jobIds>" + id + "</ad:jobIds>";
    if (!from.empty() || !to.empty()) {
      body += "<ad:safesetDate>";
      if (!from.empty()) body += "<ad:from>" + from + "</ad:from>";
      if (!to.empty()) body += "<ad:to>" + to + "</ad:to>";
      body += "<ad:type>backup</ad:type></ad:safesetDate>";
    }
    body += std::string("<ad:searchAllSafesetsWithinDatesRange>") + (all ? "true" : "false") +
            "</ad:searchAllSafesetsWithinDatesRange>";
    return body +
           "<ad:filenamePatterns>*.doc</ad:filenamePatterns>"
           "<ad:filenamePatterns>*.xls</ad:filenamePatterns></m:request>";
  }

  std::vector<std::string> CatalogCalls() { return browsing_.safesetManager.record.Calls(); }

  platform::testing::TempFolder folder_;
  std::string config_ = folder_ / "config";
  RecordingBrowsing browsing_;
  BrowsingInfoAgent agent_{folder_.path(), config_, &browsing_};
  std::unique_ptr<Served<AgentService>> server_ = std::make_unique<Served<AgentService>>(agent_);
  SoapExchange soap_{server_->Serving(), folder_.path()};
  ZoneOffsetProvider previousZone_ = nullptr;
};

TEST(CatalogSearchThreadLimit, ReadFromTheSettingsText) {
  struct Case {
    bool present;
    const char* text;
    unsigned int limit;
  } cases[] = {
      {false, "", 200},
      {true, "3", 3},
      {true, "", 0},
      {true, "12a", 200},
      {true, "-1", 200},
      {true, " 4", 200},
      {true, "0", 0},
      {true, "4294967295", 4294967295u},
      {true, "99999999999999999999", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.present ? "'" : "absent '") + c.text + "'");
    EXPECT_EQ(CatalogSearchThreadLimit(c.present, c.text), c.limit);
  }
}

// The first jobs of the list run on threads of their own up to the limit,
// the others on the serving thread; every worker is joined before the
// answer. Held on a latch, the workers are counted while they exist.
TEST_F(CatalogSearch, WorkerThreadsAreBoundedByTheSettingAndJoined) {
  struct Case {
    const char* name;
    std::string limit;
    bool firstMissing;
    int jobs;
    int workers;  // threads of their own
    const char* status;
  } cases[] = {
      {"limit 3, five jobs", "3", false, 5, 3, "0"},
      {"limit 3, the first of five missing", "3", true, 5, 2, "-602"},
      {"empty limit: all inline", "", false, 2, 0, "0"},
      {"limit 48, fifty jobs", "48", false, 50, 48, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings(c.limit);
    std::vector<std::string> ids;
    for (int i = 0; i < c.jobs; ++i)
      ids.push_back(
          i == 0 && c.firstMissing
              ? std::string("Missing:") + kTaskId
              : Job("Job" + std::to_string(i), {{i + 1u, false, "2026-12-01T10:00:00.00+00:00"}}));
    browsing_.safesetManager.record.Clear();
    Latch latch;
    browsing_.safesetManager.OnGetCatalog([&] { latch.Arrive(); });

    const int before = ThreadsOfThisProcess();
    std::thread poster([&] { soap_.Post("catalogSearch", Request(ids)); });
    // The workers of their own threads and the serving thread's first job.
    const int searching = c.workers + (c.jobs - (c.firstMissing ? 1 : 0) > c.workers ? 1 : 0);
    latch.WaitForArrivals(searching);
    EXPECT_EQ(ThreadsOfThisProcess() - before, 1 + c.workers);  // the poster and the workers
    EXPECT_EQ(latch.Arrived(), searching);
    latch.Open();
    poster.join();
    EXPECT_EQ(ThreadsOfThisProcess(), before) << "a worker outlived its request";
    EXPECT_EQ(soap_.Status(), c.status);
    EXPECT_EQ(CatalogCalls().size(), static_cast<size_t>(c.jobs - (c.firstMissing ? 1 : 0)));
    // Results in job order whatever order the workers finished in.
    std::string order;
    for (int i = c.firstMissing ? 1 : 0; i < c.jobs; ++i)
      order += (order.empty() ? "" : " ") + std::to_string(i + 1);
    EXPECT_EQ(testkit::ShellOutput("xmllint --xpath \"//*[local-name()='entries']/"
                                   "*[local-name()='safesetId']/text()\" " +
                                   soap_.Answer() + " | awk 'NR%2==1' | paste -sd' '"),
              order);
  }
}

TEST_F(CatalogSearch, DatesSelectTheSafesetsSearched) {
  Settings("", false);
  const std::string job = Job("Share", {{1, false, "2026-12-01T10:00:00.00+00:00"},
                                        {2, true, "2026-12-05T10:00:00.00+00:00"},
                                        {3, false, "2026-12-10T10:00:00.00+00:00"}});
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    bool all;
    const char* safesets;
  } cases[] = {
      {"no dates: the newest", "", "", false, "3"},
      {"a range: its newest", "2026-12-02T00:00:00.00+00:00", "2026-12-11T00:00:00.00+00:00", false,
       "3"},
      {"a range, all of it: newest first", "2026-12-02T00:00:00.00+00:00",
       "2026-12-11T00:00:00.00+00:00", true, "3,2"},
      {"from only: the oldest after it", "2026-12-02T00:00:00.00+00:00", "", false, "2"},
      {"to only: the newest before it", "", "2026-12-06T00:00:00.00+00:00", false, "2"},
      {"to only, all", "", "2026-12-06T00:00:00.00+00:00", true, "2,1"},
      {"bounds are inclusive", "2026-12-05T10:00:00.00+00:00", "2026-12-05T10:00:00.00+00:00", true,
       "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browsing_.safesetManager.record.Clear();
    soap_.Post("catalogSearch", Request({job}, c.from, c.to, c.all));
    EXPECT_EQ(soap_.Status(), "0");
    EXPECT_EQ(CatalogCalls(),
              std::vector<std::string>{"getCatalog " + job + "|" + c.safesets + " whole"});
  }
  // A range holding no safeset searches nothing and finds nothing.
  browsing_.safesetManager.record.Clear();
  soap_.Post("catalogSearch", Request({job}, "2027-01-01T00:00:00.00+00:00", "", false));
  EXPECT_EQ(CatalogCalls(), std::vector<std::string>{"getCatalog " + job + "| whole"});
}

// Each file entry carries the pair list of its job, path, encryption and
// date, in that order, and keeps only its file part as its name.
TEST_F(CatalogSearch, FileEntriesCarryTheirPairList) {
  Settings("", false);
  const std::string job = Job("Share", {{7, true, "2026-12-05T10:00:00.00+00:00"}});
  soap_.Post("catalogSearch", Request({job}));
  ASSERT_EQ(soap_.Status(), "0");
  EXPECT_EQ(soap_.Query("count(//*[local-name()='entries'])"), "2");
  const std::string file = "(//*[local-name()='entries'])[1]";
  EXPECT_EQ(soap_.Query("string(" + file + "/*[local-name()='spec']/*[local-name()='name'])"),
            "*.doc");
  const std::string pairList = folder_ / "pairlist.xml";
  testkit::ShellOutput("xmllint --xpath \"string(" + file +
                       "/*[local-name()='customInfo']/*[local-name()='xmlObject'])\" " +
                       soap_.Answer() + " > " + pairList);
  auto pairs = [&](const char* member) {
    return testkit::ShellOutput("xmllint --xpath \"/*[local-name()='PairList']/*/*[local-name()='" +
                                std::string(member) + "']/text()\" " + pairList +
                                " | paste -sd'|'");
  };
  EXPECT_EQ(testkit::ShellOutput("xmllint --xpath \"local-name(/*)\" " + pairList), "PairList");
  EXPECT_EQ(pairs("field"), "JobId|FilePath|SafesetEncrypted|BackupDate");
  EXPECT_EQ(pairs("value"), job + "|C\\data\\reports|true|2026-12-05T10:00:00.00+00:00");
  EXPECT_EQ(pairs("localizeField"), "true|true|true|true");
  EXPECT_EQ(pairs("localizeValue"), "false|false|false|false");
  // The folder entry is not annotated.
  EXPECT_EQ(soap_.Query("count((//*[local-name()='entries'])[2]/*[local-name()='customInfo'])"),
            "0");
}

TEST_F(CatalogSearch, FailuresOfOneJobLeaveTheOthers) {
  Settings("", false);
  agent_.CallLog().SetAllowedLevel(1);  // the worker's own record is level 1
  const std::string good = Job("Share", {{4, false, "2026-12-05T10:00:00.00+00:00"}});
  const std::string noSynch = Job("Fresh", {});
  const std::string local = Job("Local", {{1, false, "2026-12-05T10:00:00.00+00:00"}}, "C:\\*.*");
  struct Case {
    const char* name;
    std::vector<std::string> jobIds;
    const char* status;
    const char* searched;
  } cases[] = {
      {"a job without synch set", {noSynch, good}, "13", "Share"},
      {"a job not of the agent", {std::string("Gone:") + kTaskId, good}, "-602", "Share"},
      {"a job of another type", {good, local}, "-26", "Share"},
      {"no ids: every share job", {}, "13", "Share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browsing_.safesetManager.record.Clear();
    soap_.Post("catalogSearch", Request(c.jobIds));
    EXPECT_EQ(soap_.Status(), c.status);
    EXPECT_EQ(CatalogCalls(), std::vector<std::string>{"getCatalog " + good + "|4 whole"});
    EXPECT_EQ(soap_.Query("count(//*[local-name()='entries'])"), "2");
  }
  // The failed synch set is noted in the call log by the worker.
  EXPECT_NE(testkit::ShellOutput("grep -c 'SearchCatalogThread::SearchCatalogWorker' " +
                                 agent_.CallLog().Path()),
            "0");
}

TEST_F(CatalogSearch, RequestsThatCannotBeSearched) {
  struct Case {
    const char* name;
    std::string body;
    const char* status;
  } cases[] = {
      {"no pattern",
       "<m:request><ad:searchAllSafesetsWithinDatesRange>false</"
       "ad:searchAllSafesetsWithinDatesRange></m:request>",
       "-300"},
      {"dates out of order",
       Request({}, "2026-12-10T00:00:00.00+00:00", "2026-12-01T00:00:00.00+00:00"), "-300"},
      {"an agent without jobs", Request({}), "-609"},
  };
  Settings("", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    soap_.Post("catalogSearch", c.body);
    EXPECT_FALSE(soap_.Fault());
    EXPECT_EQ(soap_.Status(), c.status);
    EXPECT_TRUE(CatalogCalls().empty());
  }
}

}  // namespace
}  // namespace vorm
