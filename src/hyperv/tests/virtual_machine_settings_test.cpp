#include "hyperv/virtual_machine_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"
#include "patterns/testing/error_test_util.h"
#include "platform/testing/temp_folder.h"

namespace hyperv {
namespace {

using patterns::InMemoryPropertySet;
using patterns::PropertySetPtr;
using patterns::PropertyValue;

VirtualMachineSettings FullyPopulated() {
  VirtualMachineSettings s;
  s.VirtualMachineName = "web01 \xC3\xA9t\xC3\xA9";  // UTF-8 passes unchanged
  s.HostOsVersion = "10.0.20348";
  s.Generation = 2;
  s.BootOrders = {
      {1, 0, 2, -1, 0, ""}, {1, 1, 1, -1, 0, ""}, {2, -1, 4, 3, 3, "\\EFI\\Boot\\bootx64.efi"}};
  s.NumberOfProcessors = 16;
  s.MemorySettings = {true, 512, 65536, 2048};
  s.Adapters = {{"00155D0A0B01", true, 1000, 10, 0}, {"00155D0A0B02", false, 0, 0, 1}};
  s.Switches = {{"1A2B3C4D-0000-4000-8000-00000000AB01", "External"}, {"AB02", "Internal \"lab\""}};
  s.StorageControllers = {
      {1, 1, {{0, 3, "D:\\VMs\\a.vhdx", {true, 10, 500}}, {1, 5, "D:\\iso\\b.iso", {}}}},
      {0, 2, {}},
      {1, 2, {{3, 4, "D:\\VMs\\c.avhdx", {false, 0, 0}}}}};
  s.HighAvailability = true;
  return s;
}

std::string Serialize(const patterns::PropertyReaderInterface& set) {
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer serializer(plain,
                                                 patterns::JSONPropertySetSerializer::kIndented);
  patterns::MemoryStream out;
  serializer.Serialize(set, out);
  return std::string(out.GetBuffer().begin(), out.GetBuffer().end());
}

VirtualMachineSettings RoundTrip(const VirtualMachineSettings& settings) {
  InMemoryPropertySet set;
  writeVirtualMachineSettings(settings, set);
  return readVirtualMachineSettings(set);
}

TEST(VirtualMachineSettingsTest, FullRecordRoundTripsThroughAJsonFileThatJqAccepts) {
  platform::testing::TempFolder folder;
  const VirtualMachineSettings original = FullyPopulated();
  InMemoryPropertySet assignment;
  writeVirtualMachineSettings(
      original, patterns::CreateChildPropertySet(assignment, "VirtualMachineSettings"));
  const std::string file = folder.path() + "/assignment.json";
  std::ofstream(file, std::ios::binary) << Serialize(assignment);
  const std::string command =
      "jq -e '.VirtualMachineSettings.StorageControllersSection.StorageControllers | "
      "length == 3' " +
      file + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);

  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  patterns::ArrayStream<char> stream(json.data(), json.size());
  patterns::NullPropertySetSerializationStrategy plain;
  InMemoryPropertySet read;
  patterns::JSONPropertySetSerializer(plain, patterns::JSONPropertySetSerializer::kIndented)
      .Deserialize(stream, read);
  EXPECT_EQ(readVirtualMachineSettings(patterns::ReadPropertySet(read, "VirtualMachineSettings")),
            original);
}

TEST(VirtualMachineSettingsTest, EmptyRecordWritesThreeEmptySectionsAndReadsBackAsInitial) {
  InMemoryPropertySet set;
  writeVirtualMachineSettings(VirtualMachineSettings(), set);
  for (const char* section :
       {"BootOrdersSection", "NetworkAdaptersSection", "StorageControllersSection"}) {
    EXPECT_FALSE(patterns::ReadPropertySet(set, section).Enumerate()->MoveNext()) << section;
  }
  EXPECT_EQ(readVirtualMachineSettings(set), VirtualMachineSettings());
  const VirtualMachineSettings fromNothing = readVirtualMachineSettings(InMemoryPropertySet());
  EXPECT_EQ(fromNothing.Generation, 1);
  EXPECT_EQ(fromNothing.NumberOfProcessors, 1);
  EXPECT_EQ(fromNothing, VirtualMachineSettings());
}

// Values the form cannot carry come back at their initial values.
TEST(VirtualMachineSettingsTest, LossyValuesComeBackAsTheTablesSay) {
  struct Case {
    const char* what;
    VirtualMachineSettings written;
    VirtualMachineSettings expected;
  };
  auto withBoot = [](BootOrder entry) {
    VirtualMachineSettings s;
    s.BootOrders = {entry};
    return s;
  };
  auto withDiskType = [](DiskType type) {
    VirtualMachineSettings s;
    s.StorageControllers = {{0, 2, {{0, type, "x.vhdx", {}}}}};
    return s;
  };
  auto withAdapterType = [](NetworkAdapterType type) {
    VirtualMachineSettings s;
    s.Adapters = {{"mac", false, 0, 0, type}};
    return s;
  };
  auto withControllerType = [](ControllerType type) {
    VirtualMachineSettings s;
    s.StorageControllers = {{0, type, {}}};
    return s;
  };
  const std::vector<Case> cases = {
      {"version 3 boot entry", withBoot({3, 5, 1, 7, 2, "path"}), withBoot({3, -1, 4, -1, 0, ""})},
      {"version 2 boot entry", withBoot({2, 5, 1, 7, 2, "path"}),
       withBoot({2, -1, 4, 7, 2, "path"})},
      {"boot device 9", withBoot({1, 2, 9, -1, 0, ""}), withBoot({1, 2, 4, -1, 0, ""})},
      {"disk type 0", withDiskType(0), withDiskType(-1)},
      {"disk type 1", withDiskType(1), withDiskType(-1)},
      {"disk type -1", withDiskType(-1), withDiskType(-1)},
      {"adapter type 7", withAdapterType(7), withAdapterType(2)},
      {"controller type 0", withControllerType(0), withControllerType(0)},
      {"controller type 3", withControllerType(3), withControllerType(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.written), c.expected) << c.what;
}

TEST(VirtualMachineSettingsTest, EnumerationTextsBothWays) {
  struct Case {
    std::string text;
    std::int32_t disk, adapter, controller, device, source;
  };
  const std::vector<Case> cases = {
      {"Fixed", 2, 2, 0, 4, 0},
      {"fixed", 2, 2, 0, 4, 0},
      {"FIXED", 2, 2, 0, 4, 0},
      {"Unknown", -1, 2, 0, 4, 0},
      {"", -1, 2, 0, 4, 0},
      {"optical", 5, 2, 0, 4, 0},
      {"legacynetworkadapter", -1, 0, 0, 4, 0},
      {"scsi", -1, 2, 2, 4, 0},
      {"ide", -1, 2, 1, 4, 0},
      {"BootFromNetwork", -1, 2, 0, 3, 2},
      {"bootfromfile", -1, 2, 0, 4, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiskTypeFromString(c.text), c.disk) << c.text;
    EXPECT_EQ(NetworkAdapterTypeFromString(c.text), c.adapter) << c.text;
    EXPECT_EQ(ControllerTypeFromString(c.text), c.controller) << c.text;
    EXPECT_EQ(BootDeviceFromString(c.text), c.device) << c.text;
    EXPECT_EQ(BootSourceTypeFromString(c.text), c.source) << c.text;
  }
  EXPECT_EQ(DiskTypeToString(4), "Differencing");
  EXPECT_EQ(DiskTypeToString(0), "Unknown");
  EXPECT_EQ(ControllerTypeToString(1), "IDE");
  EXPECT_EQ(NetworkAdapterTypeToString(0), "LegacyNetworkAdapter");
  EXPECT_EQ(BootDeviceToString(1), "BootFromCD");
  EXPECT_EQ(BootSourceTypeToString(0), "Unknown");

  // Sets missing the enumerations' texts.
  InMemoryPropertySet adapter;
  patterns::WriteString(adapter, "MACAddress", "m");
  InMemoryPropertySet controller;
  patterns::WriteInteger(controller, "ControllerIndex", 3);
  InMemoryPropertySet set;
  patterns::PropertySetInterface& network =
      patterns::CreateChildPropertySet(set, "NetworkAdaptersSection");
  PropertySetPtr adapters[] = {std::make_shared<InMemoryPropertySet>(adapter)};
  patterns::WritePropertySetList(network, "Adapters", adapters, 1);
  patterns::PropertySetInterface& storage =
      patterns::CreateChildPropertySet(set, "StorageControllersSection");
  PropertySetPtr controllers[] = {std::make_shared<InMemoryPropertySet>(controller)};
  patterns::WritePropertySetList(storage, "StorageControllers", controllers, 1);
  const VirtualMachineSettings read = readVirtualMachineSettings(set);
  ASSERT_EQ(read.Adapters.size(), 1u);
  EXPECT_EQ(read.Adapters[0].NetworkAdapterType, 2);
  ASSERT_EQ(read.StorageControllers.size(), 1u);
  EXPECT_EQ(read.StorageControllers[0].Type, 0);
  EXPECT_EQ(read.StorageControllers[0].ControllerIndex, 3);
  InMemoryPropertySet rewritten;
  writeVirtualMachineSettings(read, rewritten);
  EXPECT_EQ(Serialize(rewritten).find("\"NetworkAdapterType\": \"Unknown\"") != std::string::npos,
            true)
      << Serialize(rewritten);
}

TEST(VirtualMachineSettingsTest, SectionListsUnderAnyNameAreAllRead) {
  auto controllerSet = [](std::int32_t index) {
    auto set = std::make_shared<InMemoryPropertySet>();
    patterns::WriteInteger(*set, "ControllerIndex", index);
    return PropertySetPtr(set);
  };
  InMemoryPropertySet set;
  patterns::PropertySetInterface& storage =
      patterns::CreateChildPropertySet(set, "StorageControllersSection");
  PropertySetPtr first[] = {controllerSet(1), controllerSet(2)};
  PropertySetPtr second[] = {controllerSet(3)};
  patterns::WritePropertySetList(storage, "One", first, 2);
  patterns::WritePropertySetList(storage, "Two", second, 1);
  storage.Set("Empty", PropertyValue(static_cast<const PropertySetPtr*>(nullptr), 0));
  patterns::CreateChildPropertySet(set, "VirtualProcessorSettings");

  const VirtualMachineSettings read = readVirtualMachineSettings(set);
  std::multiset<std::int32_t> indexes;
  for (const StorageController& c : read.StorageControllers) indexes.insert(c.ControllerIndex);
  EXPECT_EQ(indexes, (std::multiset<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(read.NumberOfProcessors, 1);
}

TEST(VirtualMachineSettingsTest, MalformedSetsFailWithTheFrameworksErrors) {
  struct Case {
    const char* what;
    std::function<void(InMemoryPropertySet&)> build;
    std::string error;  // framework text, or "logic" for the element check
  };
  auto controllerWith = [](std::function<void(InMemoryPropertySet&)> fill) {
    return [fill](InMemoryPropertySet& set) {
      auto controller = std::make_shared<InMemoryPropertySet>();
      fill(*controller);
      PropertySetPtr list[] = {controller};
      patterns::WritePropertySetList(
          patterns::CreateChildPropertySet(set, "StorageControllersSection"), "StorageControllers",
          list, 1);
    };
  };
  const std::vector<Case> cases = {
      {"processors as a string",
       [](InMemoryPropertySet& s) { patterns::WriteString(s, "VirtualProcessorSettings", "4"); },
       "The property 'VirtualProcessorSettings' has the wrong type (expected PropertySetValue, "
       "actual StringValue)"},
      {"generation as a string",
       [](InMemoryPropertySet& s) { patterns::WriteString(s, "Generation", "2"); },
       "The property 'Generation' has the wrong type (expected IntegerValue, actual StringValue)"},
      {"controller without index",
       controllerWith([](InMemoryPropertySet& c) { patterns::WriteString(c, "Type", "SCSI"); }),
       "The property \"ControllerIndex\" does not exist."},
      {"disks as a string", controllerWith([](InMemoryPropertySet& c) {
         patterns::WriteInteger(c, "ControllerIndex", 0);
         patterns::WriteString(c, "VirtualDisks", "none");
       }),
       "The property 'VirtualDisks' has the wrong type (expected PropertySetValue, actual "
       "StringValue)"},
      {"integers in a section list",
       [](InMemoryPropertySet& s) {
         const std::int32_t values[] = {1, 2};
         patterns::CreateChildPropertySet(s, "BootOrdersSection")
             .Set("BootOrders", PropertyValue(values, 2));
       },
       "logic"},
      {"an integer without elements",
       [](InMemoryPropertySet& s) {
         s.Set("Generation", PropertyValue(static_cast<const std::int32_t*>(nullptr), 0));
       },
       "logic"},
  };
  for (const Case& c : cases) {
    InMemoryPropertySet set;
    c.build(set);
    if (c.error == "logic") {
      EXPECT_THROW(readVirtualMachineSettings(set), std::logic_error) << c.what;
    } else {
      EXPECT_EQ(patterns::testing::CatchPlibText([&] { readVirtualMachineSettings(set); }), c.error)
          << c.what;
    }
  }
  // A controller whose disks are null has none.
  InMemoryPropertySet set;
  controllerWith([](InMemoryPropertySet& c) {
    patterns::WriteInteger(c, "ControllerIndex", 0);
    c.Set("VirtualDisks", PropertyValue());
  })(set);
  ASSERT_EQ(readVirtualMachineSettings(set).StorageControllers.size(), 1u);
  EXPECT_TRUE(readVirtualMachineSettings(set).StorageControllers[0].VirtualDisks.empty());
}

TEST(VirtualMachineSettingsTest, StorageMapEntryForm) {
  InMemoryPropertySet set;
  writeStorageMapEntry({"D:\\VMs\\web01\\disk0.vhdx", "83F8638B\\0\\0\\L", "6F1A2B3C", false}, set);
  EXPECT_EQ(Serialize(set),
            "{\r\n    \"LogicalId\": \"83F8638B\\\\0\\\\0\\\\L\",\r\n    \"Path\": "
            "\"D:\\\\VMs\\\\web01\\\\disk0.vhdx\",\r\n"
            "    \"SharingEnabled\": false,\r\n    \"VirtualMachineId\": \"6F1A2B3C\"\r\n}");
}

}  // namespace
}  // namespace hyperv
