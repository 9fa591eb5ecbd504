// The channel's environment operations with logic of their own: the
// restorable machines from the recorded statuses, the safesets of machines
// on the registered vaults and their description, and the environment
// updater's once-a-minute upload.

#include "coordinator/channels/environment_operations.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coordinator/channels/environment_updater.h"
#include "coordinator/channels/safeset_info.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/channels/tests/environment_fakes.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/vault_profile.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/synch_set.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace environment_operations_test {

using environment_fakes::Sections;

struct Statuses : environment_fakes::Statuses {
  // A record named after the machine, its job "HV_" and the name.
  void Add(const std::string& computer, const std::string& vm, const std::string& name,
           const std::string& taskId, agent::JobState state, int day) {
    agent::VirtualMachineStatus status;
    status.friendlyName = name;
    status.taskName = name.empty() ? "" : "HV_" + name;
    status.taskId = taskId;
    status.state = state;
    status.lastBackupAttempt = patterns::testing::At(2026, 5, day, 12, 0, 0);
    Put(computer, vm, status);
  }
};

class Harness {
 public:
  Harness() {
    made_ = agent::coordinator::MakeSoapUIChannel(holder_.getAgent(), ZAD::ZadConnection,
                                                  DirectConsoleMode::SSL_LOCAL, log_, trace_);
    auto services = std::make_shared<agent::coordinator::EnvironmentOperationsServices>(
        agent::coordinator::EnvironmentOperationsServices{
            statuses_, config_,
            [this](const agent::VaultProfile& profile, const std::string& jobId,
                   const std::string& jobName) {
              asked_.push_back(profile.computerId + " " + jobId + " " + jobName);
              if (unreachable_.count(profile.computerId) != 0)
                throw VI18NError(116, msg::kFreeText, 3, VI18NError::Parameter("unreachable"));
              return safesets_[profile.computerId];
            },
            nullptr});
    agent::coordinator::BindEnvironmentOperations(*made_, services);
  }

  void Profiles(const std::vector<std::string>& computerIds) {
    std::list<agent::VaultProfile> profiles;
    for (const std::string& id : computerIds) {
      profiles.emplace_back();
      profiles.back().computerId = id;
    }
    patterns::InMemoryPropertySet section;
    agent::WriteVaultProfiles(profiles, section);
    config_.WriteSection("VaultProfiles", section);
  }

  agent::coordinator::SoapUIChannel& Channel() {
    return dynamic_cast<agent::coordinator::SoapUIChannel&>(*made_);
  }

  // The texts of the 8383 lines logged.
  std::vector<std::string> FreeTexts() {
    std::vector<std::string> texts;
    for (const auto& message : log_.Snapshot())
      if (message.GetNumber() == msg::kFreeText)
        texts.push_back(std::string(message.GetParameters().at(0).GetText()));
    return texts;
  }

  platform::testing::TempFolder folder_;
  agent::coordinator::NullLegacyAgent holder_{folder_.path()};
  patterns::testing::RecordingXLog log_;
  patterns::testing::RecordingTrace trace_;
  Sections config_;
  Statuses statuses_;
  std::map<std::string, std::vector<VSynchEntry>> safesets_;
  std::set<std::string> unreachable_;
  std::vector<std::string> asked_;
  std::shared_ptr<ZAD::VormSoapObjectWrapper> made_;
};

agentdata__PairList Filter(std::vector<std::pair<std::string, std::string>> pairs) {
  agentdata__PairList list;
  for (const auto& [field, value] : pairs) list.entries.emplace_back(field, value);
  return list;
}

TEST(RestorableMachinesTest, OneEntryPerMachineWithItsJobsAndNewestStatus) {
  Harness harness;
  vorm__getRestorableVirtualMachinesListResponse empty;
  empty.result.status = 5;
  harness.Channel().getRestorableVirtualMachinesList(Filter({}), empty);
  EXPECT_EQ(empty.result.status, 0);
  EXPECT_TRUE(empty.restorableVirtualMachines.empty());

  harness.statuses_.Add("COMPUTER-A", "vm-1", "web01", "11", agent::Completed, 3);
  harness.statuses_.Add("COMPUTER-B", "VM-1", "web01", "12", agent::Failed, 9);
  harness.statuses_.Add("COMPUTER-C", "vm-1", "web01", "13", agent::Cancelled, 5);
  harness.statuses_.Add("COMPUTER-A", "vm-2", "db01", "21", agent::Completed, 1);
  harness.statuses_.Add("COMPUTER-A", "vm-3", "", "31", agent::Completed, 1);

  struct Row {
    std::vector<std::pair<std::string, std::string>> filter;
    bool backupStatus;
  };
  for (const Row& row :
       {Row{{{"includeBackupStatus", "TRUE"}}, true}, Row{{{"includeGuestInfo", "true"}}, false},
        Row{{{"includeBackupStatus", "false"}}, false}}) {
    SCOPED_TRACE(row.filter.front().first + "=" + row.filter.front().second);
    vorm__getRestorableVirtualMachinesListResponse response;
    harness.Channel().getRestorableVirtualMachinesList(Filter(row.filter), response);
    EXPECT_EQ(response.result.status, 0);
    ASSERT_EQ(response.restorableVirtualMachines.size(), 2u);
    agentdata__RestorableVirtualMachine& web = response.restorableVirtualMachines[0];
    EXPECT_EQ(web.virtualMachineId, "vm-1");
    EXPECT_EQ(web.name, "web01");
    std::vector<std::string> jobs;
    for (const auto& info : web.jobsInfos)
      jobs.push_back(info.computerId + "/" + info.jobId + "/" + info.jobName);
    EXPECT_EQ(jobs, (std::vector<std::string>{"COMPUTER-A/11/HV_web01", "COMPUTER-B/12/HV_web01",
                                              "COMPUTER-C/13/HV_web01"}));
    web.backupStatus.set(nullptr);
    if (row.backupStatus) {
      EXPECT_EQ(web.backupStatus.jobId, "12");
      EXPECT_EQ(web.backupStatus.result, "FAILED");
    } else {
      EXPECT_EQ(web.backupStatus.dateTime, "0000-00-00T00:00:00.00+00:00");
    }
    EXPECT_EQ(response.restorableVirtualMachines[1].virtualMachineId, "vm-2");
  }
}

VSynchEntry Safeset(std::uint32_t number, std::uint32_t typeFlags, std::uint32_t kind,
                    const std::string& location = "") {
  VSynchEntry entry;
  entry.m_synchnum = number;
  entry.m_typeFlags = typeFlags;
  entry.m_entryFlags = kind;
  entry.m_backupTime = patterns::testing::At(2026, 5, 1, 22, 30, 0);
  entry.m_location = VFileName(location);
  entry.m_retention[1] = 2;
  entry.m_retention[2] = 10;
  entry.m_retention[3] = 3;
  entry.m_retention[4] = 20;
  entry.m_retention[5] = 30;
  entry.m_originalSize = 1000;
  entry.m_compressedSize = 400;
  entry.m_deltaSize = 50;
  return entry;
}

TEST(SafesetInfoTest, FlagsAndLocationKindGiveTypeStatusMediaAndExpiry) {
  struct Row {
    std::uint32_t typeFlags;
    std::uint32_t kind;
    std::string backupType, status, media, expiry;
    bool compressed, encrypted;
  };
  // Backed up 2026-05-01 22:30 UTC, shown at +02:00.
  const Row rows[] = {
      {0x11, 0x010004, "FULL", "ONLINE", "VAULT", "2026-05-12T00:30:00.00+02:00", false, false},
      {0x01 | 0x20, 0x020004, "FULL", "NEARLINE", "VAULT", "2026-05-22T00:30:00.00+02:00", true,
       false},
      {0x02 | 0x40, 0x040010, "INCREMENTAL", "OFFLINE", "VAULT", "2026-06-01T00:30:00.00+02:00",
       false, true},
      {0x04, 0x060004, "DIFFERENTIAL", "TEMPORARY_ONLINE", "VAULT", "2026-06-01T00:30:00.00+02:00",
       false, false},
      {0x04, 0x080004, "DIFFERENTIAL", "WORK_AREA", "VAULT", "2026-05-12T00:30:00.00+02:00", false,
       false},
      {0x08, 0x000202, "UNKNOWN", "LOCAL", "DISK", "2026-05-02T00:30:00.00+02:00", false, false},
      {0x10, 0x000402, "UNKNOWN", "LOCAL", "TAPE", "2026-05-02T00:30:00.00+02:00", false, false},
      {0x13, 0x000001, "UNKNOWN", "LOCAL", "SIMULATED", "2026-05-02T00:30:00.00+02:00", false,
       false},
      {0x01, 0x000802, "FULL", "LOCAL", "UNKNOWN", "2026-05-02T00:30:00.00+02:00", false, false},
      {0x01, 0x000008, "FULL", "UNKNOWN", "UNKNOWN", "2026-05-02T00:30:00.00+02:00", false, false},
      {0x01, 0x030004, "FULL", "UNKNOWN", "VAULT", "2026-05-02T00:30:00.00+02:00", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.typeFlags) + " " + std::to_string(row.kind));
    agentdata__SafesetInfo info;
    agent::coordinator::fillSafesetInfo(Safeset(7, row.typeFlags, row.kind), 120, info);
    EXPECT_EQ(info.safesetId, 7u);
    EXPECT_EQ(info.backupType, row.backupType);
    EXPECT_EQ(info.status, row.status);
    EXPECT_EQ(info.mediaType, row.media);
    EXPECT_EQ(info.backupTime, "2026-05-02T00:30:00.00+02:00");
    EXPECT_EQ(info.expiry, row.expiry);
    EXPECT_EQ(info.compressed, row.compressed);
    EXPECT_EQ(info.encrypted, row.encrypted);
    EXPECT_EQ(info.copiesOnline, 2u);
    EXPECT_EQ(info.daysOnline, 10u);
    EXPECT_EQ(info.copiesNearline, 3u);
    EXPECT_EQ(info.daysNearline, 20u);
    EXPECT_EQ(info.daysOffline, 30u);
    EXPECT_EQ(info.originalSize, 1000);
    EXPECT_EQ(info.compressedSize, 400);
    EXPECT_EQ(info.deltaSize, 50);
    EXPECT_TRUE(info.hasCatalog);
  }
}

TEST(SafesetInfoTest, LocationFollowsTheMedium) {
  struct Row {
    std::uint32_t kind;
    std::string name;
    std::string location, tapeLabel;
  };
  const Row rows[] = {
      {0x000202, "D:\\Backups\\set7", "D:\\Backups\\set7", ""},
      {0x000001, "D:\\Backups\\set7", "", ""},
      {0x000008, "D:\\Backups\\set7", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    agentdata__SafesetInfo info;
    agent::coordinator::fillSafesetInfo(Safeset(1, 1, row.kind, row.name), 0, info);
    EXPECT_EQ(info.location, row.location);
    EXPECT_EQ(info.tapeLabel, row.tapeLabel);
  }
}

TEST(VirtualMachineSafesetsTest, EachVaultOfTheMachineGivesOneEntryWithItsSafesets) {
  Harness harness;
  harness.Profiles({"COMPUTER-A", "COMPUTER-B", "COMPUTER-C"});
  harness.statuses_.Add("COMPUTER-A", "vm-1", "web01", "11", agent::Completed, 3);
  harness.statuses_.Add("COMPUTER-B", "vm-1", "web01", "12", agent::Completed, 3);
  harness.statuses_.Add("COMPUTER-C", "vm-1", "web01", "13", agent::Completed, 3);
  harness.safesets_["COMPUTER-A"] = {Safeset(1, 0x11, 0x010004), Safeset(2, 0x02, 0x010004)};
  harness.safesets_["COMPUTER-B"] = {};
  harness.unreachable_.insert("COMPUTER-C");

  std::vector<agentdata__Pair> pairs = {{"", "vm-1"},
                                        {"computer-a", "vm-1"},
                                        {"COMPUTER-X", "vm-1"},
                                        {"COMPUTER-X", "vm-2"},
                                        {"COMPUTER-B", "vm-9"}};
  vorm__loadVirtualMachineSafesetListResponse response;
  harness.Channel().loadVirtualMachineSafesetList(pairs, response);
  EXPECT_EQ(response.result.status, 0);
  // The empty id searched every vault: A has two safesets, B none, C is
  // unreachable; then A again for its own pair.
  ASSERT_EQ(response.entries.size(), 2u);
  for (const auto& entry : response.entries) {
    EXPECT_EQ(entry.vaultComputerId, "COMPUTER-A");
    EXPECT_EQ(entry.vmId, "vm-1");
    EXPECT_EQ(entry.vmName, "web01");
    ASSERT_EQ(entry.safesets.size(), 2u);
    EXPECT_EQ(entry.safesets[0].safesetId, 1u);
    EXPECT_EQ(entry.safesets[1].backupType, "INCREMENTAL");
  }
  EXPECT_EQ(harness.asked_,
            (std::vector<std::string>{"COMPUTER-A 11 HV_web01", "COMPUTER-B 12 HV_web01",
                                      "COMPUTER-C 13 HV_web01", "COMPUTER-A 11 HV_web01"}));
  // The unknown id once, however often it was asked for.
  const std::vector<std::string> texts = harness.FreeTexts();
  const std::string unknown =
      "The computer ID 'COMPUTER-X' is invalid; no existing vault registration has this ID.";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), unknown), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "unreachable"), 1);
}

TEST(EnvironmentUpdaterTest, ClientsWithinAMinuteCauseOneUpload) {
  struct Upload : agent::coordinator::SystemInfoUploadInterface {
    void uploadSystemInfo() override { ++count; }
    int count = 0;
  } upload;
  patterns::testing::FakeClock clock(patterns::testing::At(2026, 5, 1, 12, 0, 0));
  patterns::testing::RecordingTrace trace;
  agent::coordinator::EnvironmentUpdater updater(upload, clock, trace);
  struct Service : tavro::BrokerServiceInterface {
    std::shared_ptr<tavro::BrokerInterface> CreateLocalConnection() override { return nullptr; }
    void Start() override {}
    void Stop() override {}
    void Attach(const std::weak_ptr<tavro::BrokerServiceObserverInterface>&) override {}
    void Detach(const std::weak_ptr<tavro::BrokerServiceObserverInterface>&) override {}
    std::string GetClientSystemUUID(const std::string&) override { return ""; }
  } service;

  struct Step {
    int second;
    int uploads;
  };
  // Seconds after the start: a client at 0 uploads, at 59 not, at 60 again;
  // a clock set back counts as no time passed.
  const Step steps[] = {{0, 1}, {30, 1}, {59, 1}, {60, 2}, {100, 2}, {10, 2}, {119, 2}, {120, 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.second);
    clock.Set(patterns::testing::At(2026, 5, 1, 12, step.second / 60, step.second % 60));
    updater.OnClientConnected(service, "", "192.0.2.30:5000");
    EXPECT_EQ(upload.count, step.uploads);
  }
  EXPECT_TRUE(trace.Has("Sending environment information update to the management layer"));
}

}  // namespace environment_operations_test
