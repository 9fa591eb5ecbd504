// A task's synch file, alone or with its mirror copy, opened for reading.
//
// Input: mode byte (bit 0: a mirror exists), the synch file's length (2
// bytes, little-endian), the synch file, then the mirror's bytes.
#include "formats/synch_set.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "csl/v_error.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor input(data, size);
  const bool withMirror = input.Byte() & 1;
  const std::string synchPath = fuzz::ScratchFolder() + "/SYNCH.DAT";
  const std::string mirrorPath = VSynchSet::mirrorFileName(synchPath);
  fuzz::WriteFile(synchPath, input.LongPiece());
  if (withMirror) {
    fuzz::WriteFile(mirrorPath, input.Rest());
  } else {
    std::remove(mirrorPath.c_str());
  }
  try {
    VSynchSet set;
    if (set.OpenByFile(synchPath, false) == 1) {
      for (int i = 0; i < set.NumEntries(); ++i) (void)set[i].m_location.GetName();
      set.FindLatest(0, 0, -1);
      set.Close(false);
    }
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
  }
  return 0;
}
