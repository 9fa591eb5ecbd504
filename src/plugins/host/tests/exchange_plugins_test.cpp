#include "plugins/host/exchange_plugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csl/testing/temp_folder_test.h"
#include "plugins/host/testing/test_plugin_script.h"

namespace {

class ExchangePluginsTest : public csl::testing::TempFolderTest {};

TEST_F(ExchangePluginsTest, AnswersOfTheLoadedPlugin) {
  plugins_host_testing::TestPluginScript script(
      dir_.string(), {"server-name EXSRV", "state 2", "task-prefix $JOB$"});
  plugins_host_testing::ScopedPluginHost scope;
  EXPECT_EQ(exchangeVssServerName(), "EXSRV");
  EXPECT_TRUE(isExchangeVssUsable());
  std::vector<std::string> converted = {"stale"};
  convertExchangeVssSelections({"a", "b"}, "EXSRV", converted);
  EXPECT_EQ(converted, (std::vector<std::string>{"$JOB$a", "$JOB$b"}));
  EXPECT_EQ(exchangeVssTaskPath("$EXCHANGEVSS$:\\SG1"), "$JOB$$EXCHANGEVSS$:\\SG1");
  EXPECT_EQ(scope.host().loader().users("WyvExchVssPlg.dll"), 1);
  scope.host().unloadPlugin(13);
}

TEST_F(ExchangePluginsTest, StatesOtherThanUsable) {
  plugins_host_testing::TestPluginScript script(dir_.string(), {"state 1"});
  plugins_host_testing::ScopedPluginHost scope;
  EXPECT_FALSE(isExchangeVssUsable());
  scope.host().unloadPlugin(13);
}

// No library of the Exchange 2010 plug-in exists: every answer is empty.
TEST_F(ExchangePluginsTest, APluginThatCannotBeLoadedAnswersNothing) {
  plugins_host_testing::ScopedPluginHost scope;
  EXPECT_EQ(exchange2010ServerName(), "");
  EXPECT_FALSE(isExchange2010Usable());
  std::vector<std::string> converted = {"stale"};
  convertExchange2010Selections({"a"}, "S", converted);
  EXPECT_TRUE(converted.empty());
  EXPECT_EQ(exchange2010TaskPath("x"), "");
  EXPECT_EQ(exchange2010RestoreDestination("x"), "");
}

}  // namespace
