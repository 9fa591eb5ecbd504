#include "coordinator/core/operation_interface.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace agent {

namespace {

const char* const kStateTexts[] = {"STARTING", "USER_REQUEST", "RUNNING", "COMPLETE", "CANCELLED", "DEFERRED"};

const char* const kErrorTexts[] = {"GeneralFailure",   "ObjectDeferred",   "ObjectCancelled",
                                   "ObjectNotFound",   "ObjectBusy",       "NetworkFailure",
                                   "ObjectInProgress", "ObjectNotSupported", "BadParameters",
                                   "InternalConsistencyFailure", "WorkerTimeoutFailure"};

const char* const kPlatformTexts[] = {"Hyper-V", "VMware"};

std::string upperCased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

OperationError failureStateError(std::int32_t state) {
  if (state >= 0) throw std::invalid_argument("The given state is not a failure state.");
  return static_cast<OperationError>(static_cast<std::uint32_t>(state) & 0xFFFFu);
}

std::string operationStateToString(std::int32_t state) {
  if (state >= 0 && state <= 5) return kStateTexts[state];
  if (state < 0) return "FAILED_" + operationErrorToString(static_cast<std::uint32_t>(state) & 0xFFFFu);
  return "UNKNOWN";
}

std::string operationErrorToString(std::uint32_t error) {
  const std::uint32_t low = error & 0xFFFFu;
  if (low > WorkerTimeoutFailure) throw std::invalid_argument("Invalid operation error value");
  return kErrorTexts[low];
}

std::string backupPlatformToString(std::int32_t platform) {
  if (platform == HyperV || platform == VMware) return kPlatformTexts[platform];
  throw std::logic_error(std::to_string(platform) + " is not a valid backup platform value");
}

BackupPlatform backupPlatformFromString(const std::string& text) {
  const std::string upper = upperCased(text);
  for (std::int32_t value : {HyperV, VMware}) {
    if (upper == upperCased(kPlatformTexts[value])) return static_cast<BackupPlatform>(value);
  }
  throw std::logic_error(text + " is not a valid backup platform string");
}

}  // namespace agent
