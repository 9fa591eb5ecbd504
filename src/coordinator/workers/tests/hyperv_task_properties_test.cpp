#include "coordinator/workers/hyperv_task_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/hyperv_assignments.h"
#include "csl/message_ids.h"
#include "hyperv/environment_interface.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "ovccl/string_utils.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/recorders.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator::tasks {
namespace task_properties_test {

patterns::PropertySetPtr restoreElement(const std::string& machine, const std::string& computer) {
  RestoreAssignment assignment;
  assignment.virtualMachineId = machine;
  assignment.computerId = computer;
  auto set = std::make_shared<patterns::InMemoryPropertySet>();
  writeRestoreAssignment(assignment, *set);
  return set;
}

void setRestores(patterns::PropertySetInterface& task,
                 const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<patterns::PropertySetPtr> elements;
  for (const auto& [machine, computer] : pairs)
    elements.push_back(restoreElement(machine, computer));
  patterns::WritePropertySetList(task, task_key::kRestoreAssignments, elements.data(),
                                 elements.size());
}

class RelatedPlansTest : public ::testing::Test {
 protected:
  void plan(const std::string& id, const std::string& machines, const std::string& computer) {
    patterns::InMemoryPropertySet p;
    patterns::WriteString(p, task_key::kBackupAssignments, machines);
    patterns::WriteString(p, task_key::kTaskComputerId, computer);
    plans_.save(id, p);
  }
  std::set<std::string> related(const std::vector<std::pair<std::string, std::string>>& restores) {
    patterns::InMemoryPropertySet task;
    setRestores(task, restores);
    std::vector<std::string> ids;
    collectRelatedBackupPlanIds(plans_, task, ids);
    const std::set<std::string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size()) << "a plan appended twice";
    return unique;
  }

  platform::testing::TempFolder temp_;
  patterns::win::FileStorage storage_{temp_.path()};
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer json_{plain_, patterns::JSONPropertySetSerializer::kIndented};
  patterns::testing::RecordingXLog xlog_;
  BackupPlanInventory plans_{storage_, json_, xlog_};
};

TEST_F(RelatedPlansTest, RestoresRelateThePlansHoldingTheirMachineOnTheirComputer) {
  plan("P1", "AAA,BBB", "C1");
  plan("P2", "DDD,aaa", "C2");
  plan("P3", "EEE", "C1");
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> restores;
    std::set<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"same pair", {{"BBB", "C1"}}, {"P1"}},
      {"machine and computer in another case", {{"bbb", "c1"}}, {"P1"}},
      {"a restore spanning two plans", {{"aaa", "C1"}, {"DDD", "C2"}}, {"P1", "P2"}},
      {"no plan shares a machine", {{"ZZZ", "C1"}}, {}},
      {"machine of P1 under a computer sorting before C1", {{"AAA", "C0"}}, {}},
      {"machine of P1 under a computer sorting after C1", {{"AAA", "C9"}}, {}},
      {"the same machine id on two computers", {{"AAA", "C1"}, {"AAA", "C2"}}, {"P1", "P2"}},
  };
  for (const Row& row : rows) EXPECT_EQ(related(row.restores), row.expected) << row.name;
}

// Only files whose names end as a plan's are plans: a save's temporary
// beside one, half written, is neither listed nor logged as unreadable.
TEST_F(RelatedPlansTest, TemporariesAndOtherNamesAreNoPlans) {
  plan("P1", "AAA", "C1");
  for (const char* name : {".P1.backup.cfg.2.4242.tmp", ".P2.backup.cfg.4242.tmp",
                           "P3.backup.cfg.bak", "P4.BACKUP.CFG~"}) {
    std::ofstream(temp_.path() + "/" + name) << "{ half";
  }
  std::ofstream(temp_.path() + "/P5.Backup.Cfg") << "{}";
  std::set<std::string> ids;
  for (auto e = plans_.enumerate(); e->MoveNext();)
    ids.insert(patterns::ReadString(e->Current(), task_key::kBackupPlanId));
  EXPECT_EQ(ids, (std::set<std::string>{"P1", "P5"}));
  EXPECT_TRUE(xlog_.Snapshot().empty());
}

TEST_F(RelatedPlansTest, TheResultFollowsTheInventoryOrder) {
  plan("P1", "AAA", "C1");
  plan("P2", "AAA", "C1");
  plan("P3", "AAA", "C1");
  std::vector<std::string> inventoryOrder;
  for (auto e = plans_.enumerate(); e->MoveNext();)
    inventoryOrder.push_back(patterns::ReadString(e->Current(), task_key::kBackupPlanId));
  patterns::InMemoryPropertySet task;
  setRestores(task, {{"AAA", "C1"}});
  std::vector<std::string> ids{"earlier"};
  collectRelatedBackupPlanIds(plans_, task, ids);
  inventoryOrder.insert(inventoryOrder.begin(), "earlier");
  EXPECT_EQ(ids, inventoryOrder);
}

TEST_F(RelatedPlansTest, ABackupTaskAppendsExactlyItsOwnPlan) {
  plan("P1", "AAA", "C1");
  patterns::InMemoryPropertySet task;
  patterns::WriteString(task, task_key::kBackupPlanId, "P9");
  patterns::WriteString(task, task_key::kBackupAssignments, "AAA");
  patterns::WriteString(task, task_key::kTaskComputerId, "C1");
  std::vector<std::string> ids;
  collectRelatedBackupPlanIds(plans_, task, ids);
  EXPECT_EQ(ids, std::vector<std::string>{"P9"});

  patterns::InMemoryPropertySet noPlan;
  EXPECT_THROW(collectRelatedBackupPlanIds(plans_, noPlan, ids), VI18NError);
}

class OnlineNames : public BrokerClientMonitorInterface {
 public:
  explicit OnlineNames(std::set<std::string> online) : online_(std::move(online)) {}
  bool isClientOnline(const std::string& clientId) override {
    for (const std::string& name : online_)
      if (ovccl::string::icompare(name, clientId) == 0) return true;
    return false;
  }
  patterns::EnumeratorPtr<std::string> getClientIds() override {
    return std::make_unique<patterns::Enumerator<std::string>::EmptyEnumerator>();
  }

 private:
  std::set<std::string> online_;
};

// A host list and nothing else.
class HostList : public hyperv::EnvironmentInterface {
 public:
  explicit HostList(std::vector<std::string> names) {
    for (std::string& name : names) {
      hosts_->emplace_back();
      hosts_->back().dnsHostName = std::move(name);
    }
  }
  patterns::EnumeratorPtr<hyperv::HostMachineInformation> getHosts(unsigned flags) override {
    EXPECT_TRUE(flags & hyperv::HOST_DNS_NAME);
    return std::make_unique<patterns::Enumerator<hyperv::HostMachineInformation>::STLEnumerator<
        std::vector<hyperv::HostMachineInformation>>>(hosts_);
  }
  std::string findVirtualMachine(const std::string&) override { return {}; }
  patterns::EnumeratorPtr<hyperv::VirtualMachineInformation> getVirtualMachines(
      unsigned, const std::vector<std::string>&) override {
    return std::make_unique<
        patterns::Enumerator<hyperv::VirtualMachineInformation>::EmptyEnumerator>();
  }
  hyperv::EnvironmentInformation getEnvironmentInformation() override { return {}; }
  std::int32_t getEnvironmentType() override { return 0; }
  patterns::EnumeratorPtr<hyperv::StorageVolume> getStorageVolumes(unsigned) override {
    return std::make_unique<patterns::Enumerator<hyperv::StorageVolume>::EmptyEnumerator>();
  }

 private:
  std::shared_ptr<std::vector<hyperv::HostMachineInformation>> hosts_ =
      std::make_shared<std::vector<hyperv::HostMachineInformation>>();
};

// "<facility> <number> <severity> <parameters...>", a nested message as
// "[<facility> <number>]".
std::vector<std::string> availabilityLines(patterns::testing::RecordingXLog& xlog) {
  std::vector<std::string> lines;
  for (const I18NMessage::Message& m : xlog.Snapshot()) {
    std::string line = m.GetFacility() + " " + std::to_string(m.GetNumber()) + " " +
                       std::to_string(m.GetSeverity());
    for (const I18NMessage::Parameter& p : m.GetParameters()) {
      if (p.GetMessage() != nullptr)
        line += " [" + p.GetMessage()->GetFacility() + " " +
                std::to_string(p.GetMessage()->GetNumber()) + "]";
      else
        line += " " + p.GetText();
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(HostAgentAvailabilityTest, OneLinePerHostInTheEnvironmentsOrder) {
  struct Row {
    std::vector<std::string> hosts;
    std::set<std::string> online;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{}, {"hv1"}, {"OSTV 9998 1"}},
      {{"hv2.example", "HV1.example"},
       {"hv1.EXAMPLE"},
       {"OSTV 9998 1", "OSTV 9781 1 hv2.example", "OSTV 9802 1 HV1.example [NONE 9999]"}},
  };
  for (const Row& row : rows) {
    HostList environment(row.hosts);
    OnlineNames monitor(row.online);
    patterns::testing::RecordingXLog xlog;
    logHostAgentAvailability(xlog, environment, monitor);
    EXPECT_EQ(availabilityLines(xlog), row.expected);
  }
}

TEST(HostAgentAvailabilityTest, ReadsTheHostOfARealStandaloneEnvironment) {
  hyperv::testing::Hv1Harness harness;
  std::string dnsName;
  for (auto hosts = harness.Env().getHosts(hyperv::HOST_DNS_NAME); hosts->MoveNext();)
    dnsName = hosts->Current().dnsHostName;
  ASSERT_FALSE(dnsName.empty());
  for (const bool online : {true, false}) {
    OnlineNames monitor(online ? std::set<std::string>{dnsName} : std::set<std::string>{});
    patterns::testing::RecordingXLog xlog;
    logHostAgentAvailability(xlog, harness.Env(), monitor);
    const std::vector<std::string> lines = availabilityLines(xlog);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              online ? "OSTV 9802 1 " + dnsName + " [NONE 9999]" : "OSTV 9781 1 " + dnsName);
  }
}

}  // namespace task_properties_test
}  // namespace agent::coordinator::tasks
