#include "patterns/win/new_guid_string.h"

#include "csl/system_error_text.h"
#include "patterns/plib_error.h"
#include "platform/random_guid.h"

namespace patterns::win {

std::string NewGuidString() {
  platform::GuidBytes guid;
  if (const int error = platform::NewRandomGuid(guid); error != 0) {
    ThrowPlibText("Failed to create a GUID; " + csl::systemErrorText(error));
  }
  return platform::GuidText(guid);
}

}  // namespace patterns::win
