// The addresses a cluster agent's direct-console listeners bind to, with the
// scriptable test plug-in in the cluster plug-in's slot ("WyvClusterPlg.dll"
// beside the test binary).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/agent_info.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/task_data.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace vorm::binding_addresses_test {

using plugins_host_testing::isMapped;
using plugins_host_testing::ScopedPluginHost;
using plugins_host_testing::TestPluginScript;

// What the host's directory resolver answers: a plain function, so the
// answers live here.
std::string g_agentDirectory;
std::string g_bindingAddresses;

int Resolve(const std::string& name, std::string& value, const std::string& defaultText) {
  if (name == "ClientDataDir") {
    value = g_agentDirectory;
  } else if (name == "pelmarbindingaddresses") {
    value = g_bindingAddresses;
  } else {
    value = defaultText;
  }
  return 1;
}

class ClusterBindingTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    g_agentDirectory = dir_.string();
  }
  // Names the cluster plug-in in the third plug-in slot.
  void RegisterClusterPlugin() {
    VTaskData global(path("Global.wyvc"));
    global.SetValue(13110 + 2, "CLUSTER");
    ASSERT_GT(global.SaveToFile(path("Global.wyvc")), 0);
  }
  std::vector<std::string> Addresses(const std::string& configured) {
    g_bindingAddresses = configured;
    AgentInfo info(dir_.string() + "/");
    std::set<std::string> addresses{"stale"};
    GetBindingAddresses(info, addresses);
    return {addresses.begin(), addresses.end()};
  }

  csl::testing::ScopedClientDirectoryResolver resolver_{Resolve};
};

TEST_F(ClusterBindingTest, ConfiguredLocalAddressesOfARegisteredClusterPlugin) {
  RegisterClusterPlugin();
  TestPluginScript script(dir_.string(), {});
  ScopedPluginHost host;

  const struct {
    const char* configured;
    std::vector<std::string> addresses;
  } cases[] = {
      {" 127.0.0.1 , 0.0.0.0 ", {"0.0.0.0"}},
      {"127.0.0.1;192.0.2.77", {"127.0.0.1"}},  // only local ones
      {"\t127.0.0.1 ;127.0.0.1,", {"127.0.0.1"}},
      {"192.0.2.77", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Addresses(c.configured), c.addresses) << c.configured;

  // Each question loaded the plug-in and let it go again.
  const std::vector<std::string> calls = script.recorded();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "getFactory"), 5);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setupTrace nolog"), 5);
  EXPECT_FALSE(isMapped("WyvClusterPlg.dll"));
}

// Request threads share one agent information: its checks take turns, so
// each loads the plug-in afresh and lets it go before the next.
TEST_F(ClusterBindingTest, EightThreadsAskingAtOnceTakeTurnsWithThePlugin) {
  RegisterClusterPlugin();
  TestPluginScript script(dir_.string(), {});
  ScopedPluginHost host;
  g_bindingAddresses = "127.0.0.1";
  AgentInfo info(dir_.string() + "/");
  constexpr int kThreads = 8;
  std::vector<std::set<std::string>> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { GetBindingAddresses(info, answers[i]); });
  for (std::thread& thread : threads) thread.join();
  for (const std::set<std::string>& answer : answers)
    EXPECT_EQ(answer, std::set<std::string>{"127.0.0.1"});
  const std::vector<std::string> calls = script.recorded();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "getFactory"), kThreads);
  EXPECT_FALSE(isMapped("WyvClusterPlg.dll"));
}

TEST_F(ClusterBindingTest, WithoutARegisteredLoadablePluginOnlyLoopbackAndTheEmptyAddress) {
  const std::vector<std::string> loopback{"", "127.0.0.1"};
  TestPluginScript script(dir_.string(), {});
  // No plug-in host: the registry only lists plug-ins.
  RegisterClusterPlugin();
  EXPECT_EQ(Addresses("0.0.0.0"), loopback);
  ScopedPluginHost host;
  // "Global.wyvc" cannot be read: the question fails.
  ASSERT_EQ(std::remove(path("Global.wyvc").c_str()), 0);
  EXPECT_EQ(Addresses("0.0.0.0"), loopback);
  // Registered elsewhere only.
  VTaskData global(path("Global.wyvc"));
  global.SetValue(13110, "EXCHMAPI");
  ASSERT_GT(global.SaveToFile(path("Global.wyvc")), 0);
  EXPECT_EQ(Addresses("0.0.0.0"), loopback);
  EXPECT_TRUE(script.recorded().empty());
}

}  // namespace vorm::binding_addresses_test
