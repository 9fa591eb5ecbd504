#include "coordinator/core/hyperv_assignments.h"

#include <gtest/gtest.h>

#include "coordinator/core/testing/record_test_support.h"
#include "coordinator/core/testing/schedule_test_support.h"

namespace agent::coordinator {
namespace {

using testing::FromJson;
using testing::ToJson;

TEST(HyperVAssignmentsTest, BackupAssignmentListAndMap) {
  const auto set = FromJson(
      R"({"HypervBackupAssignments":[{"VirtualMachineId":"A","TaskId":"1","VirtualMachineSettings":{"x":1}},)"
      R"({"VirtualMachineId":"A","TaskId":"2"}]})");
  const auto list = readBackupAssignments(*set);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].virtualMachineSettings->Find("x"), nullptr);
  EXPECT_EQ(readBackupAssignmentMap(*set).at("A").taskId, "2");
  EXPECT_THROW(readBackupAssignments(*FromJson("{}")), VI18NError);
  patterns::InMemoryPropertySet out;
  writeBackupAssignments(list, out);
  EXPECT_EQ(readBackupAssignments(out).size(), 2u);
}

TEST(HyperVAssignmentsTest, RestoreAssignmentDefaultsAndRequiredKeys) {
  const std::string required =
      R"("VirtualMachineId":"V","VolumeForConfig":"C","VolumeForSnapshots":"S","VolumeForPaging":"P",)"
      R"("VolumeForDisks":"D","ComputerId":"K")";
  EXPECT_THROW(readRestoreAssignment(*FromJson("{" + required + "}")), VI18NError);
  const RestoreAssignment a = readRestoreAssignment(
      *FromJson("{" + required + R"(,"SafesetNumber":7,"ConnectVirtualNIC":true})"));
  EXPECT_EQ(a.createNewId, RestoreAssignment::kNotGiven);
  EXPECT_TRUE(a.connectVirtualNIC);
  patterns::InMemoryPropertySet out;
  writeRestoreAssignment(a, out);
  EXPECT_EQ(out.Find("CreateNewId"), nullptr);
  EXPECT_EQ(out.Find("ConnectVirtualNIC"), nullptr);
  EXPECT_EQ(out.Find("Enc_Password"), nullptr);
  EXPECT_EQ(
      ToJson(out),
      R"({"ComputerId":"K","HostName":"","JobId":"","JobName":"","SafesetNumber":7,"VirtualMachineId":"V",)"
      R"("VolumeForConfig":"C","VolumeForDisks":"D","VolumeForPaging":"P","VolumeForSnapshots":"S"})");
  RestoreAssignment b = readRestoreAssignment(*FromJson(
      "{" + required + R"(,"SafesetNumber":1,"CreateNewId":false,"ConnectVirtualNIC":false})"));
  EXPECT_EQ(b.createNewId, 0);
  patterns::InMemoryPropertySet outB;
  writeRestoreAssignment(b, outB);
  EXPECT_FALSE(patterns::ReadBool(outB, "CreateNewId"));
  EXPECT_FALSE(patterns::ReadBool(outB, "ConnectVirtualNIC"));
}

// An encryption password another machine key stored reads as empty and is
// written back as it was stored.
TEST(HyperVAssignmentsTest, RestoreAssignmentKeepsAnUndecipherablePassword) {
  const auto set =
      FromJson(R"({"VirtualMachineId":"V","VolumeForConfig":"C","VolumeForSnapshots":"S",)"
               R"("VolumeForPaging":"P","VolumeForDisks":"D","ComputerId":"K","SafesetNumber":1})");
  set->Set("Enc_Password", patterns::PropertyValue::KeptSecret({patterns::SecureString("blob")}));
  const RestoreAssignment a = readRestoreAssignment(*set);
  EXPECT_TRUE(a.encPassword.empty());
  patterns::InMemoryPropertySet out;
  writeRestoreAssignment(a, out);
  const patterns::PropertyValue* written = out.Find("Enc_Password");
  ASSERT_NE(written, nullptr);
  ASSERT_NE(written->Kept(), nullptr);
  EXPECT_EQ(*written->Kept(), std::vector<patterns::SecureString>{patterns::SecureString("blob")});
}

TEST(HyperVAssignmentsTest, StorageMap) {
  VirtualMachineStorageMap map;
  patterns::InMemoryPropertySet empty;
  map.write(empty);
  EXPECT_EQ(empty.Find("VirtualMachineStorageMap"), nullptr);
  map.add("p2", "l2", "B");
  map.add("p1", "l1", "A");
  map.add("p3", "l3", "B");
  patterns::InMemoryPropertySet out;
  map.write(out);
  std::vector<std::string> paths;
  auto list = patterns::ReadPropertySetList(out, "VirtualMachineStorageMap");
  while (list->MoveNext()) paths.push_back(patterns::ReadString(list->Current(), "Path"));
  EXPECT_EQ(paths, (std::vector<std::string>{"p1", "p2", "p3"}));
}

struct Machine {
  std::string name;
  std::string id;
};

TEST(HyperVAssignmentsTest, DuplicateIdsAreLeftOutAndNamedOnce) {
  agent::testing::Events events;
  agent::testing::RecordingXLog xlog(events);
  const std::vector<Machine> machines = {{"a", "X"}, {"b", "X"}, {"c", "X"}, {"d", "Y"}};
  const auto kept = withoutDuplicateIds(
      machines, [](const Machine& m) { return m.id; }, [](const Machine& m) { return m.name; },
      xlog);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "d");
  EXPECT_EQ(events.count("xlog 8383"), 3u);
}

class TwoJobs : public JobStatusProviderInterface {
 public:
  patterns::EnumeratorPtr<const JobLocator> EnumerateJobs() override {
    auto list = std::make_shared<std::vector<JobLocator>>(
        std::vector<JobLocator>{{"j1", "vm-a"}, {"j2", "VM-A"}, {"j3", "other"}});
    return std::make_unique<
        patterns::Enumerator<const JobLocator>::STLEnumerator<std::vector<JobLocator>>>(list);
  }
  VirtualMachineStatus GetStatus(const std::string& job, const std::string& vm) override {
    VirtualMachineStatus s(vm);
    s.taskName = job;
    s.lastBackupAttempt =
        isotime{0, 2024, 3, static_cast<std::uint8_t>(job == "j1" ? 1 : 3), 0, 0, 0, 0, 0, 0, 0};
    return s;
  }
  void SetState(const std::string&, const std::string&, JobState) override {}
  void SetStateAndSize(const std::string&, const std::string&, JobState, std::int64_t) override {}
  void SetNameAndWorker(const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
  void SetTask(const std::string&, const std::string&, const std::string&,
               const std::string&) override {}
};

TEST(HyperVAssignmentsTest, MostRecentStatusOverAllJobs) {
  TwoJobs provider;
  EXPECT_EQ(findMostRecentStatus(provider, "Vm-A").taskName, "j2");
  EXPECT_EQ(findMostRecentStatus(provider, "none").taskName, "");
}

}  // namespace
}  // namespace agent::coordinator
