#include "plugins/plugins.h"

#include <gtest/gtest.h>

#include <locale>
#include <thread>
#include <vector>

namespace {

TEST(Plugins, RegistryIsOneObjectThatKeepsTheListAndClaimsNoName) {
  IPlugins* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &IPlugins::instance(); });
  for (auto& t : threads) t.join();
  for (IPlugins* p : seen) EXPECT_EQ(p, &IPlugins::instance());

  IPlugins& registry = IPlugins::instance();
  registry.setPluginsString("SQL,Exchange");
  EXPECT_EQ(registry.pluginsString(), "SQL,Exchange");

  // Nothing is loaded, so even the mail name space gets no segment types.
  for (const char* name : {"$EXCHMAPI$:\\Mailbox\\Inbox\\item", "C:\\Data\\file.txt", ""}) {
    std::vector<int> types;
    registry.catalog_GetSegmentType(name, types);
    EXPECT_TRUE(types.empty()) << name;
    std::vector<int> kept{7, 8};
    registry.catalog_MoveSegmentType(name, kept);
    EXPECT_EQ(kept, (std::vector<int>{7, 8})) << name;
  }
}

TEST(Plugins, IequalsWithLocale) {
  const std::locale classic = std::locale::classic();
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Exchange", "EXCHANGE", true},
      {"exchange", "exchange", true},
      {"", "", true},
      {"Exchange", "Exchang", false},
      {"Exchange1", "Exchange2", false},
      {"", "x", false},
      {"a_b", "A_B", true},
      {"a-b", "a_b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(iequalsWithLocale(c.a, c.b, classic), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(iequalsWithLocale("", nullptr, classic));
  EXPECT_FALSE(iequalsWithLocale("x", nullptr, classic));
}

}  // namespace
