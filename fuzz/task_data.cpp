// A task-data file's text: loaded, saved and the saved text loaded again.
#include "formats/task_data.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "csl/v_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    VTaskData taskData;
    if (!taskData.Deserialize(text, 0)) return 0;
    std::string saved;
    taskData.Serialize(saved, 0);
    VTaskData again;
    again.Deserialize(saved, 0);
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
  }
  return 0;
}
