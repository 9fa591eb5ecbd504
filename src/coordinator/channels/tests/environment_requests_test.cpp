// The Hyper-V environment requests through the management channel, over the
// WMI stand-in's stand-alone host (hv1) and two-node cluster (hvc): which
// ids are honoured, what each record carries, and what registration and the
// credential test write and refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/status.h"
#include "coordinator/channels/environment_operations.h"
#include "coordinator/channels/hyperv_soap_environment_requests.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/channels/tests/environment_fakes.h"
#include "coordinator/channels/tests/plans_lock.h"
#include "coordinator/core/agent_identity.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/workers/hyperv_environment_factory.h"
#include "csl/message_ids.h"
#include "hyperv/environment_interface.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "hyperv/wmi/testing/wmi_test_support.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/notification_context.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/threadpool.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wbem_test_support.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace environment_requests_test {

using agent::coordinator::ProtectedHost;
using agent::coordinator::ProtectedHosts;
using platform::WbemCall;
using platform::testing::kFixturePassword;

constexpr const char* kApp01 = "11112222-3333-4444-8555-666677778888";
constexpr const char* kApp02 = "9999AAAA-BBBB-4CCC-8DDD-EEEEFFFF0000";

using environment_fakes::Sections;
using environment_fakes::Statuses;

struct Plans : agent::coordinator::BackupPlanInventoryInterface {
  patterns::PropertySetPtr get(const std::string& id) override {
    // A plan file is read here: under the plans' lock, or another console's
    // delete of the plan could meet it open.
    readUnderTheirLock.push_back(plans_lock::Held());
    auto found = plans.find(id);
    return found == plans.end() ? nullptr : found->second;
  }
  patterns::EnumeratorPtr<patterns::PropertySetInterface> enumerate() override { return nullptr; }
  void save(const std::string&, const patterns::PropertyReaderInterface&) override {}
  bool remove(const std::string&) override { return false; }
  void attach(
      const std::weak_ptr<agent::coordinator::BackupPlanInventoryObserverInterface>&) override {}
  void detach(
      const std::weak_ptr<agent::coordinator::BackupPlanInventoryObserverInterface>&) override {}
  std::optional<std::string> storedBytes(const std::string&) override { return std::nullopt; }
  void restoreBytes(const std::string&, const std::string&) override {}
  std::map<std::string, patterns::PropertySetPtr> plans;
  std::vector<bool> readUnderTheirLock;
};

// Workers online by DNS host name.
struct Clients : agent::coordinator::BrokerClientMonitorInterface {
  bool isClientOnline(const std::string& id) override { return online.count(id) != 0; }
  patterns::EnumeratorPtr<std::string> getClientIds() override { return nullptr; }
  std::set<std::string> online;
};

ProtectedHost Entry(const std::string& address, const std::string& user,
                    const std::string& password = kFixturePassword) {
  return ProtectedHost{address, user, patterns::SecureString(password)};
}

// The channel with its environment operations bound to requests over the
// stand-in; hv1 is registered as "HV1" and the cluster as "Cluster".
class Harness {
 public:
  Harness() {
    ProtectedHosts hosts;
    hosts.hosts.emplace("HV1", Entry("hv1", "hv1\\admin"));
    hosts.hosts.emplace("Cluster", Entry("hvc", "LAB\\admin"));
    agent::coordinator::writeProtectedHostsSection(config_, hosts);
    made_ = agent::coordinator::MakeSoapUIChannel(holder_.getAgent(), ZAD::ZadConnection,
                                                  DirectConsoleMode::SSL_LOCAL, log_, trace_);
    channel_ = dynamic_cast<agent::coordinator::SoapUIChannel*>(made_.get());
    auto services = std::make_shared<agent::coordinator::EnvironmentOperationsServices>(
        agent::coordinator::EnvironmentOperationsServices{
            statuses_, config_, nullptr, [this](ZAD::VormSoapObjectWrapper& wrapper) {
              return std::make_shared<agent::coordinator::HyperVSoapEnvironmentRequests>(
                  wrapper, agent::coordinator::EnvironmentRequestsServices{
                               plans_, statuses_, config_, log_, clients_, [this] { ++uploads_; },
                               [this](const std::string& name) {
                                 return Create(
                                     agent::coordinator::readProtectedHostsSection(config_), name);
                               },
                               [this](const std::string& address, const std::string& user,
                                      const patterns::SecureString& password) {
                                 return Create(address, user, password);
                               }});
            }});
    channel_->bindEnvironmentOperations(services);
  }
  ~Harness() {
    owned_.clear();
    pool_.Shutdown();
  }

  platform::WbemStandIn& StandIn() {
    if (!standIn_) {
      standIn_ = std::make_shared<platform::WbemStandIn>(fixture_.Path());
      installed_.emplace(standIn_);
    }
    return *standIn_;
  }

  template <class... Args>
  std::shared_ptr<hyperv::EnvironmentInterface> Create(const Args&... args) {
    StandIn();
    struct Holder {
      patterns::testing::TestLifetime lifetime;
      std::shared_ptr<hyperv::EnvironmentInterface> environment;
    };
    auto holder = std::make_shared<Holder>();
    agent::coordinator::HyperVEnvironmentServices services{
        pool_, holder->lifetime, strategy_, poolTrace_, poolLog_, resolver_, sleeper_.AsSleeper()};
    holder->environment = agent::coordinator::CreateHyperVEnvironment(services, args...);
    holder->lifetime.Own(holder);
    std::lock_guard<std::mutex> lock(ownedMutex_);
    owned_.push_back(holder);
    return std::shared_ptr<hyperv::EnvironmentInterface>(holder, holder->environment.get());
  }

  std::size_t Connections() { return StandIn().Count(WbemCall::ConnectServer); }

  // "<facility> <number>" of the messages logged so far (the call log's
  // exit message carries the status's number too, as facility "VADI").
  std::vector<std::string> Logged() {
    std::vector<std::string> logged;
    for (const auto& message : log_.Snapshot())
      logged.push_back(message.GetFacility() + " " + std::to_string(message.GetNumber()));
    return logged;
  }

  ProtectedHosts Hosts() { return agent::coordinator::readProtectedHostsSection(config_); }

  agent::coordinator::AgentIdentity Identity() {
    patterns::InMemoryPropertySet section;
    config_.ReadSection("Identity", section);
    return agent::coordinator::readAgentIdentity(section);
  }

  std::string AgentId() { return made_->agent()->configuration().agentId; }

  agent::coordinator::SoapUIChannel& Channel() { return *channel_; }

  platform::testing::WbemFixtureFolder fixture_;
  std::shared_ptr<platform::WbemStandIn> standIn_;
  std::optional<platform::testing::ScopedWbemStandIn> installed_;
  ::wmi::testing::RecordingSleeper sleeper_;
  patterns::testing::RecordingStrategy poolStrategy_;
  tavro::test::RecordingStrategy strategy_;
  tavro::test::RecordingTrace poolTrace_;
  tavro::test::RecordingXLog poolLog_;
  hyperv::testing::ResolverTable resolver_;
  patterns::win::Threadpool pool_{poolStrategy_};
  std::mutex ownedMutex_;
  std::vector<std::shared_ptr<void>> owned_;

  platform::testing::TempFolder folder_;
  agent::coordinator::NullLegacyAgent holder_{folder_.path()};
  patterns::testing::RecordingXLog log_;
  patterns::testing::RecordingTrace trace_;
  Sections config_;
  Statuses statuses_;
  Plans plans_;
  Clients clients_;
  std::atomic<int> uploads_{0};
  std::shared_ptr<ZAD::VormSoapObjectWrapper> made_;
  agent::coordinator::SoapUIChannel* channel_ = nullptr;
};

agentdata__PairList Filter(std::vector<std::pair<std::string, std::string>> pairs) {
  agentdata__PairList list;
  for (const auto& [field, value] : pairs) list.entries.emplace_back(field, value);
  return list;
}

// Each operation that names an environment: registered keys and addresses
// in any case are honoured; anything else is answered -1000 with 9735 and
// never reaches WMI.
TEST(EnvironmentRequestsTest, OnlyRegisteredEnvironmentsAreReached) {
  using Call = std::function<int(Harness&, const std::string&)>;
  const std::map<std::string, Call> operations = {
      {"getEnvironment",
       [](Harness& h, const std::string& id) {
         vorm__getEnvironmentResponse r;
         h.Channel().getEnvironment(id, r);
         return r.result.status;
       }},
      {"getNodeList",
       [](Harness& h, const std::string& id) {
         vorm__getNodeListResponse r;
         h.Channel().getNodeList(id, r);
         return r.result.status;
       }},
      {"getNode",
       [](Harness& h, const std::string& id) {
         vorm__getNodeResponse r;
         h.Channel().getNode(id, "HV1", r);
         return r.result.status == -vorm::Status::HYPERV_NODE_DOES_NOT_EXIST ? 0 : r.result.status;
       }},
      {"getVirtualMachinesList",
       [](Harness& h, const std::string& id) {
         vorm__getVirtualMachinesListResponse r;
         h.Channel().getVirtualMachinesList(Filter({{"environmentId", id}}), r);
         return r.result.status;
       }},
      {"getVolumeList",
       [](Harness& h, const std::string& id) {
         vorm__getVolumeListResponse r;
         h.Channel().getVolumeList(id, r);
         return r.result.status;
       }},
  };
  struct Row {
    std::string id;
    bool registered;
  };
  const Row rows[] = {
      {"HV1", true},    {"hv1", true},  {"cLUSTER", true},     {"HVC", true},
      {"node1", false}, {"hv9", false}, {"192.0.2.21", false},
  };
  for (const auto& [name, call] : operations) {
    for (const Row& row : rows) {
      SCOPED_TRACE(name + " '" + row.id + "'");
      Harness harness;
      const int status = call(harness, row.id);
      if (row.registered) {
        EXPECT_EQ(status, 0);
        EXPECT_GT(harness.Connections(), 0u);
      } else {
        EXPECT_EQ(status, -1000);
        EXPECT_EQ(harness.Connections(), 0u);
        const std::vector<std::string> logged = harness.Logged();
        EXPECT_EQ(std::count(logged.begin(), logged.end(), "NONE 9735"), 1);
      }
    }
  }
}

TEST(EnvironmentRequestsTest, EnvironmentsAreDescribedFromTheirHosts) {
  Harness harness;
  vorm__getEnvironmentListResponse list;
  harness.Channel().getEnvironmentList(list);
  ASSERT_EQ(list.result.status, 0);
  ASSERT_EQ(list.environments.size(), 2u);
  // Key order, case ignored.
  const agentdata__Environment& cluster = list.environments[0];
  const agentdata__Environment& host = list.environments[1];
  EXPECT_EQ(cluster.id, "Cluster");
  EXPECT_TRUE(cluster.isCluster);
  EXPECT_NE(cluster.osVersion.find(" Cluster"), std::string::npos) << cluster.osVersion;
  EXPECT_EQ(host.id, "HV1");
  EXPECT_FALSE(host.isCluster);
  EXPECT_EQ(host.osVersion.rfind("Hyper-V", 0), 0u) << host.osVersion;
  EXPECT_EQ(host.osVersion.find("Cluster"), std::string::npos);
  for (const agentdata__Environment* e : {&cluster, &host}) {
    EXPECT_EQ(e->agentId, harness.AgentId());
    EXPECT_FALSE(e->name.empty());
    EXPECT_GT(e->osMajorVersion, 0);
    EXPECT_EQ(e->osType, vorm::OsType::to_str(e->osTypeCode));
  }

  // Found by its address; answered under its key.
  vorm__getEnvironmentResponse one;
  harness.Channel().getEnvironment("HVC", one);
  EXPECT_EQ(one.environment.id, "Cluster");
  EXPECT_EQ(one.environment.name, cluster.name);

  Harness empty;
  empty.config_.sections.clear();
  vorm__getEnvironmentListResponse none;
  empty.Channel().getEnvironmentList(none);
  EXPECT_EQ(none.result.status, 0);
  EXPECT_TRUE(none.environments.empty());
}

TEST(EnvironmentRequestsTest, NodesCarryTheirWorkersState) {
  Harness harness;
  vorm__getNodeListResponse nodes;
  harness.Channel().getNodeList("cluster", nodes);
  ASSERT_EQ(nodes.result.status, 0);
  ASSERT_EQ(nodes.nodes.size(), 2u);
  for (const auto& node : nodes.nodes) {
    EXPECT_EQ(node.status, "OFFLINE") << node.nodeId;
    EXPECT_FALSE(node.osName.empty());
    EXPECT_FALSE(node.ipV4Addresses.empty());
  }

  harness.clients_.online.insert(nodes.nodes[1].dnsHostName);
  vorm__getNodeResponse node;
  harness.Channel().getNode("Cluster", nodes.nodes[1].nodeId, node);
  EXPECT_EQ(node.result.status, 0);
  EXPECT_EQ(node.node.nodeId, nodes.nodes[1].nodeId);
  EXPECT_EQ(node.node.status, "ONLINE");

  vorm__getNodeResponse missing;
  harness.Channel().getNode("Cluster", "node9", missing);
  EXPECT_EQ(missing.result.status, -1002);
  const std::vector<std::string> logged = harness.Logged();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "NONE 9793"), 1);
}

TEST(EnvironmentRequestsTest, VolumesOfAHostAreLocalAndOfAClusterShared) {
  struct Row {
    std::string id;
    bool local;
    std::string type;
  };
  for (const Row& row :
       {Row{"HV1", true, "LOCAL_VOLUME"}, Row{"Cluster", false, "CLUSTER_SHARED_VOLUME"}}) {
    SCOPED_TRACE(row.id);
    Harness harness;
    vorm__getVolumeListResponse volumes;
    harness.Channel().getVolumeList(row.id, volumes);
    ASSERT_EQ(volumes.result.status, 0);
    ASSERT_FALSE(volumes.volumes.empty());
    for (const agentdata__Volume& volume : volumes.volumes) {
      SCOPED_TRACE(volume.volumeId);
      EXPECT_EQ(volume.isLocal, row.local);
      EXPECT_EQ(volume.type, row.type);
      EXPECT_EQ(volume.ownerId, row.id);
      ASSERT_FALSE(volume.userFriendlyNames.empty());
      // The label first when there is one, the name always last.
      EXPECT_EQ(volume.userFriendlyNames.back(), volume.volumeId);
      EXPECT_LE(volume.userFriendlyNames.size(), 2u);
      EXPECT_GE(volume.capacityInBytes, volume.availableSpaceInBytes);
    }
  }
}

TEST(EnvironmentRequestsTest, MachineFiltersAreCheckedBeforeAnythingIsAsked) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> filter;
    int status;
  };
  const Row rows[] = {
      {{{"includeGuestInfo", "FALSE"}}, -6},
      {{{"includeBackupStatus", "no"}}, -6},
      {{{"somethingElse", "1"}}, -6},
      {{{"includeGuestInfo", "True"}, {"includeVirtualMachineSize", "whatever"}}, 0},
      {{{"INCLUDEBACKUPSTATUS", "TRUE"}, {"EnvironmentID", "hv1"}}, 0},
      {{{"jobId", "missing-plan"}}, -602},
  };
  for (const Row& row : rows) {
    std::string text;
    for (const auto& [f, v] : row.filter) text += f + "=" + v + " ";
    SCOPED_TRACE(text);
    Harness harness;
    vorm__getVirtualMachinesListResponse response;
    harness.Channel().getVirtualMachinesList(Filter(row.filter), response);
    EXPECT_EQ(response.result.status, row.status);
    if (row.status == -602) {
      EXPECT_EQ(response.result.messageParams, std::vector<std::string>{"missing-plan"});
    }
    if (row.status != 0) {
      EXPECT_TRUE(response.virtualMachines.empty());
    }
  }
}

TEST(EnvironmentRequestsTest, MachinesCarryTheirStatusJobsAndNoInventedGuest) {
  using hyperv::testing::kWeb01;
  Harness harness;
  agent::VirtualMachineStatus status;
  status.friendlyName = "web01";
  status.taskName = "HV_plan";
  status.taskId = "17";
  status.state = agent::Failed;
  status.size = 4096;
  status.lastBackupAttempt = isotime{};
  status.lastBackupAttempt.year = 2026;
  status.lastBackupAttempt.month = 3;
  status.lastBackupAttempt.day = 4;
  harness.statuses_.Put("COMPUTER-A", kWeb01, status);
  {
    std::list<agent::VaultProfile> profiles(2);
    profiles.front().computerId = "COMPUTER-A";
    profiles.back().computerId = "COMPUTER-B";
    patterns::InMemoryPropertySet section;
    agent::WriteVaultProfiles(profiles, section);
    harness.config_.WriteSection("VaultProfiles", section);
  }

  vorm__getVirtualMachinesListResponse response;
  harness.Channel().getVirtualMachinesList(Filter({{"environmentId", "hv1"},
                                                   {"includeBackupStatus", "true"},
                                                   {"includeGuestInfo", "true"}}),
                                           response);
  ASSERT_EQ(response.result.status, 0);
  ASSERT_EQ(response.virtualMachines.size(), 3u);
  for (agentdata__VirtualMachine& machine : response.virtualMachines) {
    SCOPED_TRACE(machine.virtualMachineId);
    EXPECT_EQ(machine.parentEnvironmentId, "hv1");
    EXPECT_TRUE(machine.guestInfo.osName.empty());
    EXPECT_TRUE(machine.guestInfo.dnsFullyQualifiedName.empty());
    EXPECT_TRUE(machine.guestInfo.primaryAddress.empty());
    machine.backupStatus.set(nullptr);
    if (machine.virtualMachineId == kWeb01) {
      EXPECT_EQ(machine.size, 4096);
      EXPECT_EQ(machine.backupStatus.jobId, "17");
      EXPECT_EQ(machine.backupStatus.result, "FAILED");
      EXPECT_EQ(machine.backupStatus.errors, 1);
      ASSERT_EQ(machine.jobsInfos.size(), 1u);
      EXPECT_EQ(machine.jobsInfos[0].computerId, "COMPUTER-A");
      EXPECT_EQ(machine.jobsInfos[0].jobName, "HV_plan");
      EXPECT_EQ(machine.jobsInfos[0].jobId, "17");
    } else {
      // Never backed up: the zero date, which the response writer accepts.
      EXPECT_EQ(machine.backupStatus.dateTime, "0000-00-00T00:00:00.00+00:00");
      EXPECT_TRUE(machine.jobsInfos.empty());
    }
  }
}

TEST(EnvironmentRequestsTest, APlanListsItsAssignedMachinesOnce) {
  using hyperv::testing::kDb01;
  using hyperv::testing::kWeb01;
  Harness harness;
  auto plan = std::make_shared<patterns::InMemoryPropertySet>();
  patterns::WriteString(*plan, agent::coordinator::task_key::kHostOrClusterAddress, "hv1");
  patterns::WriteString(*plan, agent::coordinator::task_key::kBackupAssignments,
                        std::string(kWeb01) + "," + kDb01 + "," + kWeb01 + ",gone");
  harness.plans_.plans["plan-1"] = plan;

  vorm__getVirtualMachinesListResponse response;
  harness.Channel().getVirtualMachinesList(
      Filter({{"jobId", "plan-1"}, {"environmentId", "Cluster"}}), response);
  ASSERT_EQ(response.result.status, 0);
  std::vector<std::string> listed;
  for (const auto& machine : response.virtualMachines) {
    listed.push_back(machine.virtualMachineId + (machine.name.empty() ? " (id only)" : ""));
    EXPECT_EQ(machine.parentEnvironmentId, "hv1");
  }
  EXPECT_EQ(listed, (std::vector<std::string>{kWeb01, kDb01, std::string(kWeb01) + " (id only)",
                                              "gone (id only)"}));

  // A plan whose host is no longer registered reaches nothing.
  patterns::WriteString(*plan, agent::coordinator::task_key::kHostOrClusterAddress, "hv9");
  vorm__getVirtualMachinesListResponse unregistered;
  const std::size_t before = harness.Connections();
  harness.Channel().getVirtualMachinesList(Filter({{"jobId", "plan-1"}}), unregistered);
  EXPECT_EQ(unregistered.result.status, -1000);
  EXPECT_EQ(harness.Connections(), before);
  EXPECT_EQ(harness.plans_.readUnderTheirLock, std::vector<bool>(2, true));
}

TEST(EnvironmentRequestsTest, WithoutAFilterEveryRegisteredEnvironmentIsListed) {
  Harness harness;
  vorm__getVirtualMachinesListResponse response;
  harness.Channel().getVirtualMachinesList(Filter({}), response);
  ASSERT_EQ(response.result.status, 0);
  std::map<std::string, std::set<std::string>> byParent;
  for (const auto& machine : response.virtualMachines)
    byParent[machine.parentEnvironmentId].insert(machine.virtualMachineId);
  EXPECT_EQ(byParent["Cluster"], (std::set<std::string>{kApp01, kApp02}));
  EXPECT_EQ(byParent["HV1"].size(), 3u);
}

agentdata__EnvironmentRegistration Registration(const std::string& id, const std::string& name,
                                                const std::string& user,
                                                const std::string& password, bool changed,
                                                const std::string& domain = "") {
  agentdata__EnvironmentRegistration registration;
  registration.id = id;
  registration.name = name;
  registration.credentials.username = user;
  registration.credentials.domain = domain;
  registration.credentials.password = password;
  registration.credentials.passwordChanged = changed;
  return registration;
}

TEST(EnvironmentRequestsTest, RegistrationKeepsTheAgentsIdentityAndWritesAfterTheHostAnswered) {
  Harness harness;
  {
    agent::coordinator::AgentIdentity identity;
    identity.agentId = "agent-7";
    identity.domain = "LAB";
    identity.ipAddress = "192.0.2.5";
    identity.agentName = "old";
    patterns::InMemoryPropertySet section;
    agent::coordinator::writeAgentIdentity(identity, section);
    harness.config_.WriteSection("Identity", section);
  }
  vorm__RegisterEnvironmentResponse response;
  harness.Channel().registerEnvironment(
      Registration("Second", "hv1", "admin", kFixturePassword, true, "hv1"), response);
  ASSERT_EQ(response.result.status, 0);
  EXPECT_EQ(response.environment.id, "Second");
  EXPECT_FALSE(response.environment.isCluster);
  EXPECT_EQ(harness.uploads_.load(), 1);

  const agent::coordinator::AgentIdentity identity = harness.Identity();
  EXPECT_EQ(identity.agentId, "agent-7");
  EXPECT_EQ(identity.domain, "LAB");
  EXPECT_EQ(identity.ipAddress, "192.0.2.5");
  EXPECT_EQ(identity.agentName, response.environment.name);
  EXPECT_FALSE(identity.agentOsVersion.empty());

  const ProtectedHosts hosts = harness.Hosts();
  ASSERT_EQ(hosts.hosts.size(), 3u);
  const ProtectedHost& added = hosts.hosts.at("second");
  EXPECT_EQ(added.address, "hv1");
  EXPECT_EQ(added.userName, "hv1\\admin");
  EXPECT_EQ(added.password.view(), kFixturePassword);

  // A host that refuses writes nothing.
  Harness refused;
  const int identityWrites = refused.config_.Writes("Identity");
  const int hostWrites = refused.config_.Writes("ProtectedHosts");
  vorm__RegisterEnvironmentResponse failed;
  refused.Channel().registerEnvironment(Registration("Third", "hv1", "hv1\\admin", "wrong", true),
                                        failed);
  EXPECT_NE(failed.result.status, 0);
  EXPECT_EQ(refused.config_.Writes("Identity"), identityWrites);
  EXPECT_EQ(refused.config_.Writes("ProtectedHosts"), hostWrites);
  EXPECT_EQ(refused.uploads_.load(), 0);
}

// Without a new password the stored one goes only to the address and user
// it was stored for; otherwise -252, and no section is written.
TEST(EnvironmentRequestsTest, AStoredPasswordIsReusedOnlyForItsHostAndUser) {
  struct Row {
    std::string id, name, user, domain;
    int status;
  };
  const Row rows[] = {
      {"HV1", "hv1", "admin", "hv1", 0},
      {"hv1", "HV1", "ADMIN", "HV1", 0},
      {"HV1", "192.0.2.11", "admin", "hv1", -252},
      {"HV1", "hv1", "backup", "hv1", -252},
      {"HV1", "hv1", "admin", "", -252},
      {"New", "hv1", "admin", "hv1", -252},
      {"", "hv1", "admin", "hv1", -6},
      // The section's interval key names no host.
      {"VcenterInventoryUploadIntervalInSeconds", "hv1", "admin", "hv1", -6},
      {"vcenterinventoryuploadintervalinseconds", "hv1", "admin", "hv1", -6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id + " " + row.name + " " + row.domain + "\\" + row.user);
    Harness harness;
    const int writes = harness.config_.Writes("ProtectedHosts");
    vorm__RegisterEnvironmentResponse response;
    harness.Channel().registerEnvironment(
        Registration(row.id, row.name, row.user, "", false, row.domain), response);
    EXPECT_EQ(response.result.status, row.status);
    if (row.status != 0) {
      EXPECT_EQ(harness.config_.Writes("ProtectedHosts"), writes);
      EXPECT_EQ(harness.config_.Writes("Identity"), 0);
      EXPECT_EQ(harness.Connections(), 0u);
    } else {
      EXPECT_EQ(harness.Hosts().hosts.at("HV1").password.view(), kFixturePassword);
    }
  }
}

// Registrations that reach their hosts together each add their own entry:
// none writes over another's.
TEST(EnvironmentRequestsTest, ConcurrentRegistrationsAllSurvive) {
  Harness harness;
  auto gate = std::make_shared<platform::WbemGate>();
  harness.StandIn().SetGate(WbemCall::ConnectServer, gate);
  constexpr int kRegistrations = 6;
  std::vector<int> statuses(kRegistrations, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRegistrations; ++i) {
    threads.emplace_back([&harness, &statuses, i] {
      vorm__RegisterEnvironmentResponse response;
      harness.Channel().registerEnvironment(
          Registration("Env" + std::to_string(i), "hv1", "hv1\\admin", kFixturePassword, true),
          response);
      statuses[i] = response.result.status;
    });
  }
  // Every registration waits at its first connection; then all go on at once.
  gate->WaitForArrivals(kRegistrations);
  gate->Open();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(statuses, std::vector<int>(kRegistrations, 0));
  const ProtectedHosts hosts = harness.Hosts();
  EXPECT_EQ(hosts.hosts.size(), 2u + kRegistrations);
  for (int i = 0; i < kRegistrations; ++i)
    EXPECT_EQ(hosts.hosts.count("env" + std::to_string(i)), 1u) << i;
  EXPECT_EQ(harness.uploads_.load(), kRegistrations);
}

agentdata__Credentials HostCredentials(const std::string& address, const std::string& user,
                                       const std::string& password, bool changed) {
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__PairList pairs;
  pairs.soap_default(&proxy);
  pairs.entries.emplace_back("Address", address);
  pairs.entries.back().soap = &proxy;
  std::ostringstream xml;
  agentdata__PairList::writeXml(xml, pairs);
  agentdata__Credentials credentials;
  credentials.username = user;
  credentials.password = password;
  credentials.passwordChanged = changed;
  agentdata__CustomObject object(vorm::CustomObjectId::from_str("PairList"), xml.str());
  object.objectId = "PairList";
  credentials.customInfo.push_back(object);
  return credentials;
}

TEST(EnvironmentRequestsTest, CredentialTestsMapTheHostsAnswer) {
  struct Row {
    std::string what;
    std::vector<platform::HRESULT> connect;
    int status;
  };
  const Row rows[] = {
      {"accepted", {}, 0},
      {"access denied", {static_cast<platform::HRESULT>(0x80070005u)}, -252},
      {"WMI access denied", {static_cast<platform::HRESULT>(0x80041003u)}, -252},
      {"server unavailable", {static_cast<platform::HRESULT>(0x800706BAu)}, -253},
      {"WMI transport", {static_cast<platform::HRESULT>(0x80041015u)}, -253},
      {"other failure", {static_cast<platform::HRESULT>(0x80004005u)}, -255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Harness harness;
    if (!row.connect.empty()) harness.StandIn().Script(WbemCall::ConnectServer, row.connect);
    harness.StandIn();
    vorm__VerifyDataSourceCredentialsResponse response;
    agentdata__NamedList options;
    auto requests = std::make_shared<agent::coordinator::HyperVSoapEnvironmentRequests>(
        *harness.made_, agent::coordinator::EnvironmentRequestsServices{
                            harness.plans_, harness.statuses_, harness.config_, harness.log_,
                            harness.clients_, [] {}, nullptr, nullptr});
    requests->verifyDataSourceCredentials(
        "HYPERV", HostCredentials("hvc", "LAB\\admin", kFixturePassword, true), options, response);
    EXPECT_EQ(response.result.status, row.status);
  }
}

TEST(EnvironmentRequestsTest, CredentialTestsRefuseWhatTheyCannotUse) {
  Harness harness;
  harness.StandIn();
  agent::coordinator::HyperVSoapEnvironmentRequests requests(
      *harness.made_, agent::coordinator::EnvironmentRequestsServices{
                          harness.plans_, harness.statuses_, harness.config_, harness.log_,
                          harness.clients_, [] {}, nullptr, nullptr});
  agentdata__NamedList options;

  vorm__VerifyDataSourceCredentialsResponse vmware;
  requests.verifyDataSourceCredentials("VMWARE", agentdata__Credentials(), options, vmware);
  EXPECT_EQ(vmware.result.status, -10000);
  EXPECT_EQ(vmware.result.messageParams, std::vector<std::string>{"VMWARE"});

  // The stored password of hv1 is not offered to another host or user: the
  // connection is tried with an empty one and refused.
  struct Row {
    std::string address, user;
    int status;
  };
  for (const Row& row : {Row{"hv1", "hv1\\admin", 0}, Row{"HV1", "HV1\\ADMIN", 0},
                         Row{"hvc", "hv1\\admin", -252}, Row{"hv1", "LAB\\admin", -252}}) {
    SCOPED_TRACE(row.address + " " + row.user);
    vorm__VerifyDataSourceCredentialsResponse response;
    requests.verifyDataSourceCredentials(
        "HYPERV", HostCredentials(row.address, row.user, "", false), options, response);
    EXPECT_EQ(response.result.status, row.status);
  }

  // A host without either namespace has no Hyper-V to protect.
  Harness bare;
  std::filesystem::remove_all(bare.fixture_.Path() + "/hv1/root/virtualization");
  agent::coordinator::HyperVSoapEnvironmentRequests bareRequests(
      *bare.made_, agent::coordinator::EnvironmentRequestsServices{
                       bare.plans_, bare.statuses_, bare.config_, bare.log_, bare.clients_, [] {},
                       nullptr, nullptr});
  bare.StandIn();
  vorm__VerifyDataSourceCredentialsResponse missing;
  try {
    bareRequests.verifyDataSourceCredentials(
        "HYPERV", HostCredentials("hv1", "hv1\\admin", kFixturePassword, true), options, missing);
    ADD_FAILURE() << "no error";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(),
              vorm::statusCodeMessageId(vorm::Status::DATA_SOURCE_NOT_INSTALLED));
  }
}

}  // namespace environment_requests_test
