#include "csl/file_name_log.h"

namespace csl {

void logFileNameError(int /*messageNumber*/, int /*limit*/, std::string_view /*name*/) noexcept {}

void logFileNameSystemError(int /*error*/) noexcept {}

void logWildcardFailure(const char* /*candidate*/, const char* /*pattern*/) noexcept {}

}  // namespace csl
