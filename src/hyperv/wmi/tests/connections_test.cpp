#include "hyperv/wmi/connections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "csl/message_ids.h"
#include "hyperv/wmi/error_text.h"
#include "hyperv/wmi/testing/wmi_test_support.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "patterns/current_thread.h"
#include "patterns/wait_aborted_exception.h"

namespace wmi {
namespace {

using platform::WbemCall;
using platform::testing::kFixturePassword;
using testing::CatchError;
using testing::WmiTest;

class ConnectTest : public WmiTest {
 protected:
  std::vector<std::string> ConnectUsers() {
    std::vector<std::string> users;
    for (const auto& entry : standIn_->Journal()) {
      if (entry.call == WbemCall::ConnectServer) users.push_back(entry.user);
    }
    return users;
  }
};

TEST_F(ConnectTest, FallBacksAndTheirLimits) {
  using platform::HRESULT;
  struct Case {
    const char* name;
    std::vector<HRESULT> script;  // ConnectServer outcomes; S_OK runs the call
    std::string server;
    std::string user;
    bool connected;
    HRESULT hresult;  // of the WindowsApiException when not connected
    std::vector<std::string> users;
  };
  const std::vector<Case> cases = {
      {"plain name denied, then the host's account",
       {},
       "hv1",
       "admin",
       true,
       0,
       {"admin", "hv1\\admin"}},
      {"success code of denial twice",
       {platform::WBEM_S_ACCESS_DENIED, platform::WBEM_S_ACCESS_DENIED},
       "hv1",
       "admin",
       false,
       platform::E_ACCESSDENIED,
       {"admin", "hv1\\admin"}},
      {"WMI's denial code",
       {platform::WBEM_E_ACCESS_DENIED, platform::WBEM_E_ACCESS_DENIED},
       "hv1",
       "admin",
       false,
       platform::E_ACCESSDENIED,
       {"admin", "hv1\\admin"}},
      {"a domain user is not retried",
       {platform::E_ACCESSDENIED},
       "hv1",
       "LAB\\backup",
       false,
       platform::E_ACCESSDENIED,
       {"LAB\\backup"}},
      {"denied process identity",
       {platform::E_ACCESSDENIED},
       "hv1",
       "",
       false,
       platform::E_ACCESSDENIED,
       {"", "hv1\\"}},
      {"credentials on a local connection", {}, "", "hv1\\admin", true, 0, {"hv1\\admin", ""}},
      {"local denial loop",
       {platform::E_ACCESSDENIED, platform::S_OK, platform::E_ACCESSDENIED,
        platform::E_ACCESSDENIED},
       "",
       "",
       false,
       platform::E_ACCESSDENIED,
       {"", "\\", ""}},
      {"other failures pass",
       {platform::WBEM_E_FAILED},
       "hv1",
       "hv1\\admin",
       false,
       platform::WBEM_E_FAILED,
       {"hv1\\admin"}},
  };
  for (const Case& c : cases) {
    SetUp();
    if (!c.script.empty()) standIn_->Script(WbemCall::ConnectServer, c.script);
    try {
      Namespace ns = Namespace::Connect("root\\cimv2", c.server, c.user, kFixturePassword);
      EXPECT_TRUE(c.connected) << c.name;
      EXPECT_NE(ns.instance(), nullptr) << c.name;
      EXPECT_EQ(ns.path(), "root\\cimv2");
    } catch (const agent::win::WindowsApiException& error) {
      EXPECT_FALSE(c.connected) << c.name;
      EXPECT_EQ(error.GetHResult(), c.hresult) << c.name;
      const auto info = patterns::testing::InfoOf(error);
      EXPECT_EQ(info.facility, "HYPV");
      EXPECT_EQ(info.number, msg::kWmiConnectFailed);
      EXPECT_EQ(info.params,
                (std::vector<std::string>{"root\\cimv2", c.server, GetErrorText(c.hresult)}))
          << c.name;
    }
    EXPECT_EQ(ConnectUsers(), c.users) << c.name;
    EXPECT_LE(ConnectUsers().size(), 4u);
  }
}

TEST_F(ConnectTest, IdentityCarriesDomainUserAndPasswordWithPacketPrivacy) {
  standIn_->Repository().FindHost("hv1")->AddAccount("dom\\user\\x", "pw");
  Namespace ns = Namespace::Connect("root\\cimv2", "hv1", "dom\\user\\x", "pw");
  platform::WbemProxyState state;
  ASSERT_TRUE(platform::QueryWbemProxyState(*ns.instance(), state));
  EXPECT_TRUE(state.hasIdentity);
  EXPECT_EQ(state.domain, "dom");
  EXPECT_EQ(state.user, "user\\x");
  EXPECT_EQ(state.passwordLength, 2u);
  EXPECT_EQ(state.flags, platform::SEC_WINNT_AUTH_IDENTITY_ANSI);
  EXPECT_EQ(state.blanket.authnLevel, platform::RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  EXPECT_EQ(state.blanket.impLevel, platform::RPC_C_IMP_LEVEL_IMPERSONATE);
  ASSERT_TRUE(ns.identity());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ns.identity()->User)), "user\\x");

  // Enumerators of the namespace get its security and identity.
  auto volumes = ns.CreateInstanceEnum("Win32_Volume");
  ASSERT_TRUE(volumes->MoveNext());
  const auto journal = standIn_->Journal();
  EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [](const platform::WbemJournalEntry& e) {
    return e.call == WbemCall::QueryBlanket;
  }));

  Namespace process = Namespace::Connect("root\\cimv2", "hv1", "", "ignored");
  ASSERT_TRUE(platform::QueryWbemProxyState(*process.instance(), state));
  EXPECT_FALSE(state.hasIdentity);
  EXPECT_FALSE(process.identity());
}

TEST_F(ConnectTest, MissingNamespaceIsEmptyAndPlatformFailuresAreNamed) {
  Namespace missing = Namespace::Connect("root\\MSCluster", "hv1", "hv1\\admin", kFixturePassword);
  EXPECT_EQ(missing.instance(), nullptr);
  EXPECT_EQ(missing.path(), "");

  standIn_->Script(WbemCall::CreateLocator, {platform::REGDB_E_CLASSNOTREG});
  auto locator =
      CatchError([] { Namespace::Connect("root\\cimv2", "hv1", "hv1\\admin", kFixturePassword); });
  EXPECT_EQ(locator.number, msg::kWmiLocatorFailed);
  EXPECT_EQ(locator.params,
            (std::vector<std::string>{GetErrorText(platform::REGDB_E_CLASSNOTREG)}));

  standIn_->Script(WbemCall::SetBlanket, {platform::E_ACCESSDENIED});
  try {
    Namespace::Connect("root\\cimv2", "hv1", "hv1\\admin", kFixturePassword);
    ADD_FAILURE() << "no error";
  } catch (const agent::win::WindowsApiException& error) {
    EXPECT_EQ(patterns::testing::InfoOf(error).number, msg::kWmiProxySecurityFailed);
    EXPECT_EQ(error.GetHResult(), platform::E_ACCESSDENIED);
  }
}

TEST_F(ConnectTest, RetriesOnlyBusyOrUnreachableServers) {
  using platform::HRESULT;
  struct Case {
    std::vector<HRESULT> script;
    std::size_t calls;
    std::vector<long long> sleeps;
    bool connected;
  };
  const std::vector<Case> cases = {
      {{platform::RPC_S_SERVER_UNAVAILABLE_HR, platform::RPC_S_SERVER_UNAVAILABLE_HR,
        platform::RPC_S_SERVER_UNAVAILABLE_HR},
       3,
       {30000, 30000},
       false},
      {{platform::WBEM_E_SERVER_TOO_BUSY, platform::RPC_S_SERVER_TOO_BUSY_HR},
       3,
       {30000, 30000},
       true},
      {{platform::E_ACCESSDENIED}, 1, {}, false},
      {{platform::WBEM_E_FAILED}, 1, {}, false},
  };
  for (const Case& c : cases) {
    SetUp();
    testing::RecordingSleeper sleeper;
    standIn_->Script(WbemCall::ConnectServer, c.script);
    RetryingConnection retrying(&Namespace::Connect, sleeper.AsSleeper());
    bool connected = false;
    try {
      connected = retrying.connectWithRetry("root\\cimv2", "hv1", "hv1\\admin", kFixturePassword)
                      .instance();
    } catch (const agent::win::WindowsApiException& error) {
      EXPECT_EQ(error.GetHResult(), c.script.back());
    }
    EXPECT_EQ(connected, c.connected);
    EXPECT_EQ(standIn_->Count(WbemCall::ConnectServer), c.calls);
    EXPECT_EQ(sleeper.Delays(), c.sleeps);
  }
  // The locator failure is no WindowsApiException and is not retried.
  SetUp();
  testing::RecordingSleeper sleeper;
  standIn_->Script(WbemCall::CreateLocator, {platform::E_FAIL});
  RetryingConnection retrying(&Namespace::Connect, sleeper.AsSleeper());
  EXPECT_EQ(CatchError([&] { retrying.connectWithRetry("root\\cimv2", "hv1", "", ""); }).number,
            msg::kWmiLocatorFailed);
  EXPECT_TRUE(sleeper.Delays().empty());
}

TEST_F(ConnectTest, RetrySleepEndsAtShutdown) {
  patterns::CurrentThread thread;
  thread.Shutdown();
  standIn_->Script(WbemCall::ConnectServer, {platform::RPC_S_SERVER_UNAVAILABLE_HR});
  RetryingConnection retrying(&Namespace::Connect, AbortableSleeper(thread));
  EXPECT_THROW(retrying.connectWithRetry("root\\cimv2", "hv1", "hv1\\admin", kFixturePassword),
               patterns::WaitAbortedException);
  EXPECT_EQ(standIn_->Count(WbemCall::ConnectServer), 1u);
}

TEST_F(ConnectTest, CacheSharesConnectionsAcrossCaseAndReconnectsWhenNeeded) {
  std::atomic<int> connects{0};
  auto cache = std::make_shared<CachingConnection>(
      [&](const std::string& ns, const std::string& server, const std::string& user,
          const std::string& password) {
        ++connects;
        return Namespace::Connect(ns, server, user, password);
      });
  standIn_->Repository().FindHost("hv1")->AddAccount("Admin", kFixturePassword);
  Namespace first = cache->connect("root\\cimv2", "HV1", "Admin", kFixturePassword);
  Namespace second = cache->connect("ROOT\\CIMV2", "hv1", "admin", "another password");
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(first.instance(), second.instance());

  // A disconnected proxy is replaced.
  standIn_->DisconnectProxies("hv1");
  Namespace third = cache->connect("root\\cimv2", "hv1", "admin", kFixturePassword);
  EXPECT_EQ(connects, 2);
  EXPECT_NE(third.instance(), first.instance());
  EXPECT_TRUE(third.instance()->IsHandlerConnected());

  // A missing namespace is never cached.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(cache->connect("root\\MSCluster", "hv1", "admin", kFixturePassword).instance(),
              nullptr);
  EXPECT_EQ(connects, 4);

  // A failed connect leaves the cache as it was.
  standIn_->Script(WbemCall::ConnectServer, {platform::WBEM_E_FAILED},
                   {"", "root\\virtualization\\v2", "", ""});
  EXPECT_THROW(cache->connect("root\\virtualization\\v2", "hv1", "admin", kFixturePassword),
               agent::win::WindowsApiException);
  EXPECT_TRUE(
      cache->connect("root\\virtualization\\v2", "hv1", "admin", kFixturePassword).instance());
  EXPECT_EQ(connects, 6);
}

TEST_F(ConnectTest, CacheServesEightThreadsWithoutHoldingItsLockAcrossAConnect) {
  auto gate = std::make_shared<platform::WbemGate>();
  standIn_->SetGate(WbemCall::ConnectServer, gate);
  NamespaceFactory factory =
      MakeNamespaceFactory("hv1\\admin", kFixturePassword, sleeper_.AsSleeper());
  std::vector<std::thread> threads;
  std::vector<platform::WbemServicesInterface*> results(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      results[i] = factory(i % 2 ? "root\\cimv2" : "root\\virtualization\\v2", "hv1").instance();
    });
  }
  // Every thread reaches a connect while the others' connects are held.
  gate->WaitForArrivals(8);
  gate->Open();
  for (auto& t : threads) t.join();
  for (auto* r : results) EXPECT_NE(r, nullptr);
  // Later calls find the cached namespaces.
  const std::size_t connects = standIn_->Count(WbemCall::ConnectServer);
  EXPECT_EQ(factory("root\\cimv2", "hv1").instance()->IsHandlerConnected(), true);
  EXPECT_EQ(standIn_->Count(WbemCall::ConnectServer), connects);
}

TEST(ErrorTextTest, TextsOfWmiAndSystemCodes) {
  EXPECT_EQ(GetErrorText(platform::WBEM_E_INVALID_NAMESPACE), "Invalid namespace (0x8004100e)");
  EXPECT_EQ(GetErrorText(platform::RPC_S_SERVER_UNAVAILABLE_HR),
            "The RPC server is unavailable. (0x800706ba)");
  EXPECT_EQ(GetErrorText(static_cast<std::int32_t>(0x80044000u)), " (0x80044000)");
  EXPECT_EQ(GetErrorText(1), " (0x1)");
}

}  // namespace
}  // namespace wmi
