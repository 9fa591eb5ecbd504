#include "host/schedule_registrations.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "coordinator/core/testing/record_test_support.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/persistent_configuration.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using coordinator::testing::ToJson;

// A configuration store over a file of the given JSON text, in a folder of
// the test's own.
class ConfigurationFile {
 public:
  explicit ConfigurationFile(const std::string& json) {
    std::string pattern = (fs::temp_directory_path() / "ostravel-sections-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    std::ofstream(folder_ / "Test.cfg") << json;
    storage_ = std::make_unique<patterns::win::FileStorage>(folder_.string());
    configuration_ = std::make_unique<patterns::PersistentConfiguration>(
        lifetime_, *storage_, serializer_, lock_, strategy_, "Test.cfg");
  }
  ~ConfigurationFile() {
    configuration_.reset();
    fs::remove_all(folder_);
  }
  patterns::ConfigurationInterface& Get() { return *configuration_; }

 private:
  fs::path folder_;
  patterns::LifetimeManager lifetime_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kCompact};
  patterns::win::CriticalSection lock_;
  patterns::NullExceptionStrategy strategy_;
  std::unique_ptr<patterns::win::FileStorage> storage_;
  std::unique_ptr<patterns::PersistentConfiguration> configuration_;
};

// The property set keeps its keys in order.
constexpr char kUnlimited[] =
    R"("BandwidthThrottling.DOW":"","BandwidthThrottling.EndTime":"","BandwidthThrottling.StartTime":"",)"
    R"("BandwidthThrottling.Unlimited":true,"BandwidthThrottling.Usage":0)";

// A backup task sees "BackupDefaults" and the bandwidth keys; a restore task
// sees "BackupDefaults" overlaid by "RestoreDefaults" and no bandwidth keys.
TEST(TaskDefaults, BackupAndRestoreTasksReadTheirSections) {
  struct Case {
    const char* name;
    const char* configuration;
    std::string backup;
    std::string restore;
  };
  const Case cases[] = {
      {"no sections", "{}", std::string("{") + kUnlimited + "}", "{}"},
      {"restore overrides a shared key",
       R"({"BackupDefaults": {"Shared": "backup", "OnlyBackup": 1},
           "RestoreDefaults": {"Shared": "restore", "OnlyRestore": true}})",
       std::string(R"({)") + kUnlimited + R"(,"OnlyBackup":1,"Shared":"backup"})",
       R"({"OnlyBackup":1,"OnlyRestore":true,"Shared":"restore"})"},
      {"bandwidth limits",
       R"({"BandwidthThrottling": {"Enabled": true, "MaxBandwidthInKilobitsPerSecond": 512,
           "DaysOfWeek": "0111110", "StartTime": "08:00", "EndTime": "18:00"}})",
       R"({"BandwidthThrottling.DOW":"1-5","BandwidthThrottling.EndTime":"18:00",)"
       R"("BandwidthThrottling.StartTime":"08:00","BandwidthThrottling.Unlimited":false,"BandwidthThrottling.Usage":512})",
       "{}"},
      {"throttling on without a day throttles no day",
       R"({"BandwidthThrottling": {"Enabled": true, "MaxBandwidthInKilobitsPerSecond": 512}})",
       R"({"BandwidthThrottling.DOW":"","BandwidthThrottling.EndTime":"",)"
       R"("BandwidthThrottling.StartTime":"","BandwidthThrottling.Unlimited":true,"BandwidthThrottling.Usage":512})",
       "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigurationFile file(c.configuration);
    patterns::InMemoryPropertySet backup;
    ReadBackupTaskDefaults(file.Get(), backup);
    EXPECT_EQ(ToJson(backup), c.backup);
    patterns::InMemoryPropertySet restore;
    ReadRestoreTaskDefaults(file.Get(), restore);
    EXPECT_EQ(ToJson(restore), c.restore);
  }
}

TEST(TaskDefaults, RetentionPolicyNameIgnoresCaseAndIsEmptyWhenUnknown) {
  ConfigurationFile absent("{}");
  EXPECT_EQ(RetentionPolicyName(absent.Get(), "policy-7"), "");

  ConfigurationFile file(R"({"RetentionPolicies": {"LastRetentionId": 2, "Policies": [
      {"PolicyID": "Policy-7", "VaultPolicyID": 1, "Name": "Seven days"},
      {"PolicyID": "policy-30", "VaultPolicyID": 2, "Name": "Thirty days"}]}})");
  const std::pair<const char*, const char*> cases[] = {
      {"policy-7", "Seven days"}, {"POLICY-30", "Thirty days"}, {"policy-8", ""}, {"", ""}};
  for (const auto& [id, name] : cases) EXPECT_EQ(RetentionPolicyName(file.Get(), id), name) << id;
}

}  // namespace
}  // namespace agent
