#include "agent/browse/feature_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/agent_info.h"
#include "csl/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace browse_features_test {

using List = std::vector<std::string>;

// A feature manager on a chosen operating-system version code.
class ManagerOn : public vorm::browse::FeatureManager {
 public:
  ManagerOn(const vorm::AgentInfo& info, int code) : FeatureManager(info), code_(code) {}

 protected:
  int osVersionCode() const override { return code_; }
  bool isServer2008() const override { return false; }

 private:
  int code_;
};

class FeatureManagerTest : public ::testing::Test {
 protected:
  vorm::ScopedConsoleApiVersion6 consoleApi_{false};
  void Touch(const std::string& relative) {
    const std::filesystem::path path = std::filesystem::path(folder_.path()) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  platform::testing::TempFolder folder_;
  vorm::AgentInfo info_{folder_.path() + "/"};
};

struct FeatureCase {
  int32_t feature;
  int status;
  List options;
};

TEST_F(FeatureManagerTest, AnswersTheFeatureTable) {
  const FeatureCase cases[] = {
      {0, 0, {"BETTER"}},
      {1, 0, {"NONE", "AES256"}},
      {2, 0, {"NONE", "FILES", "DIRECTORIES", "SUMMARY"}},
      {3, 0, {"BACKUP", "CUSTOM"}},
      {4, 0, {"WEEKLY", "MONTHLY", "CUSTOM"}},
      {6, 0, {"FULL", "TRANSACTION_LOG", "DIFFERENTIAL"}},
      {7, 0, {"FULL", "INCREMENTAL"}},
      {8, 0, {"FULL", "INCREMENTAL", "DIFFERENTIAL"}},
      {10, 0, {"true"}},
      {17, 0, {"true"}},
      {26, 0, {"NOTIFICATION"}},
      {27, 0, {}},
      {28, 0, {}},
      {36, 0, {}},
      {42, 0, {"true"}},
      {48, 0, {"false"}},
      {49, 0, {"true"}},
      {50, 0, {"true"}},
      {52, 0, {"SYSTEM_FILES"}},
      {11, -8, {"untouched"}},
      {14, -8, {"untouched"}},
      {20, -8, {"untouched"}},
      {21, -8, {"untouched"}},
      {25, -8, {"untouched"}},
      {46, -8, {"untouched"}},
      {51, -8, {"untouched"}},
      {53, -8, {"untouched"}},
      {-1, -8, {"untouched"}},
  };
  ManagerOn manager(info_, 16);
  for (const FeatureCase& c : cases) {
    // Twice: the second answer may come from the kept lists.
    for (int round = 0; round < 2; ++round) {
      List items{"untouched"};
      EXPECT_EQ(manager.getFeatureOptions(c.feature, items), c.status) << c.feature;
      EXPECT_EQ(items, c.options) << c.feature << " round " << round;
    }
  }
}

TEST_F(FeatureManagerTest, SystemStateAndUpgradeFollowTheVersionCode) {
  struct {
    int code;
    List systemState;
    List upgrade;
  } cases[] = {{7, {"System state"}, {"false"}},
               {8, {"SYSTEM_FILES"}, {"false"}},
               {9, {"SYSTEM_FILES"}, {"true"}}};
  for (const auto& c : cases) {
    ManagerOn manager(info_, c.code);
    List items;
    EXPECT_EQ(manager.getFeatureOptions(52, items), 0);
    EXPECT_EQ(items, c.systemState) << c.code;
    EXPECT_EQ(manager.getFeatureOptions(50, items), 0);
    EXPECT_EQ(items, c.upgrade) << c.code;
  }
}

// An empty answer is asked again; a non-empty one is kept for the manager's
// life, also when what it rests on changes.
TEST_F(FeatureManagerTest, KeepsOnlyNonEmptyCacheableAnswers) {
  ManagerOn manager(info_, 16);
  List items{"stale"};
  EXPECT_EQ(manager.getFeatureOptions(24, items), 0);
  EXPECT_TRUE(items.empty());
  {
    vorm::ScopedConsoleApiVersion6 accepted(true);
    EXPECT_EQ(manager.getFeatureOptions(24, items), 0);
    EXPECT_EQ(items, List{"true"});
  }
  EXPECT_EQ(manager.getFeatureOptions(24, items), 0);
  EXPECT_EQ(items, List{"true"});
  // A new manager has kept nothing.
  ManagerOn fresh(info_, 16);
  EXPECT_EQ(fresh.getFeatureOptions(24, items), 0);
  EXPECT_TRUE(items.empty());
  // An old system never answers "true".
  vorm::ScopedConsoleApiVersion6 accepted(true);
  ManagerOn old(info_, 4);
  EXPECT_EQ(old.getFeatureOptions(24, items), 0);
  EXPECT_TRUE(items.empty());
}

int Kolkata() { return 330; }
int StJohnsWinter() { return -210; }
int Utc() { return 0; }

TEST_F(FeatureManagerTest, FormatsTheZoneOffsetEveryTime) {
  ManagerOn manager(info_, 16);
  const std::pair<ZoneOffsetProvider, const char*> cases[] = {
      {&Kolkata, "+05:30"}, {&StJohnsWinter, "-03:30"}, {&Utc, "+00:00"}};
  for (const auto& [provider, text] : cases) {
    csl::testing::ScopedZoneOffsetProvider zone(provider);
    List items;
    EXPECT_EQ(manager.getFeatureOptions(9, items), 0);
    EXPECT_EQ(items, List{text});
  }
}

TEST_F(FeatureManagerTest, LiveOptionsComeFromTheConfigurationFolder) {
  for (const char* name :
       {"ScheduleScripts/z.bat", "ScheduleScripts/b.CMD", "ScheduleScripts/a.BAT",
        "ScheduleScripts/c.exe", "ScheduleScripts/notes.txt", "mail.flt", "Other.FLT", "x.flt.bak"})
    Touch(name);
  ManagerOn manager(info_, 16);
  List items{"kept"};
  EXPECT_EQ(manager.getLiveOptions(0, items), 0);
  EXPECT_EQ(items, (List{"kept", "a.BAT", "z.bat", "b.CMD", "c.exe"}));
  items.clear();
  EXPECT_EQ(manager.getLiveOptions(1, items), 0);
  EXPECT_EQ(items, (List{"Other.FLT", "mail.flt"}));
  items.clear();
  EXPECT_EQ(manager.getLiveOptions(3, items), 0);
  EXPECT_EQ(items, List{"System state"});
  EXPECT_EQ(manager.getLiveOptions(2, items), -8);
  EXPECT_EQ(items, List{"System state"});
}

TEST_F(FeatureManagerTest, LiveFeaturesAnswerEachNameOnce) {
  ManagerOn manager(info_, 16);
  vorm__LiveFeaturesRequest request;
  request.features = {"live_feature_cbfs_mount", "live_feature_vra_mount", "bogus",
                      "live_feature_cbfs_mount"};
  vorm__LiveFeaturesResponse response;
  EXPECT_EQ(manager.getLiveFeatures(request, response), 0);
  std::vector<std::pair<std::string, List>> answered;
  for (const agentdata__NamedList& list : response.features.namedProperties) {
    answered.emplace_back(list.field, list.values);
    EXPECT_FALSE(list.localizeField || list.localizeValues);
  }
  const std::vector<std::pair<std::string, List>> expected = {
      {"live_feature_cbfs_mount", {"LIVE_FEATURE_STATUS_NOT_AVAILABLE"}},
      {"live_feature_vra_mount", {}},
      {"bogus", {"LIVE_FEATURE_STATUS_NOT_SUPPORTED"}}};
  EXPECT_EQ(answered, expected);
}

TEST_F(FeatureManagerTest, ConcurrentCallersSeeTheSameAnswers) {
  ManagerOn manager(info_, 16);
  std::vector<std::thread> callers;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        List items;
        if (manager.getFeatureOptions(1, items) != 0 || items != List{"NONE", "AES256"})
          ++failures[t];
        static const int32_t kOthers[] = {0, 2, 9, 10, 24, 26, 48, 50, 52};
        if (manager.getFeatureOptions(kOthers[round % 9], items) != 0) ++failures[t];
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace browse_features_test
