#include "csl/file_stream_checks.h"

#include <cerrno>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace csl {

namespace {

void logAndDrop(VI18NError error) {
  try {
    error.Log();
  } catch (...) {
  }
}

}  // namespace

std::string fileStreamStateText(std::ios::iostate state) {
  std::string text;
  if (state & std::ios::eofbit) text += "eof ";
  if (state & (std::ios::failbit | std::ios::badbit)) text += "fail ";
  if (state & std::ios::badbit) text += "bad ";
  return text;
}

bool IsFileStreamGood(const std::string& operation, const std::string& path,
                      const std::ios& stream) {
  if (stream.good()) return true;
  logAndDrop(VI18NError(facility::kUtil, msg::kFileStreamUnusable, VI18NError::Parameter(operation),
                        VI18NError::Parameter(path),
                        VI18NError::Parameter(fileStreamStateText(stream.rdstate()))));
  return false;
}

void logFileStreamOpenFailure(const std::string& path, int error) {
  logAndDrop(VI18NError(facility::kUtil, msg::kFileStreamUnusable,
                        VI18NError::Parameter("csl::OpenFileStream"), VI18NError::Parameter(path),
                        VI18NError::Parameter(error)));
}

}  // namespace csl
