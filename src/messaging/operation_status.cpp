#include "messaging/operation_status.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace agent {

namespace {

const char* const kStateTexts[] = {"STARTING", "USER_REQUEST", "RUNNING",
                                   "COMPLETE", "CANCELLED",    "DEFERRED"};
const char* const kErrorTexts[] = {"GeneralFailure",      "ObjectDeferred",
                                   "ObjectCancelled",     "ObjectNotFound",
                                   "ObjectBusy",          "NetworkFailure",
                                   "ObjectInProgress",    "ObjectNotSupported",
                                   "BadParameters",       "InternalConsistencyFailure",
                                   "WorkerTimeoutFailure"};
const char* const kTypeTexts[] = {"Backup", "Restore"};
const char* const kPlatformTexts[] = {"Hyper-V", "VMware"};
const char* const kCompressionTexts[] = {"Standard", "Default", "Normal", "None",   "Minimum",
                                         "Better",   "Maximum", "Faster", "Smaller"};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Index of the first table text equal to `text` without regard to case; -1
// when none is.
template <std::size_t N>
int FindText(const char* const (&table)[N], const std::string& text) {
  const std::string wanted = Upper(text);
  for (std::size_t i = 0; i < N; ++i) {
    if (Upper(table[i]) == wanted) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

OperationError failureStateError(std::int32_t state) {
  if (state >= 0) throw std::invalid_argument("The given state is not a failure state.");
  return static_cast<OperationError>(static_cast<std::uint32_t>(state) & 0xFFFFu);
}

std::string operationStateToString(std::int32_t state) {
  if (state >= 0 && state <= DEFERRED) return kStateTexts[state];
  if (state < 0) return "FAILED_" + operationErrorToString(static_cast<std::uint32_t>(state));
  return "UNKNOWN";
}

std::string operationErrorToString(std::uint32_t error) {
  const std::uint32_t low = error & 0xFFFFu;
  if (low <= WorkerTimeoutFailure) return kErrorTexts[low];
  throw std::invalid_argument("Invalid operation error value");
}

std::string backupPlatformToString(std::int32_t platform) {
  if (platform == HYPERV || platform == VMWARE) return kPlatformTexts[platform];
  throw std::logic_error(std::to_string(platform) + " is not a valid backup platform value");
}

BackupPlatform backupPlatformFromString(const std::string& text) {
  const int found = FindText(kPlatformTexts, text);
  if (found < 0) throw std::logic_error(text + " is not a valid backup platform string");
  return static_cast<BackupPlatform>(found);
}

std::string operationTypeToString(OperationType type) {
  if (type == BACKUP || type == RESTORE) return kTypeTexts[type];
  throw std::logic_error(std::to_string(type) + " is not a valid operation type value");
}

OperationType operationTypeFromString(const std::string& text) {
  const int found = FindText(kTypeTexts, text);
  if (found < 0) throw std::logic_error(text + " is not a valid operation type string");
  return static_cast<OperationType>(found);
}

std::string compressionLevelToString(CompressionLevel level) {
  if (level >= CompressionStandard && level <= CompressionSmaller) return kCompressionTexts[level];
  throw std::logic_error(std::to_string(level) + " is not a valid compression level value");
}

CompressionLevel compressionLevelFromString(const std::string& text) {
  const int found = FindText(kCompressionTexts, text);
  if (found < 0) throw std::logic_error(text + " is not a valid compression level string");
  return static_cast<CompressionLevel>(found);
}

OperationState operationStateFromString(const std::string& text) {
  const int found = FindText(kStateTexts, text);
  if (found >= 0) return static_cast<OperationState>(found);
  if (Upper(text).rfind("FAILED", 0) == 0) {
    // What follows "FAILED_"; the separator itself is not examined.
    if (text.size() < 7) return FAILED_GeneralFailure;
    try {
      return makeFailureState(operationErrorFromString(text.substr(7)));
    } catch (const std::exception&) {
      return FAILED_GeneralFailure;
    }
  }
  return UNKNOWN_STATE;
}

OperationError operationErrorFromString(const std::string& text) {
  const int found = FindText(kErrorTexts, text);
  if (found < 0) {
    throw std::invalid_argument("The value '" + text + "' is not a valid operation error code.");
  }
  return static_cast<OperationError>(found);
}

}  // namespace agent
