#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "hyperv/testing/hyperv_test_support.h"
#include "hyperv/virtual_machine_settings.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"

namespace hyperv::testing {
namespace {

using platform::WbemCall;

std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int result = pclose(pipe);
  if (status) *status = WEXITSTATUS(result);
  return output;
}

// One JSON object: each machine's configuration, through the record's
// writer, under its id.
std::string SettingsJson(const std::vector<VirtualMachineInformation>& machines) {
  patterns::InMemoryPropertySet all;
  for (const VirtualMachineInformation& machine : machines) {
    writeVirtualMachineSettings(machine.configuration,
                                patterns::CreateChildPropertySet(all, machine.id));
  }
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer serializer(plain,
                                                 patterns::JSONPropertySetSerializer::kIndented);
  patterns::MemoryStream out;
  serializer.Serialize(all, out);
  return std::string(out.GetBuffer().begin(), out.GetBuffer().end());
}

class VirtualMachineListTest : public EnvironmentTest {};

TEST_F(VirtualMachineListTest, FixtureConfigurationsMatchTheHandWrittenGolden) {
  const std::vector<VirtualMachineInformation> machines = Machines(0x1FF);
  ASSERT_EQ(machines.size(), 3u) << ::testing::PrintToString(Logged());
  const std::string file = fixture_.Path() + "/machines.json";
  std::ofstream(file) << SettingsJson(machines);
  const std::string golden =
      std::string(OSTRAVEL_SOURCE_DIR) + "/tests/fixtures/hyperv/hv1_configurations.json";
  int status = -1;
  const std::string diff =
      RunCommand("jq -S . " + file + " > " + file + ".sorted && jq -S . " + golden + " > " + file +
                     ".golden && diff " + file + ".golden " + file + ".sorted 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << diff;
  EXPECT_TRUE(Logged().empty()) << ::testing::PrintToString(Logged());
}

std::string ComputerSystem(const std::string& name) {
  return "<VALUE.OBJECT><INSTANCE CLASSNAME=\"Msvm_ComputerSystem\"><PROPERTY NAME=\"Name\" "
         "TYPE=\"string\"><VALUE>" +
         name + "</VALUE></PROPERTY><PROPERTY NAME=\"ElementName\" TYPE=\"string\"><VALUE>" + name +
         "</VALUE></PROPERTY></INSTANCE></VALUE.OBJECT>\n";
}

std::vector<std::string> Ids(const std::vector<VirtualMachineInformation>& machines) {
  std::vector<std::string> ids;
  for (const auto& m : machines) ids.push_back(m.id);
  return ids;
}

constexpr const char* kComputerSystems = "hv1/root/virtualization/v2/Msvm_ComputerSystem.xml";

TEST_F(VirtualMachineListTest, OnlyWholeGuidNamesAreVirtualMachines) {
  const std::vector<std::string> names = {
      "{12345678-1234-1234-1234-123456789ABC}", "12345678-1234-1234-1234-123456789ABC-2",
      "x12345678-1234-1234-1234-123456789ABC",  "12345678-1234-1234-1234-123456789ABG",
      "12345678-1234-1234-1234123456789ABCD",   "abcdef01-2345-6789-abcd-ef0123456789"};
  std::string added;
  for (const std::string& name : names) added += ComputerSystem(name);
  Edit(kComputerSystems, "</DECLGROUP>", added + "</DECLGROUP>");
  EXPECT_EQ(
      Ids(Machines(VM_ID | VM_NAME)),
      (std::vector<std::string>{kWeb01, kDb01, kDyn01, "ABCDEF01-2345-6789-ABCD-EF0123456789"}));
  std::vector<std::string> excluded;
  for (const auto& [level, text] : trace_.lines) {
    if (level == 3) excluded.push_back(text);
  }
  std::vector<std::string> expected = {
      "Excluding system with ID 'HV1' from list of virtual machines since we believe it "
      "is not a VM"};
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    expected.push_back("Excluding system with ID '" + names[i] +
                       "' from list of virtual machines since we believe it is not a VM");
  }
  EXPECT_EQ(excluded, expected);
  // Every physical system after the first is a warning.
  EXPECT_EQ(Logged(), std::vector<std::string>(5,
                                               "OSTV 8383 2 Encountered more than one physical "
                                               "machine when enumerating virtual machines"));
}

TEST_F(VirtualMachineListTest, IdsFilterExactlyAndSortTheResult) {
  struct Case {
    const char* what;
    unsigned flags;
    std::vector<std::string> ids;
    std::vector<std::string> expected;
  };
  const std::string lowerWeb01 = "6f1a2b3c-0d4e-4f50-8a61-72b83c94d0e1";
  const std::vector<Case> cases = {
      {"no ids: every machine in WMI's order", VM_ID | VM_NAME, {}, {kWeb01, kDb01, kDyn01}},
      {"descending ids", VM_ID | VM_NAME, {kDyn01, kDb01, kWeb01}, {kWeb01, kDb01, kDyn01}},
      {"two of three", VM_ID | VM_NAME, {kDyn01, kWeb01}, {kWeb01, kDyn01}},
      {"lower case matches nothing", VM_ID | VM_NAME, {lowerWeb01}, {}},
      {"a duplicate id keeps one machine", VM_ID | VM_NAME, {kDb01, kDb01}, {kDb01}},
      {"an unknown id", VM_ID | VM_NAME, {"00000000-0000-0000-0000-000000000000"}, {}},
      {"names alone have no ids to match", VM_NAME, {kWeb01}, {}},
      {"names alone without ids", VM_NAME, {}, {"", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(Machines(c.flags, c.ids)), c.expected) << c.what;
  const auto named = Machines(VM_NAME);
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[2].name, "dyn01");
  EXPECT_EQ(named[2].configuration.VirtualMachineName, "dyn01");
  EXPECT_EQ(named[2].hostName, "hv1");
  EXPECT_EQ(named[2].hostAddress, "hv1");
  EXPECT_EQ(named[2].configuration.Generation, 1);  // no details were asked for
  EXPECT_TRUE(named[2].paths.empty());
}

TEST_F(VirtualMachineListTest, AMachineWhoseSettingsCannotBeReadIsSkipped) {
  Env();
  standIn_->Script(
      WbemCall::ExecQuery, {platform::WBEM_E_FAILED},
      {"", "", "",
       std::string("ASSOCIATORS OF {Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:") +
           kDb01 + "\"}"});
  EXPECT_EQ(Ids(Machines(0x1FF)), (std::vector<std::string>{kWeb01, kDyn01}));
  EXPECT_EQ(strategy_.texts, std::vector<std::string>{"9613"});
  EXPECT_EQ(Logged(), std::vector<std::string>{
                          std::string("HYPV 8383 3 Skipped virtual machine 'db01' [") + kDb01 +
                          "] because an error occurred while retrieving its settings."});
}

TEST_F(VirtualMachineListTest, AddressesThatAreNotNumbersSkipTheMachine) {
  struct Case {
    std::string address;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{{"x1", "invalid stoi argument"},
                                         {"99999999999", "stoi argument out of range"}}) {
    Hv1Harness hv1;
    hv1.Edit("hv1/root/virtualization/v2/Msvm_ResourceAllocationSettingData.xml",
             "<PROPERTY NAME=\"Address\" TYPE=\"string\"><VALUE>1</VALUE>",
             "<PROPERTY NAME=\"Address\" TYPE=\"string\"><VALUE>" + c.address + "</VALUE>");
    EXPECT_EQ(Ids(hv1.Machines(0x1FB)), (std::vector<std::string>{kWeb01, kDyn01})) << c.address;
    EXPECT_EQ(hv1.strategy_.texts, std::vector<std::string>{c.error});
  }
}

TEST_F(VirtualMachineListTest, QueriesFollowTheSettingsOfMachinesAndSnapshots) {
  Machines(0x1FF | VM_SYSTEM_FILES_SIZE, {kWeb01});
  std::vector<std::string> queries;
  for (const auto& entry : standIn_->Journal()) {
    if (entry.call == WbemCall::ExecQuery) queries.push_back(entry.text);
  }
  const std::string associators =
      "ASSOCIATORS OF {Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:";
  EXPECT_EQ(queries, (std::vector<std::string>{
                         std::string("SELECT ConfigurationID FROM Msvm_VirtualSystemSettingData "
                                     "WHERE VirtualSystemIdentifier "
                                     "= \"") +
                             kWeb01 + "\"",
                         associators + kWeb01 + "\"}",
                         associators + "0C1D2E3F-4A5B-4C6D-8E7F-8091A2B3C4D5\"}",
                         associators + "1E2F3A4B-5C6D-4E7F-8091-A2B3C4D5E6F7\"}",
                         "SELECT * FROM Cim_VirtualSystemSettingData WHERE Caption=\"Virtual "
                         "Machine Settings\" AND "
                         "(VirtualSystemType=\"Microsoft:Hyper-V:System:Realized\" OR "
                         "VirtualSystemType=\"Microsoft:Hyper-V:Snapshot:Realized\")"}));
}

TEST_F(VirtualMachineListTest, SystemFilesSizesSumTheMachineAndItsSnapshots) {
  const auto machines = Machines(VM_ID | VM_SYSTEM_FILES_SIZE);
  ASSERT_EQ(machines.size(), 3u);
  // web01: its settings and two snapshots, the second through a job.
  EXPECT_EQ(machines[0].systemFilesSize, 5242880u + 5242880u + 1048576u);
  EXPECT_EQ(machines[1].systemFilesSize, 5242880u);
  EXPECT_EQ(machines[2].systemFilesSize, 3145728u);
  EXPECT_EQ(sleeper_.Delays(), std::vector<long long>{1000});
  // 0x400 reads the details too.
  EXPECT_EQ(machines[2].configuration.NumberOfProcessors, 8);
  EXPECT_EQ(Machines(VM_ID)[0].systemFilesSize, 0u);
}

TEST_F(VirtualMachineListTest, FoldersAndDisksOfAMachineWithSnapshots) {
  const auto machines = Machines(0x1FB, {kWeb01, kDb01});
  ASSERT_EQ(machines.size(), 2u);
  const std::string root = "C:\\ProgramData\\Hyper-V\\";
  EXPECT_EQ(
      std::vector<std::string>(machines[0].paths.begin(), machines[0].paths.end()),
      (std::vector<std::string>{root + "web01", root + "web01\\Snapshots", "D:\\VMs\\web01"}));
  const std::vector<VirtualHardDisk> web01 = {
      {"D:\\VMs\\web01\\disk0_1E2F3A4B.avhdx", "", kWeb01, false, 4},
      {"D:\\VMs\\web01\\disk0.vhdx", "83F8638B-8DCA-4152-9EDA-2CA8B33039B4\\0\\0\\L", kWeb01, false,
       3},
      {"D:\\VMs\\web01\\disk0_0C1D2E3F.avhdx", "", kWeb01, false, 4}};
  EXPECT_EQ(machines[0].virtualHardDisks, web01);
  EXPECT_EQ(std::vector<std::string>(machines[1].paths.begin(), machines[1].paths.end()),
            (std::vector<std::string>{root + "db01", root + "db01\\Snapshots", "D:\\VMs\\db01",
                                      "E:\\Logs\\db01"}));
  ASSERT_EQ(machines[1].virtualHardDisks.size(), 4u);
  EXPECT_EQ(machines[1].virtualHardDisks[1].diskId,
            "83F8638B-8DCA-4152-9EDA-2CA8B33039C2\\0\\0\\L");
}

TEST_F(VirtualMachineListTest, MemoryInOtherUnitsIsLoggedAndLeftAtZero) {
  Edit("hv1/root/virtualization/v2/Msvm_MemorySettingData.xml",
       "<PROPERTY NAME=\"VirtualQuantityUnits\" TYPE=\"string\"><VALUE>byte * 2^20</VALUE>",
       "<PROPERTY NAME=\"VirtualQuantityUnits\" TYPE=\"string\"><VALUE>byte * 2^10</VALUE>");
  const auto machines = Machines(0x1FB);
  ASSERT_EQ(machines.size(), 3u);
  EXPECT_EQ(machines[0].configuration.MemorySettings, MemorySettings());
  EXPECT_EQ(machines[0].configuration.NumberOfProcessors, 2);
  EXPECT_EQ(machines[2].configuration.MemorySettings, (MemorySettings{true, 512, 1048576, 2048}));
  EXPECT_EQ(Logged(), std::vector<std::string>{
                          "OSTV 8383 3 Unexpected Quantity-Units was found: 'byte * 2^10"});
}

TEST_F(VirtualMachineListTest, DiskTypeFromTheSettingsText) {
  struct Case {
    std::string settings;
    std::int32_t type;  // 0x7FFFFFFF: OSTV 9902
  };
  auto instance = [](const std::string& name, const std::string& value) {
    return "<INSTANCE CLASSNAME=\"Msvm_VirtualHardDiskSettingData\"><PROPERTY NAME=\"Path\" "
           "TYPE=\"string\">"
           "<VALUE>x</VALUE></PROPERTY><PROPERTY NAME=\"" +
           name + "\" TYPE=\"uint16\"><VALUE>" + value + "</VALUE></PROPERTY></INSTANCE>";
  };
  constexpr std::int32_t kMissing = 0x7FFFFFFF;
  const std::vector<Case> cases = {
      {instance("Type", " 3 "), 3},   {instance("Type", "3a"), 0},
      {instance("Type", "-1"), -1},   {instance("type", "4"), 4},
      {instance("Type", "--1"), 0},   {instance("Type", ""), 0},
      {instance("Type", "\n2\t"), 2}, {instance("Format", "3"), kMissing},
      {"not XML", kMissing},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "X:\\case" + std::to_string(i) + ".vhdx";
    platform::cim::MethodResult result;
    result.className = "Msvm_ImageManagementService";
    result.method = "GetVirtualHardDiskSettingData";
    result.matchProperty = "Path";
    result.matchValue = path;
    result.outputs.push_back(
        {"SettingData", platform::cim::Value::Text("string", cases[i].settings)});
    Virtualization().AddMethodResult(result);
    if (cases[i].type == kMissing) {
      const auto error = ::wmi::testing::CatchError([&] { Env().getVirtualHardDiskType(path); });
      EXPECT_EQ(error.facility, "OSTV") << cases[i].settings;
      EXPECT_EQ(error.number, 9902) << cases[i].settings;
      EXPECT_EQ(error.params, std::vector<std::string>{"Type"});
    } else {
      EXPECT_EQ(Env().getVirtualHardDiskType(path), cases[i].type) << cases[i].settings;
    }
  }
  // The service's class is fetched once for the environment's life.
  EXPECT_EQ(standIn_->Count(WbemCall::GetObject), 1u);
  EXPECT_EQ(
      ::wmi::testing::CatchError([&] { Env().getVirtualHardDiskType("X:\\missing.vhdx"); }).number,
      9601);
}

}  // namespace
}  // namespace hyperv::testing
