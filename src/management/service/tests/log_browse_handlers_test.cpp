// The log, safeset and browsing handlers through the real service on
// 127.0.0.1 (curl posts, xmllint reads), with recording fakes behind the
// agent interface and real agent information over a planted folder.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "csl/message_ids.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/tests/recording_browsing.h"
#include "management/service/tests/soap_exchange.h"
#include "ovccl/testing/log_name_cases.h"
#include "platform/testing/temp_folder.h"
#include "plugins/i18n_plugin_exception.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::BrowsingInfoAgent;
using service_testing::RecordingBrowsing;
using service_testing::SoapExchange;
using testkit::Served;

std::string Element(const std::string& name, const std::string& text) {
  return "<m:" + name + ">" + text + "</m:" + name + ">";
}

// Newlines and markup of a name, as character references.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "&#10;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

// The three operations that read a log by name.
std::string LogRequest(const std::string& op, const std::string& jobId, const std::string& name) {
  std::string body = Element("jobId", XmlText(jobId)) + Element("logName", XmlText(name));
  if (op == "loadLogFile") return body + Element("truncate", "false");
  if (op == "getLogPage")
    return body +
           "<m:browseInfo><ad:loadType>last</ad:loadType><ad:pageSize>50</ad:pageSize><ad:page>0</"
           "ad:page><ad:filterLevel>all</ad:filterLevel><ad:searchText></ad:searchText></"
           "m:browseInfo>";
  return body +
         "<m:browseInfo><ad:loadType>last</ad:loadType><ad:pageSize>50</ad:pageSize><ad:page>0</"
         "ad:page><ad:type>none</ad:type></m:browseInfo>";
}

class LogBrowseHandlers : public ::testing::Test {
 protected:
  platform::testing::TempFolder folder_;
  std::string config_ = ovccl_test::PlantLogFolder(folder_);
  RecordingBrowsing browsing_;
  BrowsingInfoAgent agent_{folder_.path(), config_, &browsing_};
  std::unique_ptr<Served<AgentService>> server_ = std::make_unique<Served<AgentService>>(agent_);
  SoapExchange soap_{server_->Serving(), folder_.path()};
};

// Every name the console may send, over the three operations: a name that
// leaves the folder answers -403 with the name and the log manager is never
// asked.
TEST_F(LogBrowseHandlers, LogNamesOutsideTheFolderAreRefusedBeforeTheLogManager) {
  for (const char* op : {"getLogPage", "getFilteredLogPage", "loadLogFile"}) {
    for (const ovccl_test::LogNameCase& c : ovccl_test::LogNameCases()) {
      const std::string name = c.name;
      SCOPED_TRACE(std::string(op) + " '" + name + "'");
      browsing_.logManager.record.Clear();
      soap_.Post(op, LogRequest(op, "", name));
      EXPECT_FALSE(soap_.Fault());
      const auto calls = browsing_.logManager.record.Calls();
      if (c.inside) {
        // The pages ask whether the log is there; the file reader answers itself.
        const bool absent =
            name.find("missing") != std::string::npos && std::string(op) != "loadLogFile";
        EXPECT_EQ(soap_.Status(), absent ? "-403" : "0");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().substr(calls.front().find(' ') + 1), "|" + name);
        continue;
      }
      EXPECT_TRUE(calls.empty());
      if (name.empty() && std::string(op) == "loadLogFile") {
        EXPECT_EQ(soap_.Status(), "-402");
        continue;
      }
      EXPECT_EQ(soap_.Status(), "-403");
      if (name.find('\n') == std::string::npos) {
        EXPECT_EQ(soap_.Params(), name.empty() ? "(EMPTY)" : name);
      }
    }
  }
  // A job id keeps its own rule.
  for (const char* op : {"getLogPage", "getFilteredLogPage", "loadLogFile"}) {
    SCOPED_TRACE(op);
    browsing_.logManager.record.Clear();
    soap_.Post(op, LogRequest(op, "Glo*", "a.XLOG"));
    EXPECT_EQ(soap_.Status(), "-602");
    EXPECT_TRUE(browsing_.logManager.record.Calls().empty());
  }
}

TEST_F(LogBrowseHandlers, PlainLogPageHoldsOneLineFeedPerLine) {
  soap_.Post("getLogPage", LogRequest("getLogPage", "", "a.XLOG"));
  EXPECT_EQ(soap_.Status(), "0");
  const std::string text = "//*[local-name()='page']/*[local-name()='text']";
  EXPECT_EQ(testkit::ShellOutput("xmllint --xpath \"string(" + text + ")\" " + soap_.Answer() +
                                 " | head -c -1 | od -An -c | tr -s ' ' | tr -d '\\n'"),
            " o n e \\n t w o \\n t h r e e \\n");
  EXPECT_EQ(soap_.Query("concat(//*[local-name()='estimate'], ' ', //*[local-name()='current'], "
                        "' ', //*[local-name()='more'])"),
            "7 2 true");
  // Unfiltered whatever the request's level.
  EXPECT_EQ(browsing_.logManager.record.Calls().back(), "getFilteredPage |a.XLOG|0");

  browsing_.logManager.lines.clear();
  soap_.Post("getLogPage", LogRequest("getLogPage", "", "a.XLOG"));
  EXPECT_EQ(soap_.Query("string(" + text + ")"), "");
}

TEST_F(LogBrowseHandlers, PagingValidationAndFailures) {
  struct Case {
    const char* name;
    const char* op;
    std::string loadType;
    int pageSize;
    int page;
    const char* status;
    const char* params;
  } cases[] = {
      {"page size 0", "getLogPage", "last", 0, 3, "-302", ""},
      {"page size 0, filtered", "getFilteredLogPage", "goto", 0, 0, "-302", ""},
      {"goto page 0", "getLogPage", "goto", 10, 0, "-301", ""},
      {"reload page 0, filtered", "getFilteredLogPage", "reload", 10, 0, "-301", ""},
      {"last page 0", "getLogPage", "last", 10, 0, "0", ""},
      {"goto page 2, filtered", "getFilteredLogPage", "goto", 10, 2, "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browsing_.logManager.record.Clear();
    const std::string extra = std::string(c.op) == "getLogPage" ? "" : "<ad:type>errors</ad:type>";
    soap_.Post(c.op, Element("jobId", "") + Element("logName", "a.XLOG") +
                         "<m:browseInfo><ad:loadType>" + c.loadType +
                         "</ad:loadType><ad:pageSize>" + std::to_string(c.pageSize) +
                         "</ad:pageSize><ad:page>" + std::to_string(c.page) + "</ad:page>" + extra +
                         "</m:browseInfo>");
    EXPECT_EQ(soap_.Status(), c.status);
    EXPECT_EQ(soap_.Params(), c.params);
    EXPECT_EQ(browsing_.logManager.record.Calls().empty(), std::string(c.status) != "0");
  }

  // An unexpected failure of the page answers -404 with the name.
  browsing_.logManager.pageFailure = [] { throw std::runtime_error("disk gone"); };
  for (const char* op : {"getLogPage", "getFilteredLogPage"}) {
    SCOPED_TRACE(op);
    soap_.Post(op, LogRequest(op, "", "sub\\a.XLOG"));
    EXPECT_EQ(soap_.Status(), "-404");
    EXPECT_EQ(soap_.Params(), "sub\\a.XLOG");
  }
}

TEST_F(LogBrowseHandlers, LogListsAndFilesGoThroughTheLogManager) {
  soap_.Post("loadLogFileList", Element("logType", "backup") + Element("jobId", "Nightly"));
  EXPECT_EQ(soap_.Status(), "0");
  EXPECT_EQ(soap_.Query("string(//*[local-name()='entries']/*[local-name()='name'])"), "a.XLOG");
  soap_.Post("loadLogFileList", Element("logType", "nonsense") + Element("jobId", ""));
  EXPECT_EQ(soap_.Status(), "-400");
  EXPECT_EQ(soap_.Params(), "nonsense");

  soap_.Post("loadLogFile", LogRequest("loadLogFile", "", "sub/a.XLOG"));
  EXPECT_EQ(soap_.Status(), "0");
  EXPECT_EQ(soap_.Query("string(//*[local-name()='buffer'])"), "text of sub/a.XLOG");
  EXPECT_EQ(browsing_.logManager.record.Calls(),
            (std::vector<std::string>{"loadLogFileList Nightly|backup", "loadLogFileList |nonsense",
                                      "loadLogFile |sub/a.XLOG"}));
}

// The agent as it runs today: the browsing components are not there yet.
TEST_F(LogBrowseHandlers, WithoutBrowsingComponentsTheOperationsAnswerNotImplemented) {
  platform::testing::TempFolder other;
  const std::string config = ovccl_test::PlantLogFolder(other);
  BrowsingInfoAgent agent(other.path(), config, nullptr);
  Served<AgentService> server(agent);
  SoapExchange soap(server.Serving(), other.path());
  struct Case {
    const char* op;
    std::string body;
    const char* params;
  } cases[] = {
      {"getLogPage", LogRequest("getLogPage", "", "a.XLOG"), "log manager"},
      {"loadLogFile", LogRequest("loadLogFile", "", "a.XLOG"), "log manager"},
      {"loadSafesetList", Element("jobId", "Nightly"), "safeset manager"},
      {"getFeatureOptions", Element("featureName", "compression"), "feature manager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    soap.Post(c.op, c.body);
    EXPECT_EQ(soap.Status(), "-7");
    EXPECT_EQ(soap.Params(), c.params);
  }
}

TEST_F(LogBrowseHandlers, SafesetListCarriesItsDefaultOnEveryPath) {
  AgentService service(agent_);
  for (const char* jobId : {"Nightly", "unreadable"}) {
    SCOPED_TRACE(jobId);
    vorm__loadSafesetListResponse response;
    response.soap_default(&service);
    EXPECT_EQ(service.loadSafesetList(jobId, response), 0);
    EXPECT_EQ(response.result.m_default, 702);
    EXPECT_EQ(response.result.status, std::string(jobId) == "Nightly" ? 0 : -100700);
  }
  service.destroy();
}

TEST_F(LogBrowseHandlers, SystemStateOfACatalogueOnlyForALoadableJob) {
  config_testing::WriteGlobalFile(config_ + "/Global.wyvc", "");
  config_testing::WriteJobFile(
      config_ + "/Nightly.wyvc",
      {{"TASK_ID", "6f1c2a1e-0000-4000-8000-00000000abcd"}, {"Backup.Include", "C:\\*.*"}});
  soap_.Post("getCatalogSystemStateInfo",
             Element("jobId", "Missing:6f1c2a1e-0000-4000-8000-00000000abcd") +
                 Element("safesetId", "12"));
  EXPECT_EQ(soap_.Status(), "-602");
  EXPECT_TRUE(browsing_.safesetManager.record.Calls().empty());

  soap_.Post("getCatalogSystemStateInfo",
             Element("jobId", "Nightly:6f1c2a1e-0000-4000-8000-00000000abcd") +
                 Element("safesetId", "3000000000"));
  EXPECT_EQ(soap_.Status(), "0");
  EXPECT_EQ(testkit::ShellOutput("xmllint --xpath \"//*[local-name()='info']/text()\" " +
                                 soap_.Answer() + " | paste -sd'|'"),
            "Registry|COM+ Class Registration Database");
  EXPECT_EQ(browsing_.safesetManager.record.Calls(),
            (std::vector<std::string>{
                "openCatalog Nightly:6f1c2a1e-0000-4000-8000-00000000abcd|3000000000"}));
}

std::string ObjectBrowse(bool search, const std::string& loadType, int page, int pageSize,
                         int filters, bool recursive = false) {
  std::string body = "<m:browser><ad:search>" + std::string(search ? "true" : "false") +
                     "</ad:search><ad:loadType>" + loadType + "</ad:loadType><ad:page>" +
                     std::to_string(page) + "</ad:page><ad:pageSize>" + std::to_string(pageSize) +
                     "</ad:pageSize>";
  for (int i = 0; i < filters; ++i)
    body +=
        "<ad:filters><ad:startLocation>C:\\</ad:startLocation><ad:returnType>all</"
        "ad:returnType><ad:recursive>" +
        std::string(recursive ? "true" : "false") + "</ad:recursive></ad:filters>";
  return body + "<ad:sortDescending>false</ad:sortDescending></m:browser>";
}

TEST_F(LogBrowseHandlers, BrowseValidationAndBrowsersOfUncachedSources) {
  struct Case {
    const char* name;
    std::string browser;
    const char* status;
  } cases[] = {
      {"page size 0", ObjectBrowse(false, "goto", 1, 0, 1), "-302"},
      {"search without filters", ObjectBrowse(true, "goto", 1, 50, 0), "-300"},
      {"browse without filters", ObjectBrowse(false, "goto", 1, 50, 0), "-300"},
      {"browse with two filters", ObjectBrowse(false, "goto", 1, 50, 2), "-300"},
      {"recursive browse", ObjectBrowse(false, "goto", 1, 50, 1, true), "-300"},
      {"goto page 0", ObjectBrowse(false, "goto", 0, 50, 1), "-301"},
      {"last page 0", ObjectBrowse(false, "last", 0, 50, 1), "0"},
      {"search with two filters", ObjectBrowse(true, "goto", 1, 50, 2), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browsing_.dataSourceManager.record.Clear();
    soap_.Post("browseObjects", c.browser + Element("dataSourceName", "local_file"));
    EXPECT_EQ(soap_.Status(), c.status);
    EXPECT_EQ(soap_.Params(), "");
    EXPECT_EQ(browsing_.dataSourceManager.record.Calls().size(),
              std::string(c.status) == "0" ? 1u : 0u);
  }
  // The request's browser of a source never cached does not outlive it.
  soap_.Post("browseObjects",
             ObjectBrowse(false, "last", 0, 50, 1) + Element("dataSourceName", "vmware"));
  EXPECT_EQ(soap_.Status(), "0");
  EXPECT_EQ(soap_.Query("count(//*[local-name()='entries'])"), "1");
  EXPECT_TRUE(browsing_.dataSourceManager.lastBrowser.expired());

  // A plug-in's error is logged by the frame and answered as -1.
  browsing_.dataSourceManager.failure = [] {
    throw Plugins::I18NPluginException(I18NMessage::Message(msg::kText, "plug-in says no"));
  };
  soap_.Post("browseObjects",
             ObjectBrowse(false, "last", 0, 50, 1) + Element("dataSourceName", "local_file"));
  EXPECT_FALSE(soap_.Fault());
  EXPECT_EQ(soap_.Status(), "-1");
  EXPECT_EQ(soap_.Params(), "");
}

TEST_F(LogBrowseHandlers, DevicesFeaturesAndSystemInformation) {
  soap_.Post("browseDevices", Element("deviceFilter", "vmware") + Element("deviceFilter", "bogus"));
  EXPECT_EQ(soap_.Status(), "0");
  EXPECT_EQ(soap_.Query("string(//*[local-name()='entries']/*[local-name()='name'])"), "tape0");
  soap_.Post("browseDevices", Element("deviceFilter", "vmware") +
                                  "<m:credentials><ad:user>u</ad:user><ad:password>secret</"
                                  "ad:password></m:credentials>");
  const auto devices = browsing_.deviceManager.record.Calls();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1].substr(devices[1].find('|')), "|with credentials");
  EXPECT_EQ(devices[0].find('|'), std::string::npos);
  // Credentials never reach the call log.
  EXPECT_EQ(testkit::ShellOutput("grep -c secret " + agent_.CallLog().Path() + " || true"), "0");

  soap_.Post("getFeatureOptions", Element("featureName", "no such feature"));
  EXPECT_EQ(soap_.Status(), "-8");
  EXPECT_EQ(soap_.Params(), "");
  EXPECT_TRUE(browsing_.featureManager.record.Calls().empty());
  soap_.Post("getFeatureOptions", Element("featureName", "Compression"));
  EXPECT_EQ(soap_.Status(), "0");
  EXPECT_EQ(browsing_.featureManager.record.Calls(),
            std::vector<std::string>{"getFeatureOptions 0"});
  EXPECT_EQ(soap_.Query("count(//*[local-name()='items'])"), "3");

  // Agent information that fails unexpectedly: the warning, never a fault.
  platform::testing::TempFolder other;
  service_testing::TestAgent noInfo(other.path(), &browsing_);
  Served<AgentService> server(noInfo);
  SoapExchange soap(server.Serving(), other.path());
  soap.Post("getSystemInfo", "");
  EXPECT_FALSE(soap.Fault());
  EXPECT_EQ(soap.Status(), "13");
}

TEST_F(LogBrowseHandlers, JobTypesNeedTheAgentSettings) {
  soap_.Post("getSupportedJobTypes", "");
  EXPECT_EQ(soap_.Status(), "-15");
  EXPECT_EQ(soap_.Query("string(//*[local-name()='messageParams'])"),
            agent_.Info().getGlobalConfigPath());
  config_testing::WriteGlobalFile(config_ + "/Global.wyvc", "");
  soap_.Post("getSupportedJobTypes", "");
  EXPECT_EQ(soap_.Status(), "0");
  EXPECT_NE(soap_.Query("count(//*[local-name()='jobTypes'])"), "0");
}

}  // namespace
}  // namespace vorm
