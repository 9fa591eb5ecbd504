#include "coordinator/core/virtual_machine_status.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"

namespace agent {
namespace {

using patterns::InMemoryPropertySet;

TEST(VirtualMachineStatusTest, Defaults) {
  VirtualMachineStatus status("vm-key");
  EXPECT_EQ(status.key, "vm-key");
  EXPECT_EQ(status.state, NotRun);
  EXPECT_EQ(status.size, 0);
  EXPECT_EQ(status.lastBackupTime.year, 1);
  EXPECT_EQ(status.lastBackupTime.month, 1);
  EXPECT_EQ(status.lastBackupTime.day, 1);
  EXPECT_EQ(status.lastBackupTime.zone, 0);
  EXPECT_EQ(VirtualMachineStatus().key, "");
  // Every key absent: the defaults.
  InMemoryPropertySet empty;
  VirtualMachineStatus read("k", empty);
  EXPECT_EQ(read.lastBackupAttempt.year, 1);
  EXPECT_EQ(read.friendlyName, "");
}

TEST(VirtualMachineStatusTest, StateTexts) {
  struct Case {
    const char* text;
    JobState state;
  } cases[] = {{"completed", Completed}, {"INPROGRESS", InProgress},
               {"Failed", Failed},       {"cancelled", Cancelled},
               {"Deferred", Deferred},   {"NotRun", NotRun},
               {"Done", NotRun},         {"", NotRun}};
  for (const auto& c : cases) {
    InMemoryPropertySet set;
    patterns::WriteString(set, "State", c.text);
    EXPECT_EQ(VirtualMachineStatus("k", set).state, c.state) << c.text;
  }
  EXPECT_EQ(jobStateToString(Cancelled), "Cancelled");
  EXPECT_EQ(jobStateToString(9), "NotRun");
  EXPECT_EQ(jobStateToString(-1), "NotRun");
}

TEST(VirtualMachineStatusTest, OlderNameKeyIsReadAndWrittenAsFriendlyName) {
  InMemoryPropertySet set;
  patterns::WriteString(set, "VirtualMachineName", "old name");
  VirtualMachineStatus status("k", set);
  EXPECT_EQ(status.friendlyName, "old name");
  InMemoryPropertySet out;
  status.writeTo(out);
  EXPECT_EQ(patterns::ReadString(out, "FriendlyName"), "old name");
  EXPECT_EQ(out.Find("VirtualMachineName"), nullptr);
  // The newer key wins when both are there.
  patterns::WriteString(set, "FriendlyName", "new name");
  EXPECT_EQ(VirtualMachineStatus("k", set).friendlyName, "new name");
}

TEST(VirtualMachineStatusTest, TimesAndSizes) {
  InMemoryPropertySet set;
  patterns::WriteString(set, "LastBackupTime", "00-000-0000 00:00:00 +0000");
  patterns::WriteString(set, "LastBackupAttempt", "14-DEC-2026 06:30:15.25 +0130");
  patterns::WriteString(set, "Size", "-42");
  patterns::WriteString(set, "TaskId", "t1");
  patterns::WriteString(set, "TaskName", "job");
  patterns::WriteString(set, "LastWorker", "w");
  VirtualMachineStatus status("k", set);
  EXPECT_TRUE(isNullDateTime(status.lastBackupTime));
  EXPECT_EQ(status.lastBackupAttempt.year, 2026);
  EXPECT_EQ(status.lastBackupAttempt.minute, 30);
  EXPECT_EQ(status.size, -42);

  InMemoryPropertySet out;
  status.writeTo(out);
  EXPECT_EQ(patterns::ReadString(out, "LastBackupTime"), "00-000-0000 00:00:00 +0000");
  EXPECT_EQ(patterns::ReadString(out, "Size"), "-42");
  EXPECT_EQ(patterns::ReadString(out, "State"), "NotRun");
  VirtualMachineStatus again("k", out);
  EXPECT_EQ(VDateTime::Compare(&again.lastBackupAttempt, &status.lastBackupAttempt), 0);
  EXPECT_EQ(again.taskId, "t1");
  EXPECT_EQ(again.taskName, "job");
  EXPECT_EQ(again.lastWorker, "w");
  EXPECT_EQ(again.size, -42);

  patterns::WriteString(set, "LastBackupTime", "not a date");
  EXPECT_EQ(VirtualMachineStatus("k", set).lastBackupTime.year, 1);
  patterns::WriteString(set, "Size", "+7");
  EXPECT_EQ(VirtualMachineStatus("k", set).size, 7);
  for (const char* bad : {"12x", "", "-"}) {
    patterns::WriteString(set, "Size", bad);
    EXPECT_THROW(VirtualMachineStatus("k", set), boost::bad_lexical_cast) << bad;
  }
}

TEST(VirtualMachineStatusTest, AValueOfAnotherKindIsATypeError) {
  InMemoryPropertySet set;
  patterns::WriteInteger(set, "TaskId", 5);
  EXPECT_ANY_THROW(VirtualMachineStatus("k", set));
}

}  // namespace
}  // namespace agent
