#include "coordinator/workers/hyperv_environment_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "hyperv/cluster_environment.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/threadpool.h"

namespace agent::coordinator {
namespace {

using hyperv::testing::kDb01;
using hyperv::testing::kDyn01;
using hyperv::testing::kWeb01;

constexpr const char* kApp01 = "11112222-3333-4444-8555-666677778888";  // on node1
constexpr const char* kApp02 = "9999AAAA-BBBB-4CCC-8DDD-EEEEFFFF0000";  // on node2

ProtectedHost Entry(const std::string& address, const std::string& user,
                    const std::string& password = platform::testing::kFixturePassword) {
  return ProtectedHost{address, user, patterns::SecureString(password)};
}

// The WMI stand-in over a copy of the fixtures, two protected hosts (hv1 and
// the cluster hvc), and what an environment is built with.
class FactoryHarness {
 public:
  FactoryHarness() {
    hosts_.hosts.emplace("HV1", Entry("hv1", "hv1\\admin"));
    hosts_.hosts.emplace("Cluster", Entry("hvc", "LAB\\admin"));
  }
  ~FactoryHarness() {
    owned_.clear();
    pool_.Shutdown();
  }

  // Loads the fixture copy as it is now; later calls keep the stand-in.
  platform::WbemStandIn& StandIn() {
    if (!standIn_) {
      standIn_ = std::make_shared<platform::WbemStandIn>(fixture_.Path());
      installed_.emplace(standIn_);
    }
    return *standIn_;
  }

  // The environment held as the container's fixture holds it: with the
  // lifetime manager it was built with.
  template <class... Args>
  std::shared_ptr<hyperv::EnvironmentInterface> Create(const Args&... args) {
    StandIn();
    struct Holder {
      patterns::testing::TestLifetime lifetime;
      std::shared_ptr<hyperv::EnvironmentInterface> environment;
    };
    auto holder = std::make_shared<Holder>();
    HyperVEnvironmentServices services{pool_, holder->lifetime, strategy_,           trace_,
                                       xlog_, resolver_,        sleeper_.AsSleeper()};
    holder->environment = CreateHyperVEnvironment(services, args...);
    holder->lifetime.Own(holder);
    owned_.push_back(holder);
    return std::shared_ptr<hyperv::EnvironmentInterface>(holder, holder->environment.get());
  }

  // The error of a creation in a few words: "<facility> <number> <severity>
  // <text>" for the coordinator's own errors, "HRESULT <hex> after <n>
  // sleeps" for a connection that failed.
  template <class... Args>
  std::string Failure(const Args&... args) {
    try {
      Create(args...);
    } catch (const agent::win::WindowsApiException& error) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(error.GetHResult()));
      return "HRESULT " + std::string(hex) + " after " + std::to_string(sleeper_.Delays().size()) +
             " sleeps";
    } catch (const VI18NError& error) {
      const I18NMessage::Message& m = *error.GetMessage();
      return m.GetFacility() + " " + std::to_string(m.GetNumber()) + " " +
             std::to_string(m.GetSeverity()) + " " + std::string(m.GetParameters().at(0).GetText());
    }
    return "created";
  }

  std::vector<std::string> Ids(hyperv::EnvironmentInterface& environment) {
    std::vector<std::string> ids;
    auto found = environment.getVirtualMachines(hyperv::VM_ID, {});
    while (found->MoveNext()) ids.push_back(found->Current().id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // "server namespace user" of every connection made, in order.
  std::vector<std::string> Connections() {
    std::vector<std::string> made;
    for (const auto& entry : StandIn().Journal()) {
      if (entry.call == platform::WbemCall::ConnectServer && entry.result == 0)
        made.push_back(entry.server + " " + entry.nameSpace + " " + entry.user);
    }
    return made;
  }

  ProtectedHosts hosts_;
  platform::testing::WbemFixtureFolder fixture_;
  std::shared_ptr<platform::WbemStandIn> standIn_;
  ::wmi::testing::RecordingSleeper sleeper_;
  tavro::test::RecordingStrategy poolStrategy_;
  tavro::test::RecordingStrategy strategy_;
  tavro::test::RecordingTrace trace_;
  tavro::test::RecordingXLog xlog_;
  hyperv::testing::ResolverTable resolver_;
  patterns::win::Threadpool pool_{poolStrategy_};
  std::vector<std::shared_ptr<void>> owned_;
  std::optional<platform::testing::ScopedWbemStandIn> installed_;
};

TEST(HyperVEnvironmentFactoryTest, AProtectedHostIsFoundWhateverTheCaseOfItsName) {
  struct Row {
    std::string name;
    std::int32_t type;
    std::vector<std::string> ids;
  };
  const Row rows[] = {
      {"HV1", hyperv::ENVIRONMENT_STANDALONE, {kWeb01, kDb01, kDyn01}},
      {"hv1", hyperv::ENVIRONMENT_STANDALONE, {kWeb01, kDb01, kDyn01}},
      {"cLUSTER", hyperv::ENVIRONMENT_CLUSTER, {kApp01, kApp02}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FactoryHarness harness;
    auto environment = harness.Create(harness.hosts_, row.name);
    EXPECT_EQ(environment->getEnvironmentType(), row.type);
    std::vector<std::string> expected = row.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(harness.Ids(*environment), expected);
    EXPECT_TRUE(harness.strategy_.texts.empty());
  }
}

TEST(HyperVEnvironmentFactoryTest, WhatCannotBeAnEnvironmentIsRefusedInPlainWords) {
  struct Row {
    std::string what;
    std::function<std::string(FactoryHarness&)> create;
    std::string failure;
  };
  const Row rows[] = {
      {"unknown host", [](FactoryHarness& h) { return h.Failure(h.hosts_, std::string("hv2")); },
       "OSTV 8383 3 The requested protected host 'hv2' does not exist."},
      // A cluster node is reached through its cluster, never by a name of its own.
      {"node name", [](FactoryHarness& h) { return h.Failure(h.hosts_, std::string("node1")); },
       "OSTV 8383 3 The requested protected host 'node1' does not exist."},
      {"host without Hyper-V",
       [](FactoryHarness& h) {
         std::filesystem::remove_all(h.fixture_.Path() + "/hv1/root/virtualization");
         return h.Failure(h.hosts_, std::string("hv1"));
       },
       "OSTV 8383 3 The address 'hv1' does not appear to point to a Hyper-V environment."},
      {"address without Hyper-V",
       [](FactoryHarness& h) {
         std::filesystem::remove_all(h.fixture_.Path() + "/hv1/root/virtualization");
         return h.Failure(
             std::string("192.0.2.11"), std::string("hv1\\admin"),
             patterns::SecureString(std::string_view(platform::testing::kFixturePassword)));
       },
       "OSTV 8383 3 The address '192.0.2.11' does not appear to point to a Hyper-V environment."},
      // Connection errors of the probes pass through: retried while the
      // server is unreachable, not when access is denied.
      {"unreachable address",
       [](FactoryHarness& h) {
         return h.Failure(std::string("hv9"), std::string("hv1\\admin"),
                          patterns::SecureString(std::string_view("x")));
       },
       "HRESULT 800706BA after 2 sleeps"},
      {"wrong password",
       [](FactoryHarness& h) {
         return h.Failure(std::string("hv1"), std::string("hv1\\admin"),
                          patterns::SecureString(std::string_view("wrong")));
       },
       "HRESULT 80070005 after 0 sleeps"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FactoryHarness harness;
    EXPECT_EQ(row.create(harness), row.failure);
  }
}

// One cache per environment: the probe's connection serves the cluster; the
// nodes are reached at their addresses with the cluster's credentials and
// reuse what the cluster itself opened on them (the operating system of each
// node) and what an earlier search opened. A second environment starts
// afresh.
TEST(HyperVEnvironmentFactoryTest, AClusterAndItsNodesShareOneConnectionCache) {
  FactoryHarness harness;
  std::shared_ptr<hyperv::EnvironmentInterface> cluster;
  {
    // The entry, and its password, may go once the environment is made.
    ProtectedHosts hosts;
    hosts.hosts.emplace("Cluster", Entry("hvc", "LAB\\admin"));
    cluster = harness.Create(hosts, std::string("CLUSTER"));
  }
  std::size_t hosts = 0;
  for (auto found = cluster->getHosts(hyperv::HOST_ADDRESS | hyperv::HOST_STATE |
                                      hyperv::HOST_OPERATING_SYSTEM);
       found->MoveNext();) {
    EXPECT_FALSE(found->Current().operatingSystem.empty()) << found->Current().address;
    ++hosts;
  }
  EXPECT_EQ(hosts, 2u);
  std::size_t volumes = 0;
  for (auto found = cluster->getStorageVolumes(hyperv::VOLUME_LOCAL); found->MoveNext();) ++volumes;
  EXPECT_GT(volumes, 0u);
  const std::vector<std::string> both = {kApp01, kApp02};
  EXPECT_EQ(harness.Ids(*cluster), both);
  const std::vector<std::string> first = harness.Connections();
  EXPECT_EQ(harness.Ids(*cluster), both);
  EXPECT_EQ(harness.Connections(), first);

  std::vector<std::string> servers;
  for (const std::string& made : first) {
    EXPECT_EQ(std::count(first.begin(), first.end(), made), 1) << made;
    EXPECT_EQ(made.substr(made.rfind(' ') + 1), "LAB\\admin") << made;
    servers.push_back(made.substr(0, made.find(' ')));
  }
  for (const char* node : {"192.0.2.21", "192.0.2.22"}) {
    EXPECT_EQ(std::count(first.begin(), first.end(), std::string(node) + " root\\cimv2 LAB\\admin"),
              1)
        << node;
  }
  std::sort(servers.begin(), servers.end());
  servers.erase(std::unique(servers.begin(), servers.end()), servers.end());
  EXPECT_EQ(servers, (std::vector<std::string>{"192.0.2.21", "192.0.2.22", "hvc"}));

  auto another = harness.Create(harness.hosts_, std::string("Cluster"));
  const std::vector<std::string> after = harness.Connections();
  ASSERT_EQ(after.size(), first.size() + 1);
  EXPECT_EQ(after.back(), "hvc root\\MSCluster LAB\\admin");
}

}  // namespace
}  // namespace agent::coordinator
