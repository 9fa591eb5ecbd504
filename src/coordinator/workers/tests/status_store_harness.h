#pragma once
// A status store over real files in "Data/Hyper-V" below a test's own
// folder, with the clock standing at 14 March 2026 09:26:53 UTC.

#include <string>

#include "coordinator/workers/virtual_machine_status_provider.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator::workers_testing {

struct StatusStoreHarness {
  platform::testing::TempFolder temp;
  const std::string folder = temp.path() + "/Data/Hyper-V";
  patterns::win::FileStorage storage{folder};
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer json{plain, patterns::JSONPropertySetSerializer::kIndented};
  patterns::testing::FakeClock clock{patterns::testing::At(2026, 3, 14, 9, 26, 53)};
  patterns::testing::RecordingXLog storeLog;
  patterns::testing::RecordingStrategy strategy;
  VirtualMachineStatusProvider store{clock, storage, json, storeLog, strategy};
};

}  // namespace agent::coordinator::workers_testing
