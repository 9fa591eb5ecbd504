// Every job, schedule, log, catalog and browsing operation through the test
// server: curl posts the request, the recording handler of that operation is
// called with what was sent, and the response comes back with its result
// first.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"

namespace vorm {
namespace {

namespace fs = std::filesystem;
using testkit::ShellOutput;
using testkit::TestManagementServer;

class OperationsOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostravel-operations-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Posts <m:op> with the body; returns "status root first-child-uri first-child".
  std::string Post(const std::string& op, const std::string& body) {
    std::string request = dir_ + "/request.xml";
    std::string response = dir_ + "/response.xml";
    std::ofstream(request, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body><m:"
        << op
        << " xmlns:m=\"urn:pelmar-management\" xmlns:ad=\"urn:agent-management-data-structures\">"
        << body << "</m:" << op << "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    std::string code =
        server_.RunClient("curl -s -o " + response +
                          " -w '%{http_code}' -H 'Content-Type: text/xml; charset=utf-8' "
                          "-H 'SOAPAction: \"urn:pelmar-management/" +
                          op + "\"' --data-binary @" + request + " " + server_.Url());
    std::string shape = ShellOutput(
        "xmllint --xpath \"concat(local-name(/*/*[local-name()='Body']/*), ' ', "
        "namespace-uri(/*/*[local-name()='Body']/*/*[1]), ' ', "
        "local-name(/*/*[local-name()='Body']/*/*[1]))\" " +
        response);
    return code + " " + shape;
  }

  TestManagementServer server_;
  std::string dir_;
};

TEST_F(OperationsOverHttp, EachRequestReachesItsOwnHandler) {
  // Requests in dispatch order; the members that reach the handler as text.
  struct Case {
    const char* op;
    std::string body;
    std::vector<std::string> arguments;  // empty: not compared
  } cases[] = {
      {"flushCache", "", {}},
      {"startJob",
       "<m:jobId>J1</m:jobId><m:operation>restore</m:operation><m:parameters>"
       "<m:restore><ad:safesetId>7</ad:safesetId><ad:source>s</ad:source></m:restore>"
       "<m:backup><ad:disablePrescan>true</ad:disablePrescan></m:backup>"
       "<m:restore><ad:safesetId>9</ad:safesetId><ad:source>s</ad:source></m:restore></"
       "m:parameters>",
       {"J1", "restore", "backup:1 restore:7,9"}},
      {"deleteJob", "<m:jobId>J2</m:jobId>", {"J2"}},
      {"saveScheduleConfiguration",
       "<m:identifier>S1</m:identifier><m:scheduleEntries><ad:operation>BACKUP</ad:operation>"
       "<ad:identifier>first</ad:identifier></m:scheduleEntries><m:signature>sig</m:signature>"
       "<m:scheduleEntries><ad:operation>BACKUP</ad:operation><ad:identifier>second</ad:identifier>"
       "</m:scheduleEntries>",
       {}},
      {"removeScheduleEntries", "<m:identifier>S2</m:identifier>", {"S2"}},
      {"saveJobConfiguration",
       "<m:jobId>J3</m:jobId><m:withSchedule>true</m:withSchedule><m:newJob>false</m:newJob>",
       {}},
      {"loadJobStatusXml", "<m:jobId>J4</m:jobId><m:status>backup</m:status>", {"J4", "backup"}},
      {"loadJobStatus", "<m:status>restore</m:status><m:jobId>J5</m:jobId>", {"J5", "restore"}},
      {"loadScheduleConfiguration", "<m:identifier>S3</m:identifier>", {"S3"}},
      {"loadJobConfiguration",
       "<m:jobId>J6</m:jobId><m:withSchedule>1</m:withSchedule>",
       {"J6", "true"}},
      {"loadLogFile",
       "<m:jobId>J7</m:jobId><m:logName>a.log</m:logName><m:truncate>true</m:truncate>",
       {"J7", "a.log", "true"}},
      {"loadJobList", "<m:vaultComputerId>V1</m:vaultComputerId>", {"V1"}},
      {"browseDevices",
       "<m:deviceFilter>TAPE</m:deviceFilter><m:credentials xsi:nil=\"true\"/>",
       {"TAPE", "nil"}},
      {"browseObjects", "<m:dataSourceName>FILES</m:dataSourceName>", {}},
      {"loadSafesetList", "<m:jobId>J8</m:jobId>", {"J8"}},
      {"loadLogFileList", "<m:logType>JOB</m:logType><m:jobId>J9</m:jobId>", {"JOB", "J9"}},
      {"loadLogFileList2", "<m:filterParams/>", {}},
      {"getSupportedJobTypes", "", {}},
      {"getCatalogSystemStateInfo",
       "<m:jobId>J10</m:jobId><m:safesetId>3</m:safesetId>",
       {"J10", "3"}},
      {"browseSafesetCatalog",
       "<m:jobId>J11</m:jobId><m:safesetId>1</m:safesetId><m:safesetId>2</m:safesetId>",
       {}},
      {"getLogPage", "<m:jobId>J12</m:jobId><m:logName>b.log</m:logName>", {}},
      {"getFilteredLogPage", "<m:jobId>J13</m:jobId><m:logName>c.log</m:logName>", {}},
      {"getDataSourceDetails", "<m:names>SQL</m:names><m:names>FILES</m:names>", {"SQL|FILES"}},
      {"downloadCatalogs",
       "<m:jobId>J14</m:jobId><m:safesetIds>4</m:safesetIds><m:safesetIds>5</m:safesetIds>",
       {"J14", "4|5"}},
      {"getLiveOptions", "<m:featureName>EXCHANGE</m:featureName>", {"EXCHANGE"}},
      {"getDataSourceLiveObjects",
       "<m:dataSourceName>SQL</m:dataSourceName><m:queryType>q</m:queryType>",
       {}},
      {"MAPIVerify", "", {}},
      {"ActivityEvents",
       "<m:eventFilter>nonsense</m:eventFilter><m:objectFilter>o</m:objectFilter>"
       "<m:instanceFilter>i</m:instanceFilter>",
       {"nonsense", "o", "i"}},
      {"SetSchedulerState", "<m:state>paused</m:state>", {"paused"}},
      {"QuerySchedulerState", "", {}},
      {"FindMissedOrFailedJobs", "<m:instance>I1</m:instance>", {"I1"}},
      {"VerifyDataSourceCredentials", "<m:dataSourceName>SQL</m:dataSourceName>", {}},
      {"restoreCatalogFiles", "<m:jobId>J15</m:jobId>", {}},
      {"GetLiveFeatures", "<m:request><m:features>F</m:features></m:request>", {}},
      {"BrowseLiveObjects", "<m:dataSourceName>SQL</m:dataSourceName>", {}},
      {"PrepareGranularRecovery", "<m:jobName>N</m:jobName><m:safeset>-1</m:safeset>", {}},
      {"catalogSearch", "", {}},
      {"startJobsRestore", "", {}},
  };
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    std::string answer = c.op == std::string("GetLiveFeatures") ? "LiveFeaturesResponse"
                                                                : c.op + std::string("Response");
    EXPECT_EQ(Post(c.op, c.body), "200 " + answer + " urn:pelmar-management result");
    ASSERT_TRUE(server_.WaitForCalls(index + 1));
    std::vector<testkit::RecordedCall> calls = server_.Calls();
    ASSERT_EQ(calls.size(), index + 1);
    EXPECT_EQ(calls[index].operation, c.op);
    if (!c.arguments.empty()) {
      EXPECT_EQ(calls[index].arguments, c.arguments);
    }
    ++index;
  }
  EXPECT_EQ(index, 38u);

  // Schedule entries reach the handler in the order sent.
  const std::vector<std::string> schedule = server_.Calls()[3].arguments;
  ASSERT_EQ(schedule.size(), 3u);
  EXPECT_EQ(schedule[0], "S1");
  EXPECT_EQ(schedule[2], "sig");
  size_t first = schedule[1].find(">first<");
  size_t second = schedule[1].find(">second<");
  EXPECT_NE(first, std::string::npos) << schedule[1];
  EXPECT_NE(second, std::string::npos) << schedule[1];
  EXPECT_LT(first, second);
  EXPECT_NE(schedule[1].find('|'), std::string::npos);
}

TEST_F(OperationsOverHttp, TheHandlersResponseIsWhatComesBack) {
  std::string response = dir_ + "/response.xml";
  Post("startJob", "<m:jobId>J</m:jobId><m:operation>backup</m:operation>");
  // The recording handler answers process 4711.
  EXPECT_EQ(ShellOutput("xmllint --xpath \"string(//*[local-name()='processId'])\" " + response),
            "4711");
  server_.answerStatus = -5;
  Post("FindMissedOrFailedJobs", "<m:instance/>");
  EXPECT_EQ(ShellOutput(
                "xmllint --xpath \"string(//*[local-name()='result']/*[local-name()='status'])\" " +
                response),
            "-5");
}

// An independent client (python3-zeep) built from the emitted description
// calls four operations and reads back what the recording handlers answered.
TEST_F(OperationsOverHttp, AClientBuiltFromTheDescriptionTalksToTheService) {
  server_.answerStatus = 3;
  std::string out = server_.RunClient("/usr/bin/python3 " OSTRAVEL_SOURCE_DIR
                                      "/tests/peers/management_zeep_client.py " +
                                      std::string(OSTRAVEL_SOAP_GENERATED_DIR) +
                                      "/pelmar_management.wsdl " + server_.Url() + " jobs 2>&1");
  EXPECT_EQ(out,
            "{\"op\": \"startJob\", \"status\": 3, \"processId\": 4711}\n"
            "{\"op\": \"loadJobList\", \"status\": 3, \"entries\": [\"job of V-zeep\"]}\n"
            "{\"op\": \"browseDevices\", \"status\": 3, \"entries\": 0}\n"
            "{\"op\": \"getFilteredLogPage\", \"status\": 3, \"more\": true, \"estimate\": 5}");
  std::vector<testkit::RecordedCall> calls = server_.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].arguments,
            (std::vector<std::string>{"J-zeep", "restore", "backup:1 restore:11,12"}));
  EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"V-zeep"}));
  EXPECT_EQ(calls[2].arguments, (std::vector<std::string>{"TAPE|DISK", "nil"}));
  EXPECT_EQ(calls[3].operation, "getFilteredLogPage");
  EXPECT_EQ(calls[3].arguments[0], "J-zeep");
  EXPECT_EQ(calls[3].arguments[1], "job.log");
}

}  // namespace
}  // namespace vorm
