#include "agent/browse/plugin_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "plugins/plugin_interface.h"

namespace browse_helpers_test {

using vorm::PluginHelper;

Plugins::BrowseItem Item(const std::string& name, int32_t type, bool browseable = true,
                         bool selectable = true) {
  Plugins::BrowseItem item;
  Plugins::BrowseName kind0;
  kind0.kind = 0;
  kind0.text = name;
  item.names.push_back(kind0);
  item.type = type;
  item.browseable = browseable;
  item.selectable = selectable;
  return item;
}

agentdata__SafesetEntryInfo Convert(int32_t code, const Plugins::BrowseItem& item,
                                    int32_t dataSource = 17) {
  agentdata__SafesetEntryInfo entry;
  PluginHelper::create(code)->ConvertToSafesetEntry(item, 7, dataSource, 0, entry);
  return entry;
}

TEST(PluginHelperTest, FactoryGivesTheHelperOfEachCode) {
  EXPECT_EQ(PluginHelper::create(13), nullptr);
  EXPECT_EQ(PluginHelper::create(17), nullptr);
  EXPECT_EQ(PluginHelper::create(24), nullptr);
  const std::pair<int32_t, const std::type_info*> cases[] = {
      {12, &typeid(vorm::PruvettHelper)}, {14, &typeid(vorm::DravnikHelper)},
      {15, &typeid(vorm::EsquaneHelper)}, {16, &typeid(vorm::ZandrelHelper)},
      {18, &typeid(vorm::LorvaneHelper)}, {19, &typeid(vorm::RostavalHelper)},
  };
  for (const auto& [code, type] : cases) {
    std::shared_ptr<PluginHelper> helper = PluginHelper::create(code);
    ASSERT_NE(helper, nullptr) << code;
    EXPECT_EQ(typeid(*helper), *type) << code;
  }
}

TEST(PluginHelperTest, ConversionsOfEachPlugIn) {
  struct Case {
    int32_t code;
    Plugins::BrowseItem item;
    std::string name;
    std::vector<std::string> attributes;
  } cases[] = {
      {14, Item("a\\b:c", 1, false, true), "a\\b%3ac", {"NONBROWSEABLE"}},
      {14, Item("a\\b:c", 29), "a%5cb%3ac", {"NONSEARCHABLE"}},
      {16, Item("vm-1", 54), "/$VSPHERE$/vm-1", {}},
      {16, Item("disk.vmdk", 60), "/disk.vmdk", {}},
      {18, Item("INST", 10), "INST\\.\\*.*", {}},
      {15, Item("DB1", 44), "DB1", {"NONBROWSEABLE"}},
      {15, Item("SRV", 43), "$EXCHANGE2010$:", {}},
      {15, Item("SRV", 45), "$EXCHANGE2010$:", {"NONSELECTABLE"}},
      {19, Item("C:", 62, true, false), "C:", {"NONSELECTABLE"}},
      {12, Item("C:\\", 1), "C:\\", {}},
  };
  for (const Case& c : cases) {
    const agentdata__SafesetEntryInfo entry = Convert(c.code, c.item);
    EXPECT_EQ(entry.spec.name, c.name) << c.code;
    EXPECT_EQ(entry.attributes, c.attributes) << c.code << " " << c.name;
    EXPECT_EQ(entry.safesetId, 7u);
    EXPECT_EQ(entry.typeCode, c.item.type);
  }
  const agentdata__SafesetEntryInfo database = Convert(15, Item("DB1", 44));
  EXPECT_EQ(database.date, "0000-00-00T00:00:00.00+00:00");
  EXPECT_EQ(database.size, 0);
  EXPECT_EQ(database.dataSourceCode, 18);
}

TEST(PluginHelperTest, AcceptanceWhileBrowsingAndSearching) {
  auto dpm = PluginHelper::create(14);
  auto volume = PluginHelper::create(12);
  auto sql = PluginHelper::create(18);
  EXPECT_TRUE(dpm->acceptEntry(Item("x", 1), true));
  EXPECT_FALSE(dpm->acceptEntry(Item("x", 1), false));
  EXPECT_TRUE(dpm->acceptEntry(Item("x", 0), false));
  EXPECT_FALSE(volume->acceptEntry(Item("C:\\", 1), false));
  EXPECT_TRUE(volume->acceptEntry(Item("C:\\", 1), true));
  EXPECT_FALSE(volume->acceptEntry(Item("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", 1), true));
  EXPECT_TRUE(sql->acceptEntry(Item("INST", 10), false));
}

TEST(PluginHelperTest, CustomInformationFromProperties) {
  Plugins::BrowseItem vm = Item("vm-1", 54);
  vm.properties["HOST"] = {"esx1"};
  vm.properties["DATASTORES"] = {"ds1", "ds2"};
  const agentdata__SafesetEntryInfo vsphere = Convert(16, vm);
  ASSERT_EQ(vsphere.customInfo.size(), 2u);
  EXPECT_NE(vsphere.customInfo[0].xmlObject.find("HOST"), std::string::npos);
  EXPECT_NE(vsphere.customInfo[0].xmlObject.find("esx1"), std::string::npos);
  EXPECT_NE(vsphere.customInfo[1].xmlObject.find("ds2"), std::string::npos);

  Plugins::BrowseItem volume = Item("C:", 62);
  volume.properties["volumelabel"] = {"Data"};
  volume.properties["nonsense"] = {"x"};
  const agentdata__SafesetEntryInfo image = Convert(19, volume);
  ASSERT_EQ(image.customInfo.size(), 1u);
  EXPECT_EQ(image.customInfo[0].objectIdCode, 6);
  EXPECT_EQ(image.customInfo[0].xmlObject, "Data");

  // An unknown vSphere type fails after the common fields are written.
  agentdata__SafesetEntryInfo entry;
  EXPECT_ANY_THROW(PluginHelper::create(16)->ConvertToSafesetEntry(Item("x", 1), 3, 19, 0, entry));
  EXPECT_EQ(entry.safesetId, 3u);
}

TEST(PluginHelperTest, CredentialConsumers) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {3, 2}, {16, 8}, {2, 11}};
  for (const auto& [code, value] : cases)
    EXPECT_EQ(vorm::CredentialConsumerHelper::code2value(code), value) << code;
}

}  // namespace browse_helpers_test
