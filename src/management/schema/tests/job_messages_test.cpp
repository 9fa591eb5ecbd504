// Job operation messages through the real runtime: what the responses always
// carry, and how requests and responses are read in normal and strict mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/tests/operation_messages.h"

namespace vorm::operation_messages {
namespace {

using JobMessages = OperationMessages;
using testkit::XmlDifference;

const std::string kDefaultResult = "<m:result><ad:status>0</ad:status></m:result>";

// A restore option with the members a strict reader requires.
std::string Restore(unsigned safeset) {
  return "<m:restore><ad:safesetId>" + std::to_string(safeset) +
         "</ad:safesetId><ad:source>C:\\data</ad:source><ad:disablePrescan>false</"
         "ad:disablePrescan></m:restore>";
}
const std::string kBackup = "<m:backup><ad:disablePrescan>true</ad:disablePrescan></m:backup>";

TEST_F(JobMessages, ResponsesAlwaysWriteTheirSingleMembers) {
  vorm__saveJobConfigurationResponse saved;
  vorm__loadJobStatusXmlResponse statusXml;
  vorm__startJobResponse started;
  vorm__loadJobListResponse jobs;
  vorm__getSupportedJobTypesResponse types;
  vorm__startJobsRestoreResponse restores;
  // Defaults as written: strings as empty elements, numbers as
  // 0, empty sequences as nothing at all.
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  } cases[] = {
      {"saveJobConfiguration", Write(saved),
       Msg("saveJobConfigurationResponse",
           kDefaultResult + "<m:jobId></m:jobId><m:signature></m:signature>")},
      {"loadJobStatusXml", Write(statusXml),
       Msg("loadJobStatusXmlResponse", kDefaultResult + "<m:xmlJobStatus/>")},
      {"startJob", Write(started),
       Msg("startJobResponse", kDefaultResult + "<m:processId>0</m:processId>")},
      {"loadJobList", Write(jobs), Msg("loadJobListResponse", kDefaultResult)},
      {"getSupportedJobTypes", Write(types), Msg("getSupportedJobTypesResponse", kDefaultResult)},
      {"startJobsRestore without responses", Write(restores),
       Msg("startJobsRestoreResponse", kDefaultResult)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlDifference(c.expected, c.written), "");
  }

  // Embedded objects are written with their own defaults under the
  // management name.
  vorm__loadJobConfigurationResponse config;
  std::string configXml = Write(config);
  agentdata__JobConfig defaultConfig;
  EXPECT_EQ(XmlDifference(Msg("loadJobConfigurationResponse",
                              kDefaultResult + Nested(Write(defaultConfig, "m:config"))),
                          configXml),
            "");
  EXPECT_EQ(ChildNames(configXml), (std::vector<std::string>{M("result"), M("config")}));

  vorm__loadJobStatusResponse status;
  EXPECT_EQ(ChildNames(Write(status)), (std::vector<std::string>{M("result"), M("jobStatus")}));

  restores.responses.resize(2);
  EXPECT_EQ(ChildNames(Write(restores)),
            (std::vector<std::string>{M("result"), M("responses"), M("responses")}));
}

TEST_F(JobMessages, RequestsAndResponsesReadInEitherMode) {
  vorm__startJob start;
  vorm__loadJobConfiguration load;
  vorm__saveJobConfiguration save;
  vorm__getSupportedJobTypes types;
  vorm__loadJobStatus status;
  vorm__startJobsRestoreResponse restores;
  vorm__loadJobListResponse jobs;
  auto readStart = [&](const std::string& body) {
    return [&, body](OperationMessages& f, bool strict) {
      return f.ReadRequest(&start, soap_get_vorm__startJob, "vorm:startJob", Msg("startJob", body),
                           strict);
    };
  };
  std::vector<ReadCase> cases = {
      {"startJob: restore, backup, restore keep document order",
       readStart("<m:jobId>J1</m:jobId><m:operation>backup</m:operation><m:parameters>" +
                 Restore(7) + kBackup + Restore(9) + "</m:parameters>"),
       0, 0,
       [&] {
         EXPECT_EQ(start.jobId, "J1");
         EXPECT_EQ(start.operation, "backup");
         ASSERT_EQ(start.parameters.backup.size(), 1u);
         EXPECT_TRUE(start.parameters.backup[0].disablePrescan);
         ASSERT_EQ(start.parameters.restore.size(), 2u);
         EXPECT_EQ(start.parameters.restore[0].safesetId, 7u);
         EXPECT_EQ(start.parameters.restore[1].safesetId, 9u);
       }},
      {"startJob without parameters",
       readStart("<m:jobId>J1</m:jobId><m:operation>backup</m:operation>"), 0, SOAP_OCCURS,
       [&] {
         EXPECT_TRUE(start.parameters.backup.empty());
         EXPECT_TRUE(start.parameters.restore.empty());
       }},
      {"startJob with empty parameters",
       readStart("<m:jobId>J1</m:jobId><m:operation>x</m:operation><m:parameters/>"), 0, 0,
       [&] { EXPECT_TRUE(start.parameters.restore.empty()); }},
      {"startJob parameters with a stranger",
       readStart("<m:jobId>J</m:jobId><m:operation>x</m:operation><m:parameters><m:other/>" +
                 kBackup + "</m:parameters>"),
       0, SOAP_TAG_MISMATCH, [&] { EXPECT_EQ(start.parameters.backup.size(), 1u); }},
      {"loadJobConfiguration members reversed",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&load, soap_get_vorm__loadJobConfiguration,
                              "vorm:loadJobConfiguration",
                              Msg("loadJobConfiguration",
                                  "<m:withSchedule>true</m:withSchedule><m:jobId>J2</m:jobId>"),
                              strict);
       },
       0, 0,
       [&] {
         EXPECT_EQ(load.jobId, "J2");
         EXPECT_TRUE(load.withSchedule);
       }},
      {"saveJobConfiguration without jobConfig",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&save, soap_get_vorm__saveJobConfiguration,
                              "vorm:saveJobConfiguration",
                              Msg("saveJobConfiguration",
                                  "<m:newJob>true</m:newJob><m:jobId>J3</"
                                  "m:jobId><m:withSchedule>false</m:withSchedule>"),
                              strict);
       },
       0, SOAP_OCCURS,
       [&] {
         EXPECT_EQ(save.jobId, "J3");
         EXPECT_TRUE(save.newJob);
         EXPECT_FALSE(save.withSchedule);
       }},
      {"getSupportedJobTypes with a child",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &types, soap_get_vorm__getSupportedJobTypes, "vorm:getSupportedJobTypes",
             Msg("getSupportedJobTypes", "<m:filter><m:deeper/></m:filter>"), strict);
       },
       0, SOAP_TAG_MISMATCH, nullptr},
      {"loadJobStatus without status",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&status, soap_get_vorm__loadJobStatus, "vorm:loadJobStatus",
                              Msg("loadJobStatus", "<m:jobId>J4</m:jobId>"), strict);
       },
       0, SOAP_OCCURS, [&] { EXPECT_EQ(status.jobId, "J4"); }},
      {"startJobsRestoreResponse without responses",
       [&](OperationMessages& f, bool strict) {
         restores.soap_default(&f.ctx_);
         return f.ReadResponse(&restores, Msg("startJobsRestoreResponse", kDefaultResult), strict);
       },
       0, SOAP_OCCURS, [&] { EXPECT_TRUE(restores.responses.empty()); }},
      {"loadJobListResponse entries around the result",
       [&](OperationMessages& f, bool strict) {
         jobs.soap_default(&f.ctx_);
         std::string job =
             "<ad:name>n</ad:name><ad:description/><ad:type>Local System</ad:type>"
             "<ad:jobId>X</ad:jobId><ad:nativeJob>true</ad:nativeJob>";
         return f.ReadResponse(
             &jobs,
             Msg("loadJobListResponse", "<m:entries>" + job + "</m:entries>" + kDefaultResult +
                                            "<m:entries>" + job + "</m:entries>"),
             strict);
       },
       0, 0, [&] { EXPECT_EQ(jobs.entries.size(), 2u); }},
  };
  RunReadCases(*this, cases);
}

}  // namespace
}  // namespace vorm::operation_messages
