#include "hyperv/cluster_environment.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "csl/message_ids.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "patterns/sockets_interface.h"
#include "patterns/win/threadpool.h"

namespace hyperv::testing {
namespace {

inline constexpr const char* kApp01 = "11112222-3333-4444-8555-666677778888";
inline constexpr const char* kApp02 = "9999AAAA-BBBB-4CCC-8DDD-EEEEFFFF0000";
inline constexpr const char* kNodeFile = "hvc/root/MSCluster/MSCluster_Node.xml";
inline constexpr const char* kVolumeFile = "hvc/root/MSCluster/MSCluster_ClusterSharedVolume.xml";
inline constexpr std::uint64_t kMegabyte = 1048576;

// Holds node environment creations until `count` of them wait together.
class ArrivalGate {
 public:
  explicit ArrivalGate(int count) : count_(count) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count_; })) {
      timedOut_ = true;
    }
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedOut_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_;
  int arrived_ = 0;
  bool timedOut_ = false;
};

class ClusterHarness {
 public:
  explicit ClusterHarness(patterns::win::Threadpool::Options options = {})
      : pool_(poolStrategy_, options) {}
  ~ClusterHarness() {
    environment_.reset();
    pool_.Shutdown();
  }

  void Edit(const std::string& relative, const std::string& from, const std::string& to) {
    EditFixture(fixture_, relative, from, to);
  }
  void SetNodeState(const std::string& node, int state) {
    Edit(kNodeFile,
         "<VALUE>" + node + R"(</VALUE></PROPERTY><PROPERTY NAME="State" TYPE="uint32"><VALUE>0<)",
         "<VALUE>" + node + R"(</VALUE></PROPERTY><PROPERTY NAME="State" TYPE="uint32"><VALUE>)" +
             std::to_string(state) + "<");
  }

  wmi::ClusterEnvironment& Env() {
    if (!environment_) {
      standIn_ = std::make_shared<platform::WbemStandIn>(fixture_.Path());
      installed_.emplace(standIn_);
      factory_ = ::wmi::MakeNamespaceFactory("LAB\\admin", platform::testing::kFixturePassword,
                                             sleeper_.AsSleeper());
      namespaces_ = [this](const std::string& path, const std::string& server) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          const int call = ++connects_[path + "@" + server];
          if (clusterGoneAfter_ && server == "hvc" && path == wmi::kClusterNamespace &&
              call > *clusterGoneAfter_) {
            return ::wmi::Namespace();
          }
        }
        return factory_(path, server);
      };
      auto nodes = wmi::MakeHostEnvironmentFactory(strategy_, trace_, xlog_, namespaces_,
                                                   sleeper_.AsSleeper());
      auto hosts = [this, nodes](const std::string& address) {
        if (gate_) gate_->Arrive();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          nodeAddresses_.push_back(address);
          if (failFirstNode_ && nodeAddresses_.size() == 1) {
            throw std::runtime_error("node environment unavailable");
          }
        }
        return nodes(address);
      };
      environment_ = tavro::test::MakeOwned<wmi::ClusterEnvironment>([&](auto& lifetime) {
        return std::make_unique<wmi::ClusterEnvironment>(pool_, lifetime, strategy_, trace_, xlog_,
                                                         namespaces_, hosts, "hvc", resolver_);
      });
    }
    return *environment_;
  }

  std::vector<VirtualMachineInformation> Machines(unsigned flags) {
    std::vector<VirtualMachineInformation> machines;
    auto found = Env().getVirtualMachines(flags, {});
    while (found->MoveNext()) machines.push_back(found->Current());
    std::sort(machines.begin(), machines.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    return machines;
  }
  std::vector<HostMachineInformation> Hosts(unsigned flags) {
    std::vector<HostMachineInformation> hosts;
    auto found = Env().getHosts(flags);
    while (found->MoveNext()) hosts.push_back(found->Current());
    return hosts;
  }
  std::vector<StorageVolume> Volumes(unsigned flags) {
    std::vector<StorageVolume> volumes;
    auto found = Env().getStorageVolumes(flags);
    while (found->MoveNext()) volumes.push_back(found->Current());
    return volumes;
  }
  std::vector<std::string> Logged() { return LoggedLines(xlog_); }
  std::vector<std::string> Traced(int level, const std::string& prefix) {
    std::lock_guard<std::mutex> lock(trace_.waiter.Mutex());
    std::vector<std::string> lines;
    for (const auto& [lineLevel, text] : trace_.lines) {
      if (lineLevel == level && text.rfind(prefix, 0) == 0) lines.push_back(text);
    }
    return lines;
  }
  std::vector<std::string> Queries(const std::string& server) {
    std::vector<std::string> texts;
    for (const auto& entry : standIn_->Journal()) {
      if (entry.call == platform::WbemCall::ExecQuery && entry.server == server) {
        texts.push_back(entry.text);
      }
    }
    return texts;
  }

  platform::testing::WbemFixtureFolder fixture_;
  std::shared_ptr<platform::WbemStandIn> standIn_;
  ::wmi::testing::RecordingSleeper sleeper_;
  tavro::test::RecordingStrategy poolStrategy_;
  tavro::test::RecordingStrategy strategy_;
  tavro::test::RecordingTrace trace_;
  tavro::test::RecordingXLog xlog_;
  ResolverTable resolver_;
  std::mutex mutex_;
  std::map<std::string, int> connects_;
  std::optional<int> clusterGoneAfter_;  // later "root\MSCluster" connections to hvc fail
  std::vector<std::string> nodeAddresses_;
  bool failFirstNode_ = false;
  std::shared_ptr<ArrivalGate> gate_;
  ::wmi::NamespaceFactory factory_;
  ::wmi::NamespaceFactory namespaces_;
  patterns::win::Threadpool pool_;
  std::shared_ptr<wmi::ClusterEnvironment> environment_;
  std::optional<platform::testing::ScopedWbemStandIn> installed_;
};

class ClusterEnvironmentTest : public ::testing::Test, public ClusterHarness {};

HostMachineInformation Node(const std::string& name, const std::string& suffix) {
  HostMachineInformation host;
  host.dnsHostName = name;
  host.name = name;
  host.isOnline = true;
  host.address = "192.0.2.2" + suffix;
  host.operatingSystem = "Fixture Server 2022 Datacenter";
  host.ipV4Addresses = {"192.0.2.2" + suffix};
  host.ipV6Addresses = {"2001:db8::2" + suffix};
  return host;
}

TEST_F(ClusterEnvironmentTest, TheNetworkWhoseAddressesResolveBackIsChosen) {
  const auto hosts = Hosts(HOST_ADDRESS | HOST_IP_ADDRESSES);
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].address, "192.0.2.21");
  EXPECT_EQ(hosts[0].ipV6Addresses, std::vector<std::string>{"2001:db8::21"});
  EXPECT_EQ(hosts[1].address, "192.0.2.22");
  EXPECT_EQ(
      Traced(patterns::kTraceInformation, "Testing connection network "),
      std::vector<std::string>{"Testing connection network Cluster Network 2 address 192.0.2.21"});
  EXPECT_EQ(Env().getEnvironmentType(), ENVIRONMENT_CLUSTER);
}

TEST_F(ClusterEnvironmentTest, WithoutAWorkingNetworkNoNodeHasAddresses) {
  resolver_.names.clear();
  Edit("hvc/root/MSCluster/MSCluster_NetworkInterface.xml", "<VALUE>198.51.100.21</VALUE>",
       "<VALUE></VALUE>");
  const auto hosts = Hosts(HOST_ADDRESS | HOST_IP_ADDRESSES);
  ASSERT_EQ(hosts.size(), 2u);
  for (const auto& host : hosts) {
    EXPECT_TRUE(host.address.empty() && host.ipV4Addresses.empty() && host.ipV6Addresses.empty());
  }
  EXPECT_EQ(Traced(patterns::kTraceInformation, "Address of "),
            std::vector<std::string>{"Address of Cluster Network 1 is empty. Check next address."});
  EXPECT_TRUE(Traced(patterns::kTraceInformation, "Testing connection").empty());
  EXPECT_EQ(Traced(patterns::kTraceWarning, "DNS hostname").size(), 2u);
  // A node without address is never searched on the local computer.
  EXPECT_TRUE(Machines(VM_ID | VM_NAME).empty());
  EXPECT_EQ(strategy_.texts, (std::vector<std::string>{"9928", "9928"}));
  EXPECT_TRUE(nodeAddresses_.empty());
}

TEST(ClusterHostsTest, FlagsChooseTheRecordsFields) {
  HostMachineInformation named;
  named.dnsHostName = named.name = "node1";
  HostMachineInformation addressed = Node("node1", "1");
  addressed.name.clear();
  addressed.isOnline = false;
  addressed.operatingSystem.clear();
  addressed.ipV4Addresses.clear();
  addressed.ipV6Addresses.clear();
  struct Case {
    unsigned flags;
    HostMachineInformation first;
    std::size_t dnsWarnings;
    bool networkQueried;
  };
  const Case cases[] = {
      {0x3D, Node("node1", "1"), 0, true},
      {HOST_NAME, named, 2, false},
      {HOST_OPERATING_SYSTEM, addressed, 0, true},
  };
  for (const Case& c : cases) {
    ClusterHarness harness;
    const auto hosts = harness.Hosts(c.flags);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0], c.first) << c.flags;
    EXPECT_EQ(harness.Traced(patterns::kTraceWarning, "DNS hostname '").size(), c.dnsWarnings);
    const auto queries = harness.Queries("hvc");
    EXPECT_EQ(std::any_of(queries.begin(), queries.end(),
                          [](const auto& q) {
                            return q.find("MSCluster_NetworkInterface") != std::string::npos;
                          }),
              c.networkQueried)
        << c.flags;
  }
}

TEST(ClusterSearchTest, NodesDownAreCountedAndReported) {
  struct Case {
    std::vector<std::string> down;
    std::vector<std::string> found;
  };
  const Case cases[] = {{{"node1", "node2"}, {}}, {{"node1"}, {kApp02}}};
  for (const Case& c : cases) {
    ClusterHarness harness;
    for (const auto& node : c.down) harness.SetNodeState(node, 1);
    std::vector<std::string> ids;
    for (const auto& machine : harness.Machines(VM_ID | VM_NAME)) ids.push_back(machine.id);
    EXPECT_EQ(ids, c.found);
    std::vector<std::string> expected;
    for (const auto& node : c.down) {
      expected.push_back("OSTV 9713 2 192.0.2.2" + node.substr(4));
    }
    expected.push_back("OSTV 9928 2 ");
    EXPECT_EQ(harness.Logged(), expected);
    const auto logged = harness.xlog_.Snapshot();
    const auto& offline = logged.front().GetParameters();
    ASSERT_EQ(offline.size(), 2u);
    EXPECT_EQ(std::string(offline[1].GetText()), c.down.front());

    if (c.found.empty()) {
      try {
        harness.Env().findVirtualMachine(kApp01);
        ADD_FAILURE() << "no error";
      } catch (const VI18NError& error) {
        EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kVirtualMachineSearchIncomplete);
        EXPECT_EQ(std::string(error.GetMessage()->GetParameters()[0].GetText()), kApp01);
      }
    } else {
      EXPECT_EQ(harness.Env().findVirtualMachine("9999aaaa-bbbb-4ccc-8ddd-eeeeffff0000"), "app02");
    }
  }
}

TEST_F(ClusterEnvironmentTest, NodeEnvironmentsShareTheClustersCredentialsAndConnections) {
  EXPECT_EQ(Machines(VM_ID | VM_NAME).size(), 2u);
  EXPECT_EQ(Machines(VM_ID | VM_NAME).size(), 2u);
  std::map<std::string, int> connects;
  for (const auto& entry : standIn_->Journal()) {
    if (entry.call != platform::WbemCall::ConnectServer) continue;
    EXPECT_EQ(entry.user, "LAB\\admin");
    ++connects[entry.server + " " + entry.nameSpace];
  }
  EXPECT_EQ(connects["192.0.2.21 root\\Virtualization\\v2"], 1);
  EXPECT_EQ(connects["192.0.2.22 root\\Virtualization\\v2"], 1);
  EXPECT_EQ(nodeAddresses_.size(), 4u);
}

TEST_F(ClusterEnvironmentTest, ClusteredMachinesAreMarkedFromTheResourcesVmId) {
  const auto machines = Machines(VM_ID | VM_NAME | VM_HIGH_AVAILABILITY);
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_EQ(machines[0].id, kApp01);
  EXPECT_TRUE(machines[0].configuration.HighAvailability);
  EXPECT_TRUE(machines[1].configuration.HighAvailability);
  EXPECT_FALSE(Machines(VM_ID | VM_NAME)[0].configuration.HighAvailability);
  EXPECT_EQ(Env().findVirtualMachine("11112222-3333-4444-8555-666677778888"), "app01");
  EXPECT_EQ(Env().findVirtualMachine("00000000-0000-0000-0000-000000000000"), "");
}

TEST_F(ClusterEnvironmentTest, WithoutTheClusterNamespaceAtMarkingMachinesStayUnmarked) {
  clusterGoneAfter_ = 1;  // the host list still connects once
  const auto machines = Machines(VM_ID | VM_NAME | VM_HIGH_AVAILABILITY);
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_FALSE(machines[0].configuration.HighAvailability ||
               machines[1].configuration.HighAvailability);
  EXPECT_EQ(Logged(), std::vector<std::string>{"HYPV 9615 3 root\\MSCluster"});
}

TEST_F(ClusterEnvironmentTest, ClusterSharedVolumesComeFirstAndAreQueriedWithDoubledBackslashes) {
  Edit(kVolumeFile,
       R"(<VALUE>C:\ClusterStorage\Volume2</VALUE></PROPERTY><PROPERTY NAME="TotalSize")",
       R"(<VALUE>C:\ClusterStorage\Gone</VALUE></PROPERTY><PROPERTY NAME="TotalSize")");
  const auto volumes = Volumes(VOLUME_LOCAL | VOLUME_CLUSTER_SHARED);
  ASSERT_EQ(volumes.size(), 4u);
  StorageVolume first{"5c1b2e3f-0000-4000-8000-000000000001",
                      2,
                      "C:\\ClusterStorage\\Volume1",
                      "Cluster Disk 1",
                      1048576 * kMegabyte,
                      524288 * kMegabyte};
  StorageVolume second{"", 2, "C:\\ClusterStorage\\Volume2", "Cluster Disk 2", 0, 0};
  EXPECT_EQ(volumes[0], first);
  EXPECT_EQ(volumes[1], second);
  EXPECT_EQ(volumes[2].type, 1);
  EXPECT_EQ(volumes[2].id, "0a1b2c3d-0000-0000-0000-200000000000");
  EXPECT_EQ(volumes[3].id, "0a1b2c3d-0000-0000-0001-200000000000");
  EXPECT_EQ(Logged(),
            std::vector<std::string>{
                "OSTV 8383 3 Unable to retrieve the CSV partitions associated with the "
                "volume: 'C:\\ClusterStorage\\Volume2'. Failed querying for partition sizes."});
  const auto queries = Queries("hvc");
  for (const char* association : {"Resource", "Partition"}) {
    const std::string text =
        std::string(
            R"(ASSOCIATORS OF {MSCluster_ClusterSharedVolume="C:\\ClusterStorage\\Volume1"})") +
        " WHERE AssocClass = MSCluster_ClusterSharedVolumeTo" + association;
    EXPECT_EQ(std::count(queries.begin(), queries.end(), text), 1) << text;
  }
}

TEST_F(ClusterEnvironmentTest, LocalVolumesSkipNodesWithoutAddress) {
  resolver_.names.clear();
  EXPECT_TRUE(Volumes(VOLUME_LOCAL).empty());
  EXPECT_EQ(Logged(), std::vector<std::string>{"OSTV 9928 2 "});
  EXPECT_TRUE(nodeAddresses_.empty());
}

TEST(ClusterParallelTest, NodeSearchesRunAtTheSameTime) {
  for (const std::size_t threads : {std::size_t{0}, std::size_t{2}}) {
    patterns::win::Threadpool::Options options;
    options.minThreads = threads;
    ClusterHarness harness(options);
    harness.gate_ = std::make_shared<ArrivalGate>(2);
    EXPECT_EQ(harness.Machines(VM_ID | VM_NAME).size(), 2u);
    EXPECT_FALSE(harness.gate_->TimedOut()) << threads;
    EXPECT_TRUE(harness.Logged().empty());
  }
}

TEST_F(ClusterEnvironmentTest, EnvironmentInformationComesFromTheFirstNodeThatAnswers) {
  failFirstNode_ = true;
  const EnvironmentInformation information = Env().getEnvironmentInformation();
  EXPECT_EQ(information.hostName, "hvc");
  EXPECT_EQ(information.fqdn, "hvc.lab.test");
  EXPECT_EQ(information.platform, "Microsoft HyperV");
  EXPECT_EQ(information.osVersion, "10.0.20348");
  EXPECT_EQ(Logged(),
            std::vector<std::string>{"OSTV 8383 2 Error when retrieving environment information:"});
  EXPECT_EQ(strategy_.texts, std::vector<std::string>{"node environment unavailable"});
  EXPECT_EQ(nodeAddresses_.size(), 2u);
}

TEST_F(ClusterEnvironmentTest, ANodeWithoutDomainLeavesTheFullNameEmpty) {
  for (const char* node : {"node1", "node2"}) {
    Edit(std::string(node) + "/root/cimv2/Win32_ComputerSystem.xml",
         R"(<PROPERTY NAME="Domain" TYPE="string"><VALUE>lab.test</VALUE>)",
         R"(<PROPERTY NAME="Domain" TYPE="string"><VALUE></VALUE>)");
  }
  const EnvironmentInformation information = Env().getEnvironmentInformation();
  EXPECT_EQ(information.hostName, "hvc");
  EXPECT_EQ(information.fqdn, "");
}

TEST_F(ClusterEnvironmentTest, TheProbeNeedsTheResourceGroupClass) {
  Env();
  EXPECT_TRUE(wmi::ClusterEnvironment::isFailoverCluster(namespaces_, "hvc"));
  std::filesystem::remove(fixture_.Path() + "/hvc/root/MSCluster/MSCluster_ResourceGroup.xml");
  platform::InstallWbemStandIn(std::make_shared<platform::WbemStandIn>(fixture_.Path()));
  const auto fresh = ::wmi::MakeNamespaceFactory("LAB\\admin", platform::testing::kFixturePassword,
                                                 sleeper_.AsSleeper());
  EXPECT_FALSE(wmi::ClusterEnvironment::isFailoverCluster(fresh, "hvc"));
}

}  // namespace
}  // namespace hyperv::testing
