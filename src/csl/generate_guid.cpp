#include "csl/generate_guid.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "platform/random_guid.h"

namespace csl {

std::string GenerateGuid() {
  platform::GuidBytes guid;
  if (const int error = platform::NewRandomGuid(guid); error != 0) {
    if (TraceCategory::UTIL) {
      OVTrace trace(1);
      trace.Begin(__FILE__, "csl::WinGUID::SetRandomGUID", __LINE__) << "ERROR: "
                                                                     << "CoCreateGuid call failed"
                                                                     << " result[" << error << "]";
    }
    throw tracedI18NError(__FILE__, "csl::GenerateGuid", __LINE__,
                          VI18NError(facility::kUtil, msg::kUnexpectedError,
                                     VI18NError::Parameter("csl::GenerateGuid()")));
  }
  return "{" + platform::GuidText(guid) + "}";
}

}  // namespace csl
