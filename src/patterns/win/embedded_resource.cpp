#include "patterns/win/embedded_resource.h"

#include <cerrno>
#include <string>

#include "csl/system_error_text.h"
#include "patterns/plib_error.h"
#include "platform/embedded_resources.h"

namespace patterns::win {

EmbeddedResource LoadEmbeddedResource(std::uint32_t id) {
  const auto found = platform::FindEmbeddedResource(id);
  if (!found) {
    ThrowPlibText("Unable to locate resource " + std::to_string(id) + "; " +
                  csl::systemErrorText(ENOENT));
  }
  if (found->size == 0) {
    ThrowPlibText("Unable to determine size of resource " + std::to_string(id) + "; " +
                  csl::systemErrorText(ENODATA));
  }
  if (found->size > UINT32_MAX) {
    ThrowPlibText("Embedded resource " + std::to_string(id) + " is unavailable.");
  }
  return EmbeddedResource{found->data, static_cast<std::uint32_t>(found->size)};
}

}  // namespace patterns::win
