// Schedule and scheduler operation messages through the real runtime.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/tests/operation_messages.h"

namespace vorm::operation_messages {
namespace {

using ScheduleMessages = OperationMessages;
using testkit::XmlDifference;

const std::string kScheduleResult = "<m:result><ad:status>0</ad:status></m:result>";

std::string JobInfo(const std::string& name) {
  return "<ad:name>" + name +
         "</ad:name><ad:description/><ad:type>Local System</ad:type><ad:jobId>" + name +
         "</ad:jobId><ad:nativeJob>true</ad:nativeJob>";
}

TEST_F(ScheduleMessages, ResponsesAlwaysWriteTheirSingleMembers) {
  vorm__saveScheduleConfigurationResponse saved;
  vorm__loadScheduleConfigurationResponse loaded;
  vorm__QuerySchedulerStateResponse state;
  vorm__FindMissedOrFailedJobsResponse found;
  vorm__ActivityEventsResponse events;
  vorm__SetSchedulerStateResponse set;
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  } cases[] = {
      {"saveScheduleConfiguration", Write(saved),
       Msg("saveScheduleConfigurationResponse", kScheduleResult + "<m:signature/>")},
      {"loadScheduleConfiguration without entries", Write(loaded),
       Msg("loadScheduleConfigurationResponse", kScheduleResult + "<m:signature/>")},
      {"QuerySchedulerState", Write(state),
       Msg("QuerySchedulerStateResponse", kScheduleResult + "<m:state/>")},
      {"FindMissedOrFailedJobs with no jobs", Write(found),
       Msg("FindMissedOrFailedJobsResponse", kScheduleResult)},
      {"ActivityEvents with no events", Write(events),
       Msg("ActivityEventsResponse", kScheduleResult)},
      {"SetSchedulerState", Write(set), Msg("SetSchedulerStateResponse", kScheduleResult)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlDifference(c.expected, c.written), "");
  }

  // Missed jobs are written before failed ones, whatever the handler did first.
  found.failedJobs.resize(1);
  found.missedJobs.resize(2);
  EXPECT_EQ(ChildNames(Write(found)), (std::vector<std::string>{M("result"), M("missedJobs"),
                                                                M("missedJobs"), M("failedJobs")}));
  loaded.entries.resize(2);
  EXPECT_EQ(ChildNames(Write(loaded)),
            (std::vector<std::string>{M("result"), M("entries"), M("entries"), M("signature")}));
}

TEST_F(ScheduleMessages, RequestsAndResponsesReadInEitherMode) {
  vorm__saveScheduleConfiguration save;
  vorm__QuerySchedulerState query;
  vorm__ActivityEvents activity;
  vorm__QuerySchedulerStateResponse state;
  vorm__FindMissedOrFailedJobsResponse found;
  vorm__loadScheduleConfigurationResponse loaded;
  auto readSave = [&](const std::string& body) {
    return [&, body](OperationMessages& f, bool strict) {
      return f.ReadRequest(&save, soap_get_vorm__saveScheduleConfiguration,
                           "vorm:saveScheduleConfiguration", Msg("saveScheduleConfiguration", body),
                           strict);
    };
  };
  std::vector<ReadCase> cases = {
      {"saveScheduleConfiguration without entries",
       readSave("<m:identifier>sched-1</m:identifier><m:signature>s~1</m:signature>"), 0,
       SOAP_OCCURS,
       [&] {
         EXPECT_EQ(save.identifier, "sched-1");
         EXPECT_EQ(save.signature, "s~1");
         EXPECT_TRUE(save.scheduleEntries.empty());
       }},
      {"saveScheduleConfiguration signature first, empty entries",
       readSave(
           "<m:signature>s~2</m:signature><m:scheduleEntries/><m:identifier>sched-2</m:identifier>"
           "<m:scheduleEntries/>"),
       // An empty entry lacks the members a strict reader requires.
       0, SOAP_OCCURS,
       [&] {
         EXPECT_EQ(save.identifier, "sched-2");
         EXPECT_EQ(save.signature, "s~2");
         EXPECT_EQ(save.scheduleEntries.size(), 2u);
       }},
      {"QuerySchedulerState with a child",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(&query, soap_get_vorm__QuerySchedulerState,
                              "vorm:QuerySchedulerState",
                              Msg("QuerySchedulerState", "<m:state>active</m:state>"), strict);
       },
       0, SOAP_TAG_MISMATCH, nullptr},
      {"ActivityEvents without instanceFilter",
       [&](OperationMessages& f, bool strict) {
         return f.ReadRequest(
             &activity, soap_get_vorm__ActivityEvents, "vorm:ActivityEvents",
             Msg("ActivityEvents", "<m:objectFilter>o</m:objectFilter><m:eventFilter/>"), strict);
       },
       0, SOAP_OCCURS,
       [&] {
         EXPECT_EQ(activity.objectFilter, "o");
         EXPECT_EQ(activity.eventFilter, "");
         EXPECT_EQ(activity.instanceFilter, "");
       }},
      {"QuerySchedulerStateResponse without state",
       [&](OperationMessages& f, bool strict) {
         state.soap_default(&f.ctx_);
         return f.ReadResponse(&state, Msg("QuerySchedulerStateResponse", kScheduleResult), strict);
       },
       0, SOAP_OCCURS, [&] { EXPECT_EQ(state.state, ""); }},
      {"loadScheduleConfigurationResponse without signature",
       [&](OperationMessages& f, bool strict) {
         loaded.soap_default(&f.ctx_);
         return f.ReadResponse(&loaded, Msg("loadScheduleConfigurationResponse", kScheduleResult),
                               strict);
       },
       0, SOAP_OCCURS, nullptr},
      {"FindMissedOrFailedJobsResponse failed, missed, failed",
       [&](OperationMessages& f, bool strict) {
         found.soap_default(&f.ctx_);
         return f.ReadResponse(
             &found,
             Msg("FindMissedOrFailedJobsResponse",
                 kScheduleResult + "<m:failedJobs>" + JobInfo("F1") +
                     "</m:failedJobs><m:missedJobs>" + JobInfo("M1") +
                     "</m:missedJobs><m:failedJobs>" + JobInfo("F2") + "</m:failedJobs>"),
             strict);
       },
       0, 0,
       [&] {
         ASSERT_EQ(found.missedJobs.size(), 1u);
         EXPECT_EQ(found.missedJobs[0].name, "M1");
         ASSERT_EQ(found.failedJobs.size(), 2u);
         EXPECT_EQ(found.failedJobs[0].name, "F1");
         EXPECT_EQ(found.failedJobs[1].name, "F2");
       }},
  };
  RunReadCases(*this, cases);
}

}  // namespace
}  // namespace vorm::operation_messages
