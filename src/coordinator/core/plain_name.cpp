#include "coordinator/core/plain_name.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/v_error.h"

namespace agent::coordinator {

bool isPlainName(const std::string& id) { return csl::isPlainName(id); }

void checkPlainName(const std::string& id, const std::string& kind) {
  if (!isPlainName(id))
    throw VI18NError(facility::kOstv, msg::kFreeText,
                     VI18NError::Parameter("The " + kind + " '" + id + "' is not a valid name."));
}

}  // namespace agent::coordinator
