#include "plugins/plugins.h"

#include <gtest/gtest.h>

#include <locale>
#include <thread>
#include <vector>

#include "plugins/plugin_interface.h"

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

class RecordingRegistry final : public IPlugins {
 public:
  void setPluginsString(const std::string& text) override { list = text; }
  std::string pluginsString() const override { return list; }
  std::string list;
};

TEST(Plugins, InstalledRegistryTakesOverTheListAndUninstallRestoresTheDefault) {
  IPlugins& defaultRegistry = IPlugins::instance();
  defaultRegistry.setPluginsString("EXCHMAPI");
  RecordingRegistry host;
  IPlugins::install(&host);
  EXPECT_EQ(&IPlugins::instance(), &host);
  EXPECT_EQ(host.list, "EXCHMAPI");
  IPlugins::install(nullptr);
  EXPECT_EQ(&IPlugins::instance(), &defaultRegistry);
  // The default loads nothing.
  EXPECT_EQ(defaultRegistry.newBrowse("EXCHMAPI"), nullptr);
  EXPECT_EQ(defaultRegistry.loadPlugin(1), nullptr);
  bool recognised = true;
  EXPECT_EQ(defaultRegistry.pluginObjectKind("$EXCHMAPI$:\\a", nullptr, recognised), 0);
  EXPECT_FALSE(recognised);
}

TEST(Plugins, BrowseItemNames) {
  using Plugins::BrowseItem;
  struct Case {
    std::vector<Plugins::BrowseName> names;
    const char* name;
    const char* displayName;
  } cases[] = {
      {{{"A", 0}, {"B", 1}, {"C", 0}}, "A", "B"},
      {{{"A", 0}, {"C", 0}}, "A", "C"},
      {{}, "", ""},
      {{{"B", 1}, {"A", 0}}, "A", "B"},
      {{{"X", 7}}, "", ""},
  };
  for (const auto& c : cases) {
    BrowseItem item;
    item.names = c.names;
    EXPECT_EQ(BrowseItem::name(item), c.name);
    EXPECT_EQ(BrowseItem::displayName(item), c.displayName);
  }
}

}  // namespace
