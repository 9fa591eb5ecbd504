// A record file (header area and CRC-carrying lines) loaded, saved and
// loaded again, with records that keep every item of their line.
#include "formats/record_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "csl/v_error.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/item_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/records.dat";
  fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  auto factory = std::make_shared<fuzz::ItemFactory>();
  try {
    csl::RecordFile file(path, factory);
    if (!file.LoadWithoutLock()) return 0;
    for (const auto& record : file.Records()) (void)record->toString();
    if (!file.SaveWithoutLock()) return 0;
    csl::RecordFile again(path, factory);
    again.LoadWithoutLock();
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
  }
  return 0;
}
