#include "coordinator/core/plain_name.h"

#include "csl/v_error.h"

namespace agent::coordinator {

bool isPlainName(const std::string& id) {
  if (id.empty() || id == "." || id.find("..") != std::string::npos) return false;
  for (const char c : id) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

void checkPlainName(const std::string& id, const std::string& kind) {
  if (!isPlainName(id))
    throw VI18NError(116, 8383, VI18NError::Parameter("The " + kind + " '" + id + "' is not a valid name."));
}

}  // namespace agent::coordinator
