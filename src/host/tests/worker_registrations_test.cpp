#include "host/worker_registrations.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "coordinator/core/protected_hosts.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "host/registrations.h"
#include "host/schedule_registrations.h"
#include "host/tests/run_folder.h"
#include "hyperv/environment_interface.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/memory_stream.h"
#include "patterns/property_set.h"
#include "patterns/secure_string.h"
#include "platform/testing/wbem_test_support.h"
#include "platform/wbem_stand_in.h"
#include "soapStub.h"

namespace {

using agent::testing::InRunFolder;
using agent::testing::RunFolder;
using patterns::Fixture;
using patterns::InjectionContainer;
namespace key = agent::key;
namespace coordinator = agent::coordinator;

void WriteSection(InjectionContainer& container, const std::string& name,
                  const patterns::PropertyReaderInterface& section) {
  container.Resolve<patterns::ConfigurationInterface, key::kWatchedConfiguration>()->WriteSection(
      name, section);
}

std::int32_t BrokerPort() {
  static const std::int32_t port = agent::testing::FreeLoopbackPort();
  return port;
}

// The "Network" section: the test's broker port and the given keys. Each
// run folder's test writes its configuration through the one container it
// then tests (a container just destroyed may still hold the service's log
// open for a moment).
void WriteNetwork(InjectionContainer& container,
                  const std::vector<std::pair<const char*, std::int32_t>>& keys = {}) {
  patterns::InMemoryPropertySet network;
  patterns::WriteInteger(network, "Port", BrokerPort());
  for (const auto& [name, value] : keys) patterns::WriteInteger(network, name, value);
  WriteSection(container, "Network", network);
}

// Runs the calling test again inside a fresh run folder, where the
// configuration starts empty; true in that copy, which does the test.
bool InOwnRunFolder() {
  if (InRunFolder()) return true;
  RunFolder run;
  EXPECT_EQ(run.RunCurrentTest(), 0) << "the test failed in its run folder";
  return false;
}

// "<facility> <number> <first parameter>" of the VI18NError the call raises.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const VI18NError& error) {
    const I18NMessage::Message* message = error.GetMessage();
    if (message == nullptr) return "VI18NError without a message";
    const auto& parameters = message->GetParameters();
    return std::string(message->GetFacility()) + " " + std::to_string(message->GetNumber()) + " " +
           (parameters.empty() ? std::string() : std::string(parameters.front().GetText()));
  } catch (const std::exception& error) {
    return std::string("other error: ") + error.what();
  }
  return "no error";
}

std::string FreeText(const std::string& text) {
  return std::string("OSTV ") + std::to_string(msg::kFreeText) + " " + text;
}

// A delay that no test waits out: what the protected configuration saves
// stays pending until it is written on request.
void DelayProtectedSaves(InjectionContainer& container) {
  patterns::InMemoryPropertySet advanced;
  patterns::WriteInteger(advanced, "ProtectedConfigurationUpdateDelayInMilliseconds", 3600000);
  WriteSection(container, "Advanced", advanced);
}

std::filesystem::path ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Saves a plan without its platform through the shared inventory's inner
// one (no vault involved), so that each of its observers leaves a line in
// the service's log as it is told: the event logger "saving" and "saved",
// the verifier a warning about the missing platform.
void SavePlanWithoutPlatform(InjectionContainer& container, const std::string& id) {
  patterns::InjectionContext frame(container);
  auto plans =
      container
          .GetSingleInstance<Fixture<coordinator::BackupPlanInventoryInterface, key::kOrdinary>>();
  patterns::InMemoryPropertySet plan;
  patterns::WriteString(plan, "NAME", id);
  plans->inner.Get().save(id, plan);
}

// Those lines of the service's log, in the order written.
std::vector<std::string> PlanObserverLines() {
  const std::regex entry(R"re(^<M ID="(\d+)".*?<P T="0">([^<]*)</P>)re");
  std::ifstream log(ProgramFolder() / "Data/Logs/Service-Ostravel.XLOG");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const int id = std::stoi(m[1]);
    if (id == msg::kBackupPlanSaving) lines.push_back("saving " + m[2].str());
    if (id == msg::kBackupPlanSaved) lines.push_back("saved " + m[2].str());
    if (id == msg::kFreeText && m[2].str().find("BACKUP_PLATFORM") != std::string::npos)
      lines.push_back("verifier");
  }
  return lines;
}

// The one object a registration and each of its further types hand out.
template <typename View, typename Concrete>
bool SameObject(const std::shared_ptr<View>& view, const std::shared_ptr<Concrete>& concrete) {
  return view && concrete && view.get() == static_cast<View*>(concrete.get());
}

TEST(WorkerRegistrations, EmptyConfigurationBuildsEverySingleInstance) {
  if (!InOwnRunFolder()) return;
  InjectionContainer container;
  WriteNetwork(container);
  DelayProtectedSaves(container);

  // The long-lived components of the workers' side and what they need.
  auto worker = container.Resolve<coordinator::DelegatingWorker>();
  auto processes = container.Resolve<coordinator::ProcessManager>();
  auto workerService = container.Resolve<coordinator::WorkerServiceInterface>();
  auto hostInformation = container.Resolve<coordinator::HostInformationServiceInterface>();
  auto monitor = container.Resolve<coordinator::BrokerClientMonitor>();
  auto fileTransfer = container.Resolve<coordinator::FileTransferService>();
  auto logCollector = container.Resolve<coordinator::LogCollector>();
  auto machines = container.Resolve<coordinator::VirtualMachineManager>();
  auto verifier = container.Resolve<coordinator::HyperVVirtualMachineVerifier>();
  auto queue = container.Resolve<agent::OperationSchedulerInterface, key::kOperationQueue>();
  auto protectedConfiguration = container.Resolve<coordinator::ProtectedConfiguration>();
  auto plans = container.Resolve<coordinator::BackupPlanInventoryInterface>();
  auto retention = container.Resolve<coordinator::RetentionBuilderInterface>();
  auto converter = container.Resolve<coordinator::OperationConverterInterface>();
  auto recovery = container.Resolve<patterns::ComponentInterface, key::kRecoveryManager>();
  auto notifier = container.Resolve<coordinator::ConsoleNotifierInterface>();
  for (const bool built :
       {!!worker, !!processes, !!workerService, !!hostInformation, !!monitor, !!fileTransfer,
        !!logCollector, !!machines, !!verifier, !!queue, !!protectedConfiguration, !!plans,
        !!retention, !!converter, !!recovery, !!notifier}) {
    EXPECT_TRUE(built);
  }

  // Single instances: a second resolution gives the same object, and so
  // does each further type a registration answers for.
  EXPECT_EQ(container.Resolve<coordinator::DelegatingWorker>(), worker);
  EXPECT_EQ((container.Resolve<agent::OperationSchedulerInterface, key::kOperationQueue>()), queue);
  EXPECT_TRUE(SameObject(container.Resolve<agent::OperationFactoryInterface>(), worker));
  EXPECT_TRUE(SameObject(container.Resolve<coordinator::OperationManagerInterface>(), worker));
  EXPECT_TRUE(SameObject(container.Resolve<coordinator::ProcessManagerInterface>(), processes));
  EXPECT_TRUE(SameObject(container.Resolve<coordinator::BrokerClientMonitorInterface>(), monitor));
  EXPECT_TRUE(SameObject(container.Resolve<agent::WorkerInventoryInterface>(), monitor));
  EXPECT_TRUE(
      SameObject(container.Resolve<coordinator::VirtualMachineManagerInterface>(), machines));
  EXPECT_TRUE(SameObject(container.Resolve<coordinator::ProtectedConfigurationInterface>(),
                         protectedConfiguration));
  EXPECT_TRUE(
      SameObject(container.Resolve<agent::JobStatusProviderInterface>(), protectedConfiguration));

  // The status store inside the protected configuration answers for it.
  protectedConfiguration->SetNameAndWorker("COMPUTER", "VM1", "web01", "hv1");
  EXPECT_EQ(container.Resolve<agent::JobStatusProviderInterface>()
                ->GetStatus("COMPUTER", "VM1")
                .friendlyName,
            "web01");

  // The plan inventory was resolved before the coordinator: its observers
  // are in place already, and the coordinator adds none.
  SavePlanWithoutPlatform(container, "P1");
  auto coordinatorComponent = container.Resolve<coordinator::Coordinator>();
  ASSERT_TRUE(coordinatorComponent);
  SavePlanWithoutPlatform(container, "P2");
  EXPECT_EQ(PlanObserverLines(), (std::vector<std::string>{"saving P1", "saved P1", "verifier",
                                                           "saving P2", "saved P2", "verifier"}));

  // The coordinator has started the message pump, once (a second start
  // would have failed its resolution).
  EXPECT_THROW(container.Resolve<tavro::ZMQMessagePumpInterface>()->Start(), std::logic_error);

  // Nothing has been stored yet, so no upload channel was built; the first
  // store resolves one and keeps it.
  patterns::InjectionContext frame(container);
  auto protectedFixture =
      container.GetSingleInstance<Fixture<coordinator::ProtectedConfiguration, key::kOrdinary>>();
  auto& proxy = protectedFixture->protectedStorage;
  EXPECT_EQ(proxy.target, nullptr);
  const std::string data = "{}";
  std::shared_ptr<coordinator::ProtectedStorageInterface> first;
  for (int store = 0; store < 2; ++store) {
    patterns::ArrayStream<char> in(data.data(), data.size());
    proxy.store("", in);
    if (store == 0) first = proxy.target;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(proxy.target, first);

  // Each rollback provider has a plain plan inventory of its own.
  const std::vector<agentdata__ScheduleEntry> noEntries;
  auto rollbackA =
      container.Build<Fixture<coordinator::BackupPlanRollbackProvider, key::kOrdinary>>(
          std::string("P1"), noEntries);
  auto rollbackB =
      container.Build<Fixture<coordinator::BackupPlanRollbackProvider, key::kOrdinary>>(
          std::string("P1"), noEntries);
  EXPECT_NE(&rollbackA->plans.Get(), &rollbackB->plans.Get());
  EXPECT_NE(&rollbackA->plans.Get(), plans.get());
}

// What jq prints for a filter over a file.
std::string Jq(const std::string& filter, const std::filesystem::path& file) {
  const std::string command = "jq -r '" + filter + "' '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "jq did not start";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// A change still waiting out the update delay reaches "ProtectedSettings.cfg"
// when the container goes.
TEST(WorkerRegistrations, PendingProtectedChangeIsWrittenWhenTheContainerGoes) {
  if (!InOwnRunFolder()) return;
  {
    InjectionContainer container;
    DelayProtectedSaves(container);
    container.Resolve<coordinator::ProtectedConfiguration>()->SetTask("COMPUTER", "VM1", "T1",
                                                                      "HV_VM1");
  }
  EXPECT_EQ(
      Jq(".JobStatus.COMPUTER.VM1.tid, .Advanced.ProtectedConfigurationUpdateDelayInMilliseconds",
         ProgramFolder() / "Data/Configuration/ProtectedSettings.cfg"),
      "T1\n3600000\n");
}

// A provider from the registered factory puts back the plan and the
// schedules it refers to, and drops the schedule the failed change added.
TEST(WorkerRegistrations, RollbackProviderRestoresPlanAndSchedules) {
  if (!InOwnRunFolder()) return;
  InjectionContainer container;
  auto plans =
      patterns::FactoryMethod<coordinator::BackupPlanInventoryInterface, key::kPlainPlanInventory>(
          container)();
  auto schedules = container.Resolve<agent::ScheduleInventoryInterface>();
  patterns::FactoryMethod<coordinator::BackupTask, key::kOrdinary> tasks(container);
  const auto savePlan = [&](const std::string& name) {
    patterns::InMemoryPropertySet plan;
    patterns::WriteString(plan, "NAME", name);
    const std::string ids[] = {"S1", "S2"};
    plan.Set("SCHEDULES", patterns::PropertyValue(ids, std::size(ids)));
    plans->save("P1", plan);
  };
  const auto saveSchedule = [&](const std::string& id, const std::string& when) {
    agent::TaskSchedule schedule;
    schedule.enabled = true;
    schedule.entries.push_back(agent::ScheduleSpecification::fromText(when));
    schedule.task = tasks();
    schedules->save(id, schedule);
  };
  const auto scheduleText = [&](const std::string& id) {
    auto schedule = schedules->get(id);
    return schedule ? schedule->entries.at(0).text() : std::string("none");
  };
  const auto text = [](const std::string& when) {
    return agent::ScheduleSpecification::fromText(when).text();
  };
  savePlan("before");
  saveSchedule("S1", "0/1/*/*/*");
  saveSchedule("S2", "0/2/*/*/*");

  std::vector<agentdata__ScheduleEntry> added(1);
  added[0].identifier = "S3";
  auto provider = patterns::FactoryMethod<coordinator::BackupPlanRollbackProvider, key::kOrdinary>(
      container)(std::string("P1"), added);
  savePlan("after");
  saveSchedule("S1", "0/3/*/*/*");
  saveSchedule("S2", "0/4/*/*/*");
  saveSchedule("S3", "0/5/*/*/*");
  provider->rollback();

  EXPECT_EQ(patterns::ReadString(*plans->get("P1"), "NAME"), "before");
  EXPECT_EQ(scheduleText("S1"), text("0/1/*/*/*"));
  EXPECT_EQ(scheduleText("S2"), text("0/2/*/*/*"));
  EXPECT_EQ(scheduleText("S3"), "none");
}

// The message texts come from "Languages" beside the program, wherever the
// library looked before (the working folder has no catalogue here).
TEST(WorkerRegistrations, TranslatorLoadsTheCataloguesBesideTheProgram) {
  if (!InOwnRunFolder()) return;
  std::filesystem::copy(std::string(OSTRAVEL_BIN_DIR) + "/Languages", ProgramFolder() / "Languages",
                        std::filesystem::copy_options::recursive);
  InjectionContainer container;
  auto translator = container.Resolve<I18NTranslation::I18NStringTranslator>();
  EXPECT_EQ(translator.get(), &I18NTranslation::defaultStringTranslator());
  EXPECT_EQ(translator->TranslateNumber(msg::kBackupPlanSaved), "The backup plan {0} was saved.");
}

TEST(WorkerRegistrations, NetworkSectionSetsHeartbeatAndOfflineTimeOut) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::int32_t>> network;
    std::int64_t heartbeatMs;
    std::int32_t offlineMinutes;
  };
  const Case cases[] = {
      {"no such keys", {}, 5000, 30},
      {"both keys",
       {{"HeartbeatMonitorIntervalInSeconds", 7}, {"OfflineOperationTimeoutInMinutes", 12}},
       7000,
       12},
      {"unusable values",
       {{"HeartbeatMonitorIntervalInSeconds", 0}, {"OfflineOperationTimeoutInMinutes", -3}},
       5000,
       30},
  };
  // Each case in a run folder of its own, told by its number.
  if (!InRunFolder()) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].what);
      RunFolder run;
      EXPECT_EQ(run.RunCurrentTest("OSTRAVEL_TEST_CASE=" + std::to_string(i)), 0);
    }
    return;
  }
  {
    const Case& c = cases[std::stoul(std::getenv("OSTRAVEL_TEST_CASE"))];
    SCOPED_TRACE(c.what);
    InjectionContainer container;
    // Besides the port (which tests need), the section is as the case says.
    WriteNetwork(container, c.network);
    patterns::InjectionContext frame(container);
    auto monitor =
        container.GetSingleInstance<Fixture<coordinator::BrokerClientMonitor, key::kOrdinary>>();
    auto service =
        container.GetSingleInstance<Fixture<coordinator::WorkerServiceInterface, key::kOrdinary>>();
    EXPECT_EQ(monitor->heartbeatPeriodMs, c.heartbeatMs);
    EXPECT_EQ(service->offlineTimeoutMinutes, c.offlineMinutes);
  }
}

namespace worker_registrations_test {

// A connection that is never used to reach a vault.
class InertVault : public agent::VaultInterface {
 public:
  std::vector<agent::AlternatrIvavu> getAlternatrIvavus() override { return {}; }
  std::vector<agent::VaultJob> listJobs(const std::string&) override { return {}; }
  std::string getVaultId() override { return {}; }
  std::string registerJob(const std::string&, const std::string&) override { return {}; }
  std::vector<agent::ComputerRegistration> getComputers() override { return {}; }
  std::string registerComputer(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&) override {
    return {};
  }
  std::vector<VSynchEntry> getSafesets(const std::string&, const std::string&) override {
    return {};
  }
  bool validateJob(const std::string&, const std::string&) override { return false; }
};

}  // namespace worker_registrations_test

TEST(WorkerRegistrations, VaultProfileIsFoundByComputerIdInAnyCase) {
  if (!InOwnRunFolder()) return;
  InjectionContainer container;
  agent::VaultProfile profile;
  profile.computerId = "A1B2C3D4-0000-4000-8000-00000000CAFE";
  profile.vaultId = "vault-1";
  patterns::InMemoryPropertySet section;
  agent::WriteVaultProfiles({profile}, section);
  WriteSection(container, "VaultProfiles", section);
  auto configuration =
      container.Resolve<patterns::ConfigurationInterface, key::kWatchedConfiguration>();
  EXPECT_EQ(
      agent::FindRegisteredVaultProfile(*configuration, "a1b2c3d4-0000-4000-8000-00000000cafe")
          .vaultId,
      "vault-1");
  // A known computer gets the cached connection of its profile, in any
  // letter case; an unknown one is refused before any connection is made.
  std::vector<std::string> made;
  agent::ReplaceVaultConnections([&made](const agent::VaultProfile& wanted) {
    made.push_back(wanted.computerId);
    return std::make_shared<worker_registrations_test::InertVault>();
  });
  patterns::FactoryMethod<agent::VaultInterface, key::kOrdinary> vaults(container);
  auto vault = vaults(std::string("A1B2C3D4-0000-4000-8000-00000000CAFE"));
  auto again = vaults(std::string("a1b2c3d4-0000-4000-8000-00000000cafe"));
  EXPECT_EQ(vault.get(), again.get());
  EXPECT_EQ(made, std::vector<std::string>{profile.computerId});
  EXPECT_EQ(
      ErrorOf([&] { vaults(std::string("B1B2C3D4-0000-4000-8000-00000000CAFE")); }),
      FreeText(
          "There is no registered vault profile with ID 'B1B2C3D4-0000-4000-8000-00000000CAFE'."));
  EXPECT_EQ(made.size(), 1u);
  agent::ReplaceVaultConnections(nullptr);
}

TEST(WorkerRegistrations, EnvironmentsOfProtectedHostsAndAddresses) {
  if (!InOwnRunFolder()) return;
  // The WMI stand-in reads "WMI" beside the program: a copy of the fixtures.
  namespace fs = std::filesystem;
  const fs::path wmi = fs::read_symlink("/proc/self/exe").parent_path() / "WMI";
  fs::copy(std::string(OSTRAVEL_SOURCE_DIR) + "/tests/fixtures/wmi", wmi,
           fs::copy_options::recursive);
  // The stand-in the program builds over that copy goes at the end.
  platform::testing::ScopedWbemStandIn installed(nullptr);
  InjectionContainer container;
  coordinator::ProtectedHosts hosts;
  hosts.host("HV1") = {"hv1", "hv1\\admin",
                       patterns::SecureString(std::string_view("fixture-password"))};
  patterns::InMemoryPropertySet section;
  coordinator::writeProtectedHosts(hosts, section);
  WriteSection(container, "ProtectedHosts", section);
  patterns::FactoryMethod<hyperv::EnvironmentInterface, key::kOrdinary> environments(container);
  std::shared_ptr<patterns::XLogWriterInterface> writer =
      container.Resolve<patterns::XLogWriterInterface, key::kMainXLogWriter>();

  for (const char* name : {"HV1", "hv1", "hV1"}) {
    SCOPED_TRACE(name);
    auto environment = environments(writer, std::string(name));
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->getEnvironmentType(), hyperv::ENVIRONMENT_STANDALONE);
  }
  EXPECT_EQ(ErrorOf([&] { environments(writer, std::string("hv2")); }),
            FreeText("The requested protected host 'hv2' does not exist."));

  // The same host once it has no Hyper-V, by its name and by its address.
  fs::remove_all(wmi / "hv1" / "root" / "virtualization");
  platform::InstallWbemStandIn(nullptr);
  EXPECT_EQ(ErrorOf([&] { environments(writer, std::string("HV1")); }),
            FreeText("The address 'hv1' does not appear to point to a Hyper-V environment."));
  EXPECT_EQ(ErrorOf([&] {
              environments(writer, std::string("hv1"), std::string("hv1\\admin"),
                           patterns::SecureString(std::string_view("fixture-password")));
            }),
            FreeText("The address 'hv1' does not appear to point to a Hyper-V environment."));
}

// A task of no machines: building the operations needs no environment.
std::shared_ptr<patterns::XLogWriterInterface> MainWriter(InjectionContainer& container) {
  return container.Resolve<patterns::XLogWriterInterface, key::kMainXLogWriter>();
}

TEST(WorkerRegistrations, AdvancedSectionLimitsTheRetriesOfAPlanBackup) {
  if (!InOwnRunFolder()) return;
  struct Case {
    const char* what;
    std::optional<std::int32_t> maximumBackupRetries;  // none: no "Advanced" section
    std::int32_t retries;
  };
  const Case cases[] = {
      {"no Advanced section", std::nullopt, 2},
      {"no retries", 0, 0},
      {"negative", -1, 2},
      {"five", 5, 5},
  };
  // Each plan backup reads the section when it is made. The case without
  // the section comes first, while the folder is new.
  InjectionContainer container;
  WriteNetwork(container);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.maximumBackupRetries) {
      patterns::InMemoryPropertySet advanced;
      patterns::WriteInteger(advanced, "MaximumBackupRetries", *c.maximumBackupRetries);
      WriteSection(container, "Advanced", advanced);
    }
    patterns::InjectionContext frame(container);
    patterns::InMemoryPropertySet task;
    auto backup = container.Build<Fixture<agent::OperationInterface, key::kPlanBackupOperation>>(
        std::string("BACKUP {1}"), task, MainWriter(container));
    EXPECT_EQ(backup->retries, c.retries);
    EXPECT_EQ(backup->Instance().getId(), "BACKUP {1}");
  }
}

// The open descriptors of this process that name a job's summary log, and
// how many descriptors are open in all.
struct OpenDescriptors {
  std::size_t all = 0;
  std::vector<std::string> summaries;
};
OpenDescriptors Descriptors() {
  OpenDescriptors open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++open.all;
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.find("-Summary.XLOG") != std::string::npos) open.summaries.push_back(target);
  }
  return open;
}

// Every job shows as a process as it starts; once the worker lets go of a
// finished job, the process manager must let go of it too, or the job's
// summary log stays open until the next clean-up.
TEST(WorkerRegistrations, ReleasedJobsLeaveNoSummaryLogOpen) {
  if (!InOwnRunFolder()) return;
  InjectionContainer container;
  WriteNetwork(container);
  auto worker = container.Resolve<coordinator::DelegatingWorker>();
  auto processes = container.Resolve<coordinator::ProcessManager>();
  patterns::InMemoryPropertySet task;
  patterns::WriteString(task, "BACKUP_PLAN_ID", "plan-1");
  // A first job opens what every job shares (the log folder, the writers'
  // factories), so the count is taken after it.
  std::optional<std::size_t> before;
  for (int job = 0; job < 6; ++job) {
    SCOPED_TRACE(job);
    const std::string id = worker->createBackupOperation(task)->getId();
    processes->GetProcessId(id, "plan-1");
    EXPECT_EQ(Descriptors().summaries.size(), 1u) << "the running job writes its summary log";
    worker->removeOperation(id);
    const OpenDescriptors after = Descriptors();
    EXPECT_EQ(after.summaries, std::vector<std::string>{});
    EXPECT_FALSE(processes->FindProcess(id));
    if (!before) before = after.all;
    EXPECT_EQ(after.all, *before);
  }
}

TEST(WorkerRegistrations, BackupAttemptIgnoresItsNumber) {
  if (!InOwnRunFolder()) return;
  InjectionContainer container;
  WriteNetwork(container);
  patterns::InjectionContext frame(container);
  patterns::InMemoryPropertySet task;
  patterns::WriteString(task, "BACKUP_PLAN_ID", "plan-1");
  for (const std::int32_t attempt : {0, 1, 7, -1}) {
    SCOPED_TRACE(attempt);
    auto made = container.Build<Fixture<agent::OperationInterface, key::kBackupAttemptOperation>>(
        attempt, task, std::string("BACKUP plan-1 {2}"), MainWriter(container));
    EXPECT_EQ(made->Instance().getId(), "BACKUP plan-1 {2}");
    EXPECT_EQ(made->Instance().getType(), agent::BACKUP);
    EXPECT_TRUE(patterns::PropertySetsEqual(made->settings, task));
  }
}

TEST(WorkerRegistrations, LocalSnapshotBackupGetsItsHostAsOnlyWorker) {
  struct Call {
    std::string host;
    std::vector<std::string> workers;
  };
  std::vector<Call> calls;
  auto backups = agent::LocalSnapshotBackups(
      [&](const std::shared_ptr<agent::OperationInterface>&, const std::string& host,
          const std::vector<std::string>& workers, const patterns::PropertyReaderInterface&) {
        calls.push_back({host, workers});
        return std::shared_ptr<agent::OperationInterface>();
      });
  patterns::InMemoryPropertySet settings;
  const std::vector<std::vector<std::string>> given = {{}, {"hv1"}, {"node1", "node2", "hv1"}};
  for (const auto& workers : given) backups(nullptr, "hv1", workers, settings);
  ASSERT_EQ(calls.size(), given.size());
  for (const Call& call : calls) {
    EXPECT_EQ(call.host, "hv1");
    EXPECT_EQ(call.workers, std::vector<std::string>{"hv1"});
  }
}

// A console call's channel reaches the services, and through them the
// notification connection and the protected settings' upload, but holds no
// share of the older agent that serves it: the container, not a call's end,
// releases the agent (whose destructor joins the serving threads).
TEST(WorkerRegistrations, AConsoleChannelDoesNotKeepTheOlderAgent) {
  if (!InOwnRunFolder()) return;
  std::weak_ptr<coordinator::LegacyAgentInterface> agent;
  std::shared_ptr<ZAD::VormSoapObjectWrapper> channel;
  {
    InjectionContainer container;
    WriteNetwork(container);
    // Everything the service builds at its start.
    container.Resolve<coordinator::Coordinator>();
    auto legacyAgent = container.Resolve<coordinator::LegacyAgentInterface>();
    agent = legacyAgent;
    channel = legacyAgent->getAgent().CreateVormSoapObjectWrapper(ZAD::DirectConnection,
                                                                  DirectConsoleMode::PLAIN_LOCAL);
    // The protected settings' first upload resolves the upload channel.
    patterns::InjectionContext frame(container);
    auto protectedConfiguration =
        container.GetSingleInstance<Fixture<coordinator::ProtectedConfiguration, key::kOrdinary>>();
    patterns::MemoryStream settings;
    protectedConfiguration->protectedStorage.store("settings", settings);
  }
  EXPECT_TRUE(agent.expired()) << "the channel still holds the older agent";
  channel.reset();
}

}  // namespace
