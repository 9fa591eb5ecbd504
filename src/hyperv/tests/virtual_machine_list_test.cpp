#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "hyperv/tests/hyperv_test_support.h"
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
    writeVirtualMachineSettings(machine.configuration, patterns::CreateChildPropertySet(all, machine.id));
  }
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer serializer(plain, patterns::JSONPropertySetSerializer::kIndented);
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
  const std::string golden = std::string(OSTRAVEL_SOURCE_DIR) + "/tests/fixtures/hyperv/hv1_configurations.json";
  int status = -1;
  const std::string diff = RunCommand("jq -S . " + file + " > " + file + ".sorted && jq -S . " + golden + " > " +
                                          file + ".golden && diff " + file + ".golden " + file + ".sorted 2>&1",
                                      &status);
  EXPECT_EQ(status, 0) << diff;
  EXPECT_TRUE(Logged().empty()) << ::testing::PrintToString(Logged());
}

}  // namespace
}  // namespace hyperv::testing
