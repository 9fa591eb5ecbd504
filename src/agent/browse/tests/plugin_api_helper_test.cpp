#include "agent/browse/plugin_api_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/browse/tests/plugin_test_support.h"
#include "agent/config/pelmar_exception.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace browse_plugin_test {

constexpr int32_t kSql2012Type = 20;
constexpr int32_t kVolumeImageType = 21;
constexpr int32_t kVSphereType = 19;
constexpr const char* kSql2012Library = "WyvSql2012Plg.dll";

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class PluginAPIHelperTest : public ::testing::Test {
 protected:
  // Runs one VerifyCredentials with the scripted plug-in; the plug-in's
  // recorded calls go to `calls`.
  int32_t Verify(int32_t type, const std::vector<std::string>& script,
                 const agentdata__Credentials& credentials, std::vector<std::string>* calls) {
    plugins_host_testing::TestPluginScript plugin(folder_.path(), script);
    plugins_host_testing::ScopedPluginHost host;
    vorm__VerifyDataSourceCredentialsResponse response;
    vorm::PluginAPIHelper::Create(type, &info_)
        ->VerifyCredentials(credentials, agentdata__NamedList(), response);
    if (calls != nullptr) *calls = plugin.recorded();
    std::remove(plugin.recordFile().c_str());
    if (type == kSql2012Type) {
      EXPECT_EQ(LiveBrowses(kSql2012Library), 0);
    }
    return response.result.status;
  }

  vorm__getDataSourceLiveObjectsResponse Live(int32_t type, const std::vector<std::string>& script,
                                              const std::vector<agentdata__Pair>& options,
                                              const agentdata__Credentials* credentials,
                                              std::vector<std::string>* calls) {
    plugins_host_testing::TestPluginScript plugin(folder_.path(), script);
    plugins_host_testing::ScopedPluginHost host;
    vorm__getDataSourceLiveObjectsResponse response;
    vorm::PluginAPIHelper::Create(type, &info_)
        ->GetLiveObjects("instances", options, credentials, response);
    if (calls != nullptr) *calls = plugin.recorded();
    std::remove(plugin.recordFile().c_str());
    EXPECT_EQ(LiveBrowses(kSql2012Library), 0);
    return response;
  }

  // A job file holding the given values (secret keys enciphered).
  void WriteJob(const std::string& name, const std::vector<std::pair<int, std::string>>& values,
                const std::vector<std::pair<int, std::string>>& secrets) {
    VTaskData job;
    for (const auto& [key, value] : values) job.SetValue(key, value);
    for (const auto& [key, value] : secrets) job.SetEncryptedValueCString(key, value.c_str());
    ASSERT_GT(job.SaveToFile(info_.getJobFilePath(name)), 0);
  }

  platform::testing::TempFolder folder_;
  MemoryAgentInfo info_{folder_.path()};
};

TEST_F(PluginAPIHelperTest, PluginResultsBecomeStatuses) {
  // The same plug-in answer means different things to the two operations.
  const struct {
    int32_t result;
    int32_t verifyStatus;
    int32_t liveStatus;
  } cases[] = {
      {0, 0, 0},        {8, -252, -252},  {1, -252, -252},  {7, -253, -253}, {9, -254, -254},
      {11, -600, -255}, {12, -602, -255}, {13, -256, -255}, {-1, -26, -26},  {-7, -255, -255},
  };
  agentdata__Credentials credentials;
  credentials.username = "sa";
  for (const auto& c : cases) {
    const std::vector<std::string> script = {"result " + std::to_string(c.result)};
    std::vector<std::string> calls;
    EXPECT_EQ(Verify(kSql2012Type, script, credentials, &calls), c.verifyStatus) << c.result;
    EXPECT_TRUE(Has(calls, "initializeForMode 1")) << c.result;
    EXPECT_EQ(Live(kSql2012Type, script, {}, &credentials, nullptr).result.status, c.liveStatus)
        << c.result;
  }
}

TEST_F(PluginAPIHelperTest, BrowseObjectIsClosedAndGivenBackOnEveryPath) {
  for (const char* script : {"result 0", "result 8", "throw verifyCredentials other"}) {
    std::vector<std::string> calls;
    Verify(kSql2012Type, {script}, agentdata__Credentials(), &calls);
    const auto close = std::find(calls.begin(), calls.end(), "close");
    ASSERT_NE(close, calls.end()) << script;
    EXPECT_NE(std::find(close, calls.end(), "deleteBrowse"), calls.end()) << script;
  }
  // A thrown plug-in failure is a general credential failure.
  EXPECT_EQ(
      Verify(kSql2012Type, {"throw verifyCredentials plugin"}, agentdata__Credentials(), nullptr),
      -255);
}

TEST_F(PluginAPIHelperTest, DataSourceWithoutPluginIsABrowseError) {
  plugins_host_testing::ScopedPluginHost host;
  auto helper = vorm::PluginAPIHelper::Create(0, &info_);
  EXPECT_EQ(helper->pluginCode(), 24);
  vorm__VerifyDataSourceCredentialsResponse verified;
  helper->VerifyCredentials(agentdata__Credentials(), agentdata__NamedList(), verified);
  EXPECT_EQ(verified.result.status, -451);
  vorm__getDataSourceLiveObjectsResponse live;
  helper->GetLiveObjects("q", {}, nullptr, live);
  EXPECT_EQ(live.result.status, -451);
}

TEST_F(PluginAPIHelperTest, VolumeImageCredentialsComeFromTheJobNamedByJobId) {
  WriteJob("SqlJob", {{12030, "sqluser"}}, {{12040, "sqlpass"}});
  WriteJob("WinJob", {{3491, "winuser"}, {3493, "CORP"}}, {{3492, "winpass"}});
  const struct {
    std::vector<std::pair<std::string, std::string>> pairs;
    int32_t status;
    std::string credentials;  // as the plug-in recorded them; empty: never asked
  } cases[] = {
      {{{"JobId", "SqlJob"}}, 0, "credentials sqluser|given|sqlpass"},
      // Any case of the key; the job name between the last backslash and the
      // last colon.
      {{{"jobid", "C:\\jobs\\WinJob:1234"}}, 0, "credentials winuser|CORP|winpass"},
      {{{"JOBID", "WinJob"}}, 0, "credentials winuser|CORP|winpass"},
      {{{"Instance", "x"}}, -600, ""},
      {{{"JobId", "Missing"}}, -602, ""},
      {{{"JobId", "..\\..\\etc:passwd"}}, -602, ""},
  };
  for (const auto& c : cases) {
    agentdata__Credentials credentials;
    credentials.username = "console";
    credentials.domain = "given";
    credentials.password = "typed";
    credentials.customInfo.push_back(PairListObject(c.pairs));
    std::vector<std::string> calls;
    EXPECT_EQ(Verify(kVolumeImageType, {"result 0"}, credentials, &calls), c.status)
        << c.pairs.front().second;
    EXPECT_EQ(Has(calls, "verifyCredentials"), !c.credentials.empty());
    if (!c.credentials.empty()) {
      auto found = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
        return line.rfind("credentials ", 0) == 0;
      });
      ASSERT_NE(found, calls.end());
      EXPECT_EQ(found->substr(0, c.credentials.size()), c.credentials);
    }
  }
}

TEST_F(PluginAPIHelperTest, ExtensionPairsBecomeCustomValues) {
  agentdata__Credentials credentials;
  credentials.username = "u";
  credentials.password = "p";
  // Keys lower-cased; the later of two keys that differ only in case wins.
  credentials.customInfo.push_back(PairListObject({{"Server", "one"}, {"SERVER", "two"}}));
  std::vector<std::string> calls;
  EXPECT_EQ(Verify(kVSphereType, {"result 0"}, credentials, &calls), 0);
  EXPECT_TRUE(Has(calls, "credentials u||p|server=two"));

  // SQL Server 2012: the instance of the converter wins over the pair list;
  // without an instance pair the pair list is read.
  agentdata__Credentials sql = credentials;
  sql.customInfo = {
      PairListObject({{"Instance", "$SQL2012$:\\Instance=SU5TVDE="}, {"Other", "v"}})};
  EXPECT_EQ(Verify(kSql2012Type, {"result 0"}, sql, &calls), 0);
  EXPECT_TRUE(Has(calls, "credentials u||p|Instance=INST1"));
  sql.customInfo = {PairListObject({{"Other", "v"}})};
  EXPECT_EQ(Verify(kSql2012Type, {"result 0"}, sql, &calls), 0);
  EXPECT_TRUE(Has(calls, "credentials u||p|other=v"));
}

TEST_F(PluginAPIHelperTest, LiveObjectsAndOptionsReachTheConsole) {
  const std::vector<std::string> script = {"result 0", "live inst1|id-1|SQL_INSTANCE",
                                           "live inst2|id-2|SQL_INSTANCE"};
  agentdata__Pair option;
  option.field = "Password";
  option.value = "s3cret-value";
  agentdata__Pair user;
  user.field = "user";
  user.value = "bob";
  TraceRecorder trace;
  std::vector<std::string> calls;
  const auto response = Live(kSql2012Type, script, {user, option}, nullptr, &calls);
  EXPECT_EQ(response.result.status, 0);
  ASSERT_EQ(response.items.size(), 2u);
  EXPECT_EQ(response.items[0].name, "inst1");
  EXPECT_EQ(response.items[1].id, "id-2");
  EXPECT_EQ(response.items[1].type, "SQL_INSTANCE");
  ASSERT_EQ(response.items[0].customListFields.size(), 1u);
  // The plug-in gets the options in order, and no credentials record.
  const auto first = std::find(calls.begin(), calls.end(), "option user=bob");
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(*(first + 1), "option Password=s3cret-value");
  EXPECT_TRUE(Has(calls, "credentials none"));
  // The objects go back before the browse object.
  const auto released = std::find(calls.begin(), calls.end(), "releaseLiveObjects");
  ASSERT_NE(released, calls.end());
  EXPECT_NE(std::find(released, calls.end(), "deleteBrowse"), calls.end());
  // The trace shows the option's name, never its value.
  EXPECT_NE(trace.text().find("user[bob]"), std::string::npos) << trace.text();
  EXPECT_NE(trace.text().find("Password[***]"), std::string::npos);
  EXPECT_EQ(trace.text().find("s3cret"), std::string::npos);
}

TEST(PluginApiHelperTrace, PasswordOptionsAreMasked) {
  const std::pair<std::string, bool> cases[] = {
      {"password", true}, {"DbPassWord", true}, {"PASSPHRASE", true},
      {"user", false},    {"instance", false},
  };
  for (const auto& [name, masked] : cases)
    EXPECT_EQ(vorm::traceableOptionValue(name, "v") == "***", masked) << name;
}

}  // namespace browse_plugin_test
