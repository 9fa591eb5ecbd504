// Job log operation messages through the real runtime.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/tests/operation_messages.h"

namespace vorm::operation_messages {
namespace {

using LogMessages = OperationMessages;
using testkit::XmlDifference;

const std::string kLogResult = "<m:result><ad:status>0</ad:status></m:result>";

TEST_F(LogMessages, ResponsesAlwaysWriteTheirSingleMembers) {
  vorm__loadLogFileResponse file;
  vorm__loadLogFileListResponse list;
  vorm__loadLogFileList2Response list2;
  vorm__getLogPageResponse page;
  vorm__getFilteredLogPageResponse filtered;
  agentdata__LogPage defaultPage;
  agentdata__FilteredLogPage defaultFilteredPage;
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  } cases[] = {
      {"loadLogFile", Write(file), Msg("loadLogFileResponse", kLogResult + "<m:buffer/>")},
      {"loadLogFileList", Write(list), Msg("loadLogFileListResponse", kLogResult)},
      {"loadLogFileList2", Write(list2), Msg("loadLogFileList2Response", kLogResult)},
      {"getLogPage", Write(page),
       Msg("getLogPageResponse", kLogResult + Nested(Write(defaultPage, "m:page")))},
      {"getFilteredLogPage", Write(filtered),
       Msg("getFilteredLogPageResponse",
           kLogResult + Nested(Write(defaultFilteredPage, "m:page")))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlDifference(c.expected, c.written), "");
  }
  EXPECT_EQ(ChildNames(Write(filtered)), (std::vector<std::string>{M("result"), M("page")}));
}

TEST_F(LogMessages, RequestsReadInEitherMode) {
  vorm__loadLogFile file;
  vorm__loadLogFileList list;
  vorm__loadLogFileList2 list2;
  vorm__getLogPage page;
  std::vector<ReadCase> cases = {
      {"loadLogFile without truncate",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &file, soap_get_vorm__loadLogFile, "vorm:loadLogFile",
             Msg("loadLogFile", "<m:logName>backup.log</m:logName><m:jobId>J</m:jobId>"), strict);
       },
       0, SOAP_OCCURS,
       [&] {
         EXPECT_EQ(file.jobId, "J");
         EXPECT_EQ(file.logName, "backup.log");
         EXPECT_FALSE(file.truncate);
       }},
      {"loadLogFileList members reversed",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &list, soap_get_vorm__loadLogFileList, "vorm:loadLogFileList",
             Msg("loadLogFileList", "<m:jobId>J2</m:jobId><m:logType>JOB</m:logType>"), strict);
       },
       0, 0,
       [&] {
         EXPECT_EQ(list.jobId, "J2");
         EXPECT_EQ(list.logType, "JOB");
       }},
      {"loadLogFileList2 without filterParams",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&list2, soap_get_vorm__loadLogFileList2, "vorm:loadLogFileList2",
                              Msg("loadLogFileList2", ""), strict);
       },
       0, SOAP_OCCURS, [&] { EXPECT_TRUE(list2.filterParams.entries.empty()); }},
      {"loadLogFileList2 filter pairs in order",
       [&](OperationMessages& f, bool strict) {
         std::string pair =
             "<ad:localizeField>false</ad:localizeField><ad:localizeValue>false</ad:localizeValue>";
         return f.ReadRequest(&list2, soap_get_vorm__loadLogFileList2, "vorm:loadLogFileList2",
                              Msg("loadLogFileList2",
                                  "<m:filterParams><ad:entries><ad:field>logtype</ad:field>"
                                  "<ad:value>JOB</ad:value>" +
                                      pair +
                                      "</ad:entries><ad:entries><ad:field>jobid</ad:field>"
                                      "<ad:value>J3</ad:value>" +
                                      pair + "</ad:entries></m:filterParams>"),
                              strict);
       },
       0, 0,
       [&] {
         ASSERT_EQ(list2.filterParams.entries.size(), 2u);
         EXPECT_EQ(list2.filterParams.entries[0].field, "logtype");
         EXPECT_EQ(list2.filterParams.entries[1].value, "J3");
       }},
      {"getLogPage without browseInfo",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&page, soap_get_vorm__getLogPage, "vorm:getLogPage",
                              Msg("getLogPage", "<m:jobId>J</m:jobId><m:logName>l</m:logName>"),
                              strict);
       },
       0, SOAP_OCCURS, [&] { EXPECT_EQ(page.logName, "l"); }},
  };
  RunReadCases(*this, cases);
}

}  // namespace
}  // namespace vorm::operation_messages
