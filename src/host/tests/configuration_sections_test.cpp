#include "host/configuration_sections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/persistent_configuration.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"

namespace agent {
namespace {

struct NoLifetime : patterns::LifetimeManagerInterface {
  std::shared_ptr<void> GetOwner() override { throw std::bad_weak_ptr(); }
  std::weak_ptr<void> GetWeakOwner() override { return {}; }
  void OnCreated(const std::function<void()>&) override {}
};

// A real configuration over a file holding the given JSON text ("" for none).
class Config {
 public:
  explicit Config(const std::string& json) {
    folder_ =
        std::filesystem::temp_directory_path() /
        ("ostravel-sections-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
    if (!json.empty()) std::ofstream(folder_ / "Ostravel.cfg") << json;
    storage_ = std::make_unique<patterns::win::FileStorage>(folder_.string());
    configuration_ = std::make_unique<patterns::PersistentConfiguration>(
        lifetime_, *storage_, serializer_, lock_, strategy_, "Ostravel.cfg");
  }
  ~Config() {
    configuration_.reset();
    std::filesystem::remove_all(folder_);
  }
  patterns::ConfigurationInterface& operator*() { return *configuration_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path folder_;
  NoLifetime lifetime_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  patterns::win::CriticalSection lock_;
  patterns::NullExceptionStrategy strategy_;
  std::unique_ptr<patterns::win::FileStorage> storage_;
  std::unique_ptr<patterns::PersistentConfiguration> configuration_;
};

TEST(ConfigurationSections, DefaultsWithoutAFile) {
  Config c("");
  const LogSettingsSection log = ReadLogSettingsSection(*c);
  EXPECT_EQ(log.maxLogFileSizeInMB, 1);
  EXPECT_EQ(log.fileCount, 4);
  EXPECT_EQ(log.maxLogsFolderSizeInMB, 1024);
  const AdvancedSection a = ReadAdvancedSection(*c);
  EXPECT_EQ(a.maximumConcurrency, 16);
  EXPECT_EQ(a.operationLingerPeriodInMinutes, 30);
  EXPECT_EQ(a.maximumBackupRetries, 2);
  EXPECT_EQ(a.protectedConfigurationUpdateDelayInMilliseconds, 15000);
  EXPECT_FALSE(a.enableTraceLog);
  EXPECT_EQ(a.traceLevel, 3);
  EXPECT_FALSE(a.enableWyvTraceLog);
  EXPECT_EQ(a.wyvTraceFlags, "ALL");
  EXPECT_TRUE(ReadVaultProfilesSection(*c).empty());
  const ProtectedHostsSection hosts = coordinator::readProtectedHostsSection(*c);
  EXPECT_TRUE(hosts.hosts.empty());
  EXPECT_EQ(hosts.inventoryUploadIntervalInSeconds, 900);
  const NetworkSection n = ReadNetworkSection(*c);
  EXPECT_EQ(n.port, 5444);
  EXPECT_EQ(n.heartbeatMonitorIntervalInSeconds, 5);
  EXPECT_EQ(n.managementLayerHeartbeatInSeconds, 30);
  EXPECT_EQ(n.offlineOperationTimeoutInMinutes, 30);
  EXPECT_EQ(n.minimumClientVersion, 0x0806);
  EXPECT_EQ(n.maximumClientVersion, 0x0806);
  const BandwidthThrottlingSection b = ReadBandwidthThrottlingSection(*c);
  EXPECT_FALSE(b.enabled);
  EXPECT_EQ(b.daysOfWeek, "0000000");
  EXPECT_EQ(b.startTime, "");
  EXPECT_EQ(b.endTime, "");
  EXPECT_EQ(b.maxBandwidthInKilobitsPerSecond, 0);
  const RetentionPoliciesSection r = ReadRetentionPoliciesSection(*c);
  EXPECT_EQ(r.lastRetentionId, -1);
  EXPECT_TRUE(r.policies.empty());
  const FileTransferSection f = ReadFileTransferSection(*c);
  EXPECT_EQ(f.uploadTimeoutInMinutes, 30);
  EXPECT_EQ(f.retainBy, coordinator::RetainByDate);
  EXPECT_EQ(f.maximumFileVersions, 2);
  EXPECT_TRUE(ReadSchedulerEnabled(*c));
}

TEST(ConfigurationSections, KeysAndRules) {
  struct Case {
    const char* json;
    std::function<void(patterns::ConfigurationInterface&)> check;
  };
  const Case cases[] = {
      {R"({"LogSettings": {"MaxLogFileSizeInMB": 10, "FileCount": 0, "MaxLogsFolderSizeInMB": -3}})",
       [](auto& c) {
         const auto s = ReadLogSettingsSection(c);
         EXPECT_EQ(s.maxLogFileSizeInMB, 10);
         EXPECT_EQ(s.fileCount, 4);
         EXPECT_EQ(s.maxLogsFolderSizeInMB, 1024);
       }},
      {R"({"LogSettings": {"FileCount": -3}})",
       [](auto& c) { EXPECT_EQ(ReadLogSettingsSection(c).fileCount, 4); }},
      {R"({"Advanced": {"MaximumConcurrency": 4, "OperationLingerPeriodInMinutes": 5,
           "MaximumBackupRetries": 0, "ProtectedConfigurationUpdateDelayInMilliseconds": 10,
           "EnableTraceLog": true, "TraceLevel": "Warning", "EnableWyvTraceLog": true,
           "WyvTraceFlags": "NET"}})",
       [](auto& c) {
         const auto a = ReadAdvancedSection(c);
         EXPECT_EQ(a.maximumConcurrency, 4);
         EXPECT_EQ(a.operationLingerPeriodInMinutes, 5);
         EXPECT_EQ(a.maximumBackupRetries, 0);
         EXPECT_EQ(a.protectedConfigurationUpdateDelayInMilliseconds, 10);
         EXPECT_TRUE(a.enableTraceLog);
         EXPECT_EQ(a.traceLevel, 1);
         EXPECT_TRUE(a.enableWyvTraceLog);
         EXPECT_EQ(a.wyvTraceFlags, "NET");
       }},
      {R"({"Advanced": {"MaximumConcurrency": 0, "OperationLingerPeriodInMinutes": -1}})",
       [](auto& c) {
         const auto a = ReadAdvancedSection(c);
         EXPECT_EQ(a.maximumConcurrency, 16);
         EXPECT_EQ(a.operationLingerPeriodInMinutes, 30);
       }},
      {R"({"Advanced": {"TraceLevel": "x"}})",
       [](auto& c) {
         try {
           ReadAdvancedSection(c);
           ADD_FAILURE();
         } catch (const std::logic_error& e) {
           EXPECT_STREQ(e.what(), "The string 'x' does not have a corresponding trace level.");
         }
       }},
      {R"({"Advanced": {"EnableTraceLog": "yes"}})",
       [](auto& c) { EXPECT_ANY_THROW(ReadAdvancedSection(c)); }},
      {R"({"Network": {"Port": 6000, "HeartbeatMonitorIntervalInSeconds": 3,
           "ManagementLayerHeartbeatInSeconds": 2, "OfflineOperationTimeoutInMinutes": 7,
           "MinimumClientVersion": "7.3"}})",
       [](auto& c) {
         const auto n = ReadNetworkSection(c);
         EXPECT_EQ(n.port, 6000);
         EXPECT_EQ(n.heartbeatMonitorIntervalInSeconds, 3);
         EXPECT_EQ(n.managementLayerHeartbeatInSeconds, 5);
         EXPECT_EQ(n.offlineOperationTimeoutInMinutes, 7);
         EXPECT_EQ(n.minimumClientVersion, 0x0703);
         EXPECT_EQ(n.maximumClientVersion, 0x0703);
       }},
      {R"({"Network": {"MaximumClientVersion": "9.1", "HeartbeatMonitorIntervalInSeconds": 0,
           "Port": -1}})",
       [](auto& c) {
         const auto n = ReadNetworkSection(c);
         EXPECT_EQ(n.minimumClientVersion, 0x0901);
         EXPECT_EQ(n.maximumClientVersion, 0x0901);
         EXPECT_EQ(n.heartbeatMonitorIntervalInSeconds, 5);
         EXPECT_EQ(n.port, 5444);
       }},
      {R"({"ProtectedHosts": {"VcenterInventoryUploadIntervalInSeconds": 60,
           "HostA": {"Address": "10.0.0.1", "UserName": "a", "Password$": "p"},
           "hosta": {"Address": "10.0.0.2"},
           "vcenterinventoryuploadintervalinseconds": {"Address": "x"}}})",
       [](auto& c) {
         const auto h = coordinator::readProtectedHostsSection(c);
         EXPECT_EQ(h.inventoryUploadIntervalInSeconds, 60);
         ASSERT_EQ(h.hosts.size(), 1u);
         EXPECT_EQ(h.hosts.begin()->second.address.size(), 8u);  // one of the two, whole
       }},
      {R"({"BandwidthThrottling": {"Enabled": true}})",
       [](auto& c) {
         const auto b = ReadBandwidthThrottlingSection(c);
         EXPECT_TRUE(b.enabled);
         EXPECT_EQ(b.daysOfWeek, "");
         EXPECT_EQ(b.maxBandwidthInKilobitsPerSecond, 0);
       }},
      {R"({"BandwidthThrottling": {"DaysOfWeek": "0111110", "StartTime": "08:00",
           "EndTime": "18:00", "MaxBandwidthInKilobitsPerSecond": 512}})",
       [](auto& c) {
         const auto b = ReadBandwidthThrottlingSection(c);
         EXPECT_EQ(b.daysOfWeek, "0111110");
         EXPECT_EQ(b.startTime, "08:00");
         EXPECT_EQ(b.endTime, "18:00");
         EXPECT_EQ(b.maxBandwidthInKilobitsPerSecond, 512);
       }},
      {R"({"RetentionPolicies": {"LastRetentionId": 3, "Policies": [
           {"PolicyID": "p1", "VaultPolicyID": 9, "Name": "Daily", "ArchiveDays": 1,
            "OnlineCopies": 2, "OnlineDays": 3}, {"Name": "Bare"}]}})",
       [](auto& c) {
         const auto r = ReadRetentionPoliciesSection(c);
         EXPECT_EQ(r.lastRetentionId, 3);
         ASSERT_EQ(r.policies.size(), 2u);
         EXPECT_EQ(r.policies.front().policyId, "p1");
         EXPECT_EQ(r.policies.front().vaultPolicyId, 9);
         EXPECT_EQ(r.policies.front().onlineDays, 3);
         EXPECT_EQ(r.policies.back().vaultPolicyId, -1);
         EXPECT_EQ(r.policies.back().name, "Bare");
       }},
      {R"({"RetentionPolicies": {"Policies": [{"Name": "x"}, {"Name": "y"}]}})",
       [](auto& c) { EXPECT_ANY_THROW(ReadRetentionPoliciesSection(c)); }},
      {R"({"FileTransfer": {"RetainBy": "version", "UploadTimeoutInMinutes": 5,
           "MaximumFileVersions": 0}})",
       [](auto& c) {
         const auto f = ReadFileTransferSection(c);
         EXPECT_EQ(f.retainBy, coordinator::RetainByVersion);
         EXPECT_EQ(f.uploadTimeoutInMinutes, 5);
         EXPECT_EQ(f.maximumFileVersions, 2);
       }},
      {R"({"FileTransfer": {"RetainBy": "Size"}})",
       [](auto& c) { EXPECT_EQ(ReadFileTransferSection(c).retainBy, coordinator::RetainByDate); }},
      {R"({"Scheduler": {}})", [](auto& c) { EXPECT_TRUE(ReadSchedulerEnabled(c)); }},
      {R"({"Scheduler": {"Enabled": false}})",
       [](auto& c) { EXPECT_FALSE(ReadSchedulerEnabled(c)); }},
      {R"({"VaultProfiles": {"Profiles": [{"Server0.Account": "acct", "Server0.BufferSize": 64,
           "Server0.Encrypted": true, "Server0.Name": "v1", "Server0.Retry_Delay": 1,
           "Server0.Retry_Period": 2, "Server0.Username": "u", "Server0.Password$": "secret",
           "Server0.VAULT_ID": "vid", "Server0.COMPUTER_ID": "cid", "Server0.Computername": "pc",
           "Server0.Net_Address": "a1,a2", "Server0.Service_Number": "1,2,3"}]}})",
       [](auto& c) {
         const auto profiles = ReadVaultProfilesSection(c);
         ASSERT_EQ(profiles.size(), 1u);
         const VaultProfile& p = profiles.front();
         EXPECT_EQ(p.account, "acct");
         EXPECT_EQ(p.bufferSize, 64);
         EXPECT_TRUE(p.encrypted);
         EXPECT_EQ(p.name, "v1");
         EXPECT_EQ(p.retryPeriod, 2);
         EXPECT_EQ(p.password.view(), "secret");
         EXPECT_EQ(p.vaultId, "vid");
         EXPECT_EQ(p.networkAddresses, (std::list<std::string>{"a1", "a2"}));
         EXPECT_EQ(p.serviceNumbers.size(), 3u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      Config config(c.json);
      c.check(*config);
    } catch (const VI18NError& e) {
      ADD_FAILURE() << e.GetMessage()->ToString();
    }
  }
}

// The values on which the start-up check and the Hyper-V environments used to
// read "ProtectedHosts" differently: the one reader gives the stricter result,
// read from the configuration or from the section. Of two names that differ
// only in case, the later entry of the section set wins whole (no mix of
// their fields); the set's order is its own, so either may be the later.
TEST(ConfigurationSections, ProtectedHostsReadOneWayEverywhere) {
  struct Row {
    const char* section;
    std::int64_t interval;
    std::set<std::string> hosts;  // "name=address/user/password;" in map order, any of these
  };
  const Row rows[] = {
      {R"({"VcenterInventoryUploadIntervalInSeconds": 0})", 900, {""}},
      {R"({"VcenterInventoryUploadIntervalInSeconds": -60})", 900, {""}},
      {R"({"VcenterInventoryUploadIntervalInSeconds": 1})", 1, {""}},
      {R"({"HostA": {"Address": "a1", "UserName": "u1", "Password$": "p1"},
           "hosta": {"Address": "a2"}})",
       900,
       {"HostA=a1/u1/p1;", "hosta=a2//;"}},
      {R"({"a_b": {"Address": "1"}, "aZ": {"Address": "2"}})", 900, {"aZ=2//;a_b=1//;"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.section);
    Config c(std::string(R"({"ProtectedHosts": )") + row.section + "}");
    patterns::InMemoryPropertySet section;
    ASSERT_TRUE((*c).ReadSection("ProtectedHosts", section));
    std::set<std::string> seen;
    for (const ProtectedHostsSection& read :
         {coordinator::readProtectedHostsSection(*c), coordinator::readProtectedHosts(section)}) {
      EXPECT_EQ(read.inventoryUploadIntervalInSeconds, row.interval);
      std::string hosts;
      for (const auto& [name, host] : read.hosts)
        hosts += name + "=" + host.address + "/" + host.userName + "/" +
                 std::string(host.password.view()) + ";";
      EXPECT_EQ(row.hosts.count(hosts), 1u) << hosts;
      seen.insert(hosts);
    }
    EXPECT_EQ(seen.size(), 1u) << "the two reads differ";
  }
}

}  // namespace
}  // namespace agent
