#include "coordinator/workers/hyperv_virtual_machine_verifier.h"

#include <gtest/gtest.h>

#include "hyperv/testing/hyperv_test_support.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/manual_threadpool.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace {

constexpr const char* kMissing = "0D0E0F10-1112-4314-8516-171819202122";

struct Row {
  std::string platform;  // empty: no "BACKUP_PLATFORM"
  std::string assignments;
  std::vector<std::string> logged;  // "<number> <severity> <first> <second>"
  std::size_t handled;
};

class VerifierTest : public ::testing::Test, public hyperv::testing::Hv1Harness {
 protected:
  VerifierTest() {
    verifier_ = tavro::test::MakeOwned<HyperVVirtualMachineVerifier>([&](auto& lifetime) {
      return std::make_unique<HyperVVirtualMachineVerifier>(
          lifetime, pool_, verifierLog_, verifierStrategy_, [this](const std::string& address) {
            addresses_.push_back(address);
            // The harness owns the environment.
            return std::shared_ptr<hyperv::EnvironmentInterface>(&Env(), [](auto*) {});
          });
    });
    inventory_.attach(verifier_);
  }

  patterns::InMemoryPropertySet Plan(const std::string& platform, const std::string& assignments) {
    patterns::InMemoryPropertySet plan;
    if (!platform.empty()) patterns::WriteString(plan, "BACKUP_PLATFORM", platform);
    patterns::WriteString(plan, "HyperV.HostOrClusterAddress", "hv1");
    patterns::WriteString(plan, "HyperV.BackupAssignments", assignments);
    return plan;
  }

  void Save(const patterns::PropertyReaderInterface& plan) { inventory_.save("plan-7", plan); }

  std::vector<std::string> VerifierLog() {
    std::vector<std::string> lines;
    for (const auto& m : verifierLog_.Snapshot()) {
      std::string line = std::string(m.GetFacility()) + " " + std::to_string(m.GetNumber()) + " " +
                         std::to_string(m.GetSeverity());
      for (const auto& parameter : m.GetParameters())
        line += " [" + std::string(parameter.GetText()) + "]";
      lines.push_back(line);
    }
    return lines;
  }

  platform::testing::TempFolder folder_;
  patterns::win::FileStorage storage_{folder_.path()};
  patterns::NullPropertySetSerializationStrategy serialization_;
  patterns::JSONPropertySetSerializer serializer_{serialization_,
                                                  patterns::JSONPropertySetSerializer::kCompact};
  tavro::test::RecordingXLog inventoryLog_;
  BackupPlanInventory inventory_{storage_, serializer_, inventoryLog_};
  tavro::test::ManualThreadpool pool_;
  tavro::test::RecordingXLog verifierLog_;
  tavro::test::RecordingStrategy verifierStrategy_;
  std::vector<std::string> addresses_;
  std::shared_ptr<HyperVVirtualMachineVerifier> verifier_;
};

TEST_F(VerifierTest, EachMachineOfASavedHyperVPlanIsReportedInThePlansOrder) {
  const std::string present = hyperv::testing::kWeb01;
  const Row rows[] = {
      {"VMware", present, {}, 0},
      {"", present, {}, 1},
      {"hyper-v",
       present + "," + kMissing,
       {"OSTV 10328 1 [web01] [plan-7]", std::string("OSTV 10329 2 [") + kMissing + "] [plan-7]"},
       0},
      {"Hyper-V", "", {"OSTV 10329 2 [] [plan-7]"}, 0},
  };
  for (const Row& row : rows) {
    verifierLog_.messages.clear();
    verifierStrategy_.texts.clear();
    Save(Plan(row.platform, row.assignments));
    EXPECT_EQ(verifierStrategy_.texts.size(), row.handled) << row.platform;
    EXPECT_EQ(pool_.pending.size(), row.logged.empty() ? 0u : 1u) << row.platform;
    while (!pool_.pending.empty()) pool_.RunNext();
    EXPECT_EQ(VerifierLog(), row.logged) << row.platform;
  }
  EXPECT_EQ(addresses_, (std::vector<std::string>{"hv1", "hv1"}));
}

TEST_F(VerifierTest, ThePendingCheckSeesThePlanAsSaved) {
  patterns::InMemoryPropertySet plan = Plan("Hyper-V", hyperv::testing::kDb01);
  Save(plan);
  patterns::WriteString(plan, "HyperV.BackupAssignments", kMissing);
  patterns::WriteString(plan, "HyperV.HostOrClusterAddress", "elsewhere");
  ASSERT_EQ(pool_.pending.size(), 1u);
  pool_.RunNext();
  EXPECT_EQ(VerifierLog(), std::vector<std::string>{"OSTV 10328 1 [db01] [plan-7]"});
  EXPECT_EQ(addresses_, std::vector<std::string>{"hv1"});
}

TEST_F(VerifierTest, ACheckScheduledBeforeTheVerifierWentIsSkipped) {
  Save(Plan("Hyper-V", hyperv::testing::kDb01));
  verifier_.reset();
  ASSERT_EQ(pool_.pending.size(), 1u);
  pool_.RunNext();
  EXPECT_TRUE(verifierLog_.Snapshot().empty());
  EXPECT_TRUE(addresses_.empty());
}

}  // namespace
}  // namespace agent::coordinator
