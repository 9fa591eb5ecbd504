// The scheduler's last-run file ("Schedule.Ran") loaded, and the records
// written back and loaded again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "csl/v_error.h"
#include "formats/schedule_last_run_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/Schedule.Ran";
  fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  try {
    csl::VScheduleLastRunFile file(path);
    file.Save(path);
    csl::VScheduleLastRunFile again(path);
    // Nothing changed: the destructors write nothing.
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
  }
  return 0;
}
