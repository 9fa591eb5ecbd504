#include "agent/browse/live_browsers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/browse/tests/live_browse_fixture.h"
#include "agent/browse/tests/plugin_test_support.h"
#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "csl/testing/recording_logger.h"
#include "platform/network_connections.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace browse_live_test {

using vorm::DataObjectReaderFactory;
using vorm::PelmarException;
using vorm::browse::DataSourceBrowser;
using vorm::browse::DataSourceManager;

struct Answer {
  std::vector<std::string> names;
  unsigned int pageNumber;
  bool more;
};

Answer Browse(vorm::DataSourceBrowser& browser, agentdata__ObjectBrowseInfo request,
              int32_t loadType, uint32_t page) {
  request.loadTypeCode = loadType;
  request.page = page;
  vorm__browseObjectsResponse response;
  EXPECT_EQ(browser.browse(request, response), 0);
  return {Names(response.entries), response.position.pageNumber, response.position.more};
}

TEST(LiveBrowser, ReadsOnlyAheadAndServesEarlierPagesFromItsEntries) {
  std::atomic<int> reads{0};
  const agentdata__ObjectBrowseInfo request = Request("C:\\many");
  DataSourceBrowser browser(request, "local_file", std::make_unique<NumberedReader>(25, &reads));

  Answer second = Browse(browser, request, kGoto, 2);
  EXPECT_EQ(second.names, Numbers(11, 20));
  EXPECT_EQ(second.pageNumber, 2u);
  EXPECT_TRUE(second.more);
  EXPECT_EQ(reads, 20) << "two batches";

  Answer first = Browse(browser, request, kGoto, 1);
  EXPECT_EQ(first.names, Numbers(1, 10));
  EXPECT_EQ(first.pageNumber, 1u);
  EXPECT_EQ(reads, 20) << "from the kept entries";

  Answer last = Browse(browser, request, kLast, 0);
  EXPECT_EQ(last.names, Numbers(21, 25));
  EXPECT_EQ(last.pageNumber, 3u);
  EXPECT_FALSE(last.more);
  EXPECT_EQ(reads, 25);
}

TEST(LiveBrowser, PagesBeyondTheObjects) {
  struct Case {
    const char* name;
    int objects;
    int32_t loadType;
    uint32_t page;
  } cases[] = {
      {"GOTO past the end", 25, kGoto, 5},
      {"LAST of nothing", 0, kLast, 0},
      {"GOTO page 0", 25, kGoto, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const agentdata__ObjectBrowseInfo request = Request("C:\\many");
    DataSourceBrowser browser(request, "local_file", std::make_unique<NumberedReader>(c.objects));
    Answer answer = Browse(browser, request, c.loadType, c.page);
    EXPECT_TRUE(answer.names.empty());
    EXPECT_EQ(answer.pageNumber, 0u);
    EXPECT_FALSE(answer.more);
    EXPECT_EQ(browser.cache.items.size(), static_cast<size_t>(c.objects)) << "all kept";
  }
}

TEST(LiveBrowser, PositionNamesTheNormalisedLocationAndItsParts) {
  const agentdata__ObjectBrowseInfo request = Request("C:\\many\\\\sub");
  DataSourceBrowser browser(request, "local_file", std::make_unique<NumberedReader>(3));
  vorm__browseObjectsResponse response;
  ASSERT_EQ(browser.browse(request, response), 0);
  EXPECT_EQ(response.position.separator, "\\");
  EXPECT_EQ(response.position.location, "C:\\many\\sub\\");
  std::vector<std::string> parts;
  for (const agentdata__ObjectSpec& part : response.position.locationParts)
    parts.push_back(part.displayName);
  EXPECT_EQ(parts, (std::vector<std::string>{"C:", "many", "sub"}));
  EXPECT_FALSE(response.position.more) << "three objects do not fill a page of ten";
}

TEST(LiveBrowser, RefusesWhatCannotBePaged) {
  const agentdata__ObjectBrowseInfo request = Request("C:\\many");
  DataSourceBrowser browser(request, "local_file", std::make_unique<NumberedReader>(3));
  agentdata__ObjectBrowseInfo noFilter = request;
  noFilter.filters.clear();
  agentdata__ObjectBrowseInfo noPageSize = request;
  noPageSize.pageSize = 0;
  vorm__browseObjectsResponse response;
  EXPECT_EQ(CodeOf([&] { browser.browse(noFilter, response); }), -300);
  EXPECT_EQ(CodeOf([&] { browser.browse(noPageSize, response); }), -302);
  vorm__BrowseLiveObjectsResponse live;
  EXPECT_EQ(browser.browse(live), -451) << "a file reader has no live objects";
}

// Drive C with 25 files in "many" and the agent's configuration beside.
class DataSourceManagerTest : public ::testing::Test {
 protected:
  DataSourceManagerTest() : info_(drive_.root()), manager_(&info_) {
    for (int i = 1; i <= 25; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "many/f%02d.txt", i);
      drive_.MakeFile(name);
    }
  }

  std::shared_ptr<vorm::DataSourceBrowser> Open(const agentdata__ObjectBrowseInfo& request,
                                                const std::string& name = "local_file") {
    return manager_.createBrowser(request, name);
  }

  DriveFolder drive_;
  vorm::AgentInfo info_;
  DataSourceManager manager_;
};

TEST_F(DataSourceManagerTest, EqualContextsShareOneBrowser) {
  agentdata__ObjectBrowseInfo request = Request("C:\\many");
  request.credentials.consumerCode = 3;
  request.credentials.username = "user";
  request.credentials.password = "pw";
  const std::shared_ptr<vorm::DataSourceBrowser> first = Open(request);
  EXPECT_EQ(Open(request), first);
  EXPECT_EQ(Browse(*first, request, kGoto, 3).names.size(), 5u);

  struct Variation {
    const char* what;
    std::function<void(agentdata__ObjectBrowseInfo&)> change;
    const char* name = "local_file";
  } variations[] = {
      {"page size", [](auto& r) { r.pageSize = 20; }},
      {"password", [](auto& r) { r.credentials.password = "changed"; }},
      {"user name case", [](auto& r) { r.credentials.username = "USER"; }},
      {"return type", [](auto& r) { r.filters[0].returnTypeCode = kObjects; }},
      {"spec", [](auto& r) { r.filters[0].specs.emplace_back().name = "*.txt"; }},
      {"location", [](auto& r) { r.filters[0].startLocation = "C:\\many\\"; }},
      {"data-source name", [](auto&) {}, "LOCAL_FILE"},
  };
  size_t cached = 1;
  for (const Variation& v : variations) {
    SCOPED_TRACE(v.what);
    agentdata__ObjectBrowseInfo changed = request;
    v.change(changed);
    const std::shared_ptr<vorm::DataSourceBrowser> other = Open(changed, v.name);
    EXPECT_NE(other, first);
    EXPECT_EQ(Open(changed, v.name), other);
    EXPECT_EQ(manager_.browsers().size(), ++cached);
  }
  EXPECT_EQ(Open(request), first);
}

TEST_F(DataSourceManagerTest, ReloadGetsANewBrowserBehindTheOlderOne) {
  agentdata__ObjectBrowseInfo request = Request("C:\\many");
  const std::shared_ptr<vorm::DataSourceBrowser> first = Open(request);
  Browse(*first, request, kGoto, 1);
  agentdata__ObjectBrowseInfo reload = request;
  reload.loadTypeCode = kReload;
  const std::shared_ptr<vorm::DataSourceBrowser> fresh = Open(reload);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(Browse(*fresh, reload, kReload, 1).names.size(), 10u);
  EXPECT_EQ(manager_.browsers().size(), 2u);
  EXPECT_EQ(Open(request), first) << "GOTO finds the first matching entry";
  manager_.browsers().clear();
  EXPECT_NE(Open(request), first) << "flushed";
}

TEST_F(DataSourceManagerTest, PagesOfARealFolder) {
  const agentdata__ObjectBrowseInfo request = Request("C:\\many");
  const std::shared_ptr<vorm::DataSourceBrowser> browser = Open(request);
  std::vector<std::string> all;
  for (uint32_t page = 1; page <= 3; ++page) {
    Answer answer = Browse(*browser, request, kGoto, page);
    EXPECT_EQ(answer.pageNumber, page);
    EXPECT_EQ(answer.more, page < 3);
    all.insert(all.end(), answer.names.begin(), answer.names.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(all.front(), "f01.txt");
  EXPECT_EQ(all.back(), "f25.txt");
  EXPECT_EQ(Browse(*browser, request, kLast, 0).pageNumber, 3u);
}

TEST_F(DataSourceManagerTest, FactoryRefusals) {
  agentdata__ObjectBrowseInfo noFilter = Request("");
  noFilter.filters.clear();
  struct Case {
    const char* name;
    agentdata__ObjectBrowseInfo request;
    int code;
  } cases[] = {
      {"alternate_safeset_location", noFilter, -300},
      {"rsm", Request("C:\\"), -10000},
      {"hyperv", Request("C:\\"), -10000},
      {"no_such_source", Request("C:\\"), -10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Open(c.request, c.name);
      ADD_FAILURE() << "no exception";
    } catch (const PelmarException& e) {
      EXPECT_EQ(e.code, c.code);
      if (c.code == -10000) {
        EXPECT_EQ(e.args, std::vector<std::string>{c.name});
      }
    }
  }
  EXPECT_EQ(manager_.browsers().size(), 0u) << "nothing cached";
}

TEST_F(DataSourceManagerTest, OneCachedBrowserPagedByTwoThreads) {
  for (int i = 26; i <= 120; ++i) drive_.MakeFile("many/g" + std::to_string(i));
  const agentdata__ObjectBrowseInfo request = Request("C:\\many");
  // The reading order of the folder, from a browser of its own.
  std::vector<std::string> order;
  {
    DataSourceManager other(&info_);
    auto browser = other.createBrowser(request, "local_file");
    for (uint32_t page = 1; page <= 12; ++page) {
      Answer answer = Browse(*browser, request, kGoto, page);
      order.insert(order.end(), answer.names.begin(), answer.names.end());
    }
  }
  ASSERT_EQ(order.size(), 120u);
  auto pageOf = [&](uint32_t page) {
    return std::vector<std::string>(order.begin() + (page - 1) * 10, order.begin() + page * 10);
  };
  // Cached before the threads start; two first requests at once may each
  // build a browser.
  const std::shared_ptr<vorm::DataSourceBrowser> shared = Open(request);
  std::atomic<int> wrong{0};
  auto pager = [&](bool forward) {
    for (uint32_t step = 0; step < 12; ++step) {
      const uint32_t page = forward ? step + 1 : 12 - step;
      std::shared_ptr<vorm::DataSourceBrowser> browser = Open(request);
      if (browser != shared) ++wrong;
      agentdata__ObjectBrowseInfo mine = request;
      mine.page = page;
      vorm__browseObjectsResponse response;
      browser->browse(mine, response);
      if (Names(response.entries) != pageOf(page) || response.position.pageNumber != page) ++wrong;
    }
  };
  std::thread forward(pager, true);
  std::thread backward(pager, false);
  forward.join();
  backward.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(manager_.browsers().size(), 1u);
}

// A job that backs up the share \\filer\docs with stored credentials.
class JobCredentialsTest : public DataSourceManagerTest {
 protected:
  JobCredentialsTest()
      : shares_({{'C', drive_.root(), platform::DriveKind::Fixed, ""}},
                {{"filer", "docs", drive_.path("many"), platform::kShareTypeDisk, "shareuser",
                  "share-pw"},
                 {"other", "tmp", drive_.path("many"), platform::kShareTypeDisk, "", ""}},
                {}) {
    vorm::config_testing::WriteGlobalFile(
        drive_.path("Global.wyvc"), "Server2 {\n  COMPUTER_ID = 42\n  Computername = HOST42\n}\n");
    vorm::config_testing::WriteJobFile(drive_.path("Share.wyvc"),
                                       {{"TASK_ID", kTaskId},
                                        {"TASK_COMPUTER_ID", "42"},
                                        {"NetShare.Username", "shareuser"},
                                        {"NetShare.Password", "share-pw"},
                                        {"RunAs.Username", "runner"},
                                        {"RunAs.Password", "run-pw"},
                                        {"Backup.Include", "\\\\filer\\docs\\*.*"}});
    platform::ResetConnections();
  }
  ~JobCredentialsTest() override { platform::ResetConnections(); }

  static agentdata__ObjectBrowseInfo JobRequest(const std::string& location) {
    agentdata__ObjectBrowseInfo request = Request(location);
    request.jobId = std::string("Share:") + kTaskId;
    request.credentials.username = "console";
    request.credentials.password = "console-pw";
    request.credentials.passwordChanged = true;
    return request;
  }
  std::string Logged() const {
    std::string all;
    for (const std::string& text : logger_.texts) all += text + "\n";
    return all;
  }

  static constexpr const char* kTaskId = "6f1c2a1e-0000-4000-8000-00000000abcd";
  platform::testing::ScopedSystemTables shares_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(JobCredentialsTest, ShareOfTheJobTakesItsNetworkShareEntry) {
  agentdata__ObjectBrowseInfo request = JobRequest("\\\\FILER\\docs\\");
  auto browser = std::dynamic_pointer_cast<DataSourceBrowser>(Open(request, "unc_file"));
  ASSERT_TRUE(browser);
  const agentdata__Credentials& taken = browser->credentials;
  EXPECT_EQ(taken.consumerCode, 3);
  EXPECT_EQ(taken.consumer, "NETWORK_SHARE");
  EXPECT_EQ(taken.username, "shareuser");
  EXPECT_EQ(taken.password, "share-pw");
  EXPECT_TRUE(taken.passwordChanged) << "the request's own flag stays";
  EXPECT_EQ(platform::CurrentConnections().size(), 1u) << "connected with the stored password";
  EXPECT_EQ(Browse(*browser, request, kGoto, 3).names.size(), 5u);
  // The console's own credentials do not match what the browser holds.
  EXPECT_NE(Open(request, "unc_file"), browser);
}

TEST_F(JobCredentialsTest, AnotherServerKeepsTheRequestsCredentials) {
  agentdata__ObjectBrowseInfo request = JobRequest("\\\\other\\tmp\\");
  auto browser = std::dynamic_pointer_cast<DataSourceBrowser>(Open(request, "unc_file"));
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->credentials.username, "console");
  EXPECT_EQ(browser->credentials.password, "console-pw");
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_), "12580 ");
  EXPECT_NE(Logged().find("\\\\other\\tmp\\"), std::string::npos) << Logged();
  EXPECT_EQ(Logged().find("share-pw"), std::string::npos) << Logged();
}

TEST_F(JobCredentialsTest, WhichEntryFollowsWhichType) {
  struct Case {
    const char* what;
    int32_t type;
    const char* location;
    const char* username;
  } cases[] = {
      {"unc_file takes network_share of two", 1, "\\\\filer\\docs\\", "shareuser"},
      {"sql_server finds no sql entry of two", 9, "", "console"},
      {"local_file never takes stored ones", 0, "\\\\filer\\docs\\", "console"},
      {"map_file of a server the job does not name", 26, "C:\\many", "console"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agentdata__ObjectBrowseInfo request = JobRequest(c.location);
    DataObjectReaderFactory::updateCredentials(c.type, &info_, request);
    EXPECT_EQ(request.credentials.username, c.username);
  }
  agentdata__ObjectBrowseInfo missing = JobRequest("\\\\filer\\docs\\");
  missing.jobId = "Gone:0000";
  EXPECT_EQ(CodeOf([&] { DataObjectReaderFactory::updateCredentials(1, &info_, missing); }), -602);
}

// Plug-in data sources over the scripted plug-in.
TEST(LivePluginBrowsing, SomePluginSourcesAreNeverCached) {
  platform::testing::TempFolder folder;
  browse_plugin_test::MemoryAgentInfo info(folder.path());
  info.parent = vorm::ParentAgentFacts{0, "HOST1", nullptr};
  plugins_host_testing::TestPluginScript script(
      folder.path(), {"item Server1||0|1|1", "live-object", "live-prop objects=a\\0b\\0"});
  plugins_host_testing::ScopedPluginHost host;
  DataSourceManager manager(&info);
  const agentdata__ObjectBrowseInfo request = Request("", kAll, {"*"});

  const std::shared_ptr<DataSourceBrowser> vsphere = manager.openBrowser(request, "vsphere");
  EXPECT_NE(manager.openBrowser(request, "vsphere"), vsphere);
  EXPECT_EQ(manager.browsers().size(), 0u);
  vorm__BrowseLiveObjectsResponse live;
  ASSERT_EQ(vsphere->BrowseLive(live), 0);
  ASSERT_EQ(live.entries.size(), 1u);
  EXPECT_EQ(live.entries[0].objects, (std::vector<std::string>{"a", "b"}));

  const std::shared_ptr<DataSourceBrowser> exchange = manager.openBrowser(request, "exch");
  EXPECT_EQ(manager.openBrowser(request, "exch"), exchange);
  EXPECT_EQ(manager.browsers().size(), 1u);
}

}  // namespace browse_live_test
