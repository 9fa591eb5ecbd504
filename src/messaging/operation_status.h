#pragma once
// The operation vocabulary shared by the coordinator and the messaging
// library: states, errors, types, platforms, compression levels, the status
// record, and their text forms.

#include <cstdint>
#include <string>

#include "messaging/tavro_export.h"

namespace agent {

// Non-negative values are plain states; a negative value is a failure state
// (kFailedState plus the error's low 16 bits).
enum OperationState : std::int32_t {
  STARTING = 0,
  USER_REQUEST = 1,
  RUNNING = 2,
  COMPLETE = 3,
  CANCELLED = 4,
  DEFERRED = 5,
  UNKNOWN_STATE = 0xFFFF,
  FAILED = INT32_MIN,
};

enum OperationError : std::uint16_t {
  GeneralFailure = 0,
  ObjectDeferred = 1,
  ObjectCancelled = 2,
  ObjectNotFound = 3,
  ObjectBusy = 4,
  NetworkFailure = 5,
  ObjectInProgress = 6,
  ObjectNotSupported = 7,
  BadParameters = 8,
  InternalConsistencyFailure = 9,
  WorkerTimeoutFailure = 10,
};

enum OperationType : std::int32_t { BACKUP = 0, RESTORE = 1 };

enum BackupPlatform : std::int32_t { HYPERV = 0, VMWARE = 1 };

enum CompressionLevel : std::int32_t {
  CompressionStandard = 0,
  CompressionDefault = 1,
  CompressionNormal = 2,
  CompressionNone = 3,
  CompressionMinimum = 4,
  CompressionBetter = 5,
  CompressionMaximum = 6,
  CompressionFaster = 7,
  CompressionSmaller = 8,
};

struct OperationStatus {
  std::string objectName;
  std::string objectDescription;
  OperationState objectState = STARTING;
  std::uint64_t objectSize = 0;
  std::uint64_t objectProgress = 0;
  std::uint64_t objectSafesetSize = 0;
  std::uint64_t totalObjects = 0;
  std::uint64_t totalProgress = 0;
  std::uint64_t safesetSize = 0;
  std::uint32_t numberOfErrors = 0;
  std::uint32_t numberOfWarnings = 0;
  std::string statusMessage;
  OperationState operationState = STARTING;
};

TAVRO_API OperationState makeFailureState(OperationError error);

// "STARTING".."DEFERRED", "FAILED_<error>", else "UNKNOWN". Throws
// std::invalid_argument for a failure state without a known error.
TAVRO_API std::string operationStateToString(OperationState state);
// Throws std::invalid_argument "Invalid operation error value".
TAVRO_API std::string operationErrorToString(OperationError error);
TAVRO_API std::string backupPlatformToString(BackupPlatform platform);
TAVRO_API BackupPlatform backupPlatformFromString(const std::string& text);

// The reverse forms; every comparison ignores case.
TAVRO_API std::string operationTypeToString(OperationType type);
TAVRO_API OperationType operationTypeFromString(const std::string& text);
TAVRO_API std::string compressionLevelToString(CompressionLevel level);
TAVRO_API CompressionLevel compressionLevelFromString(const std::string& text);
// Never throws: an unparsable failure gives FAILED (error 0), any other
// unknown text UNKNOWN_STATE.
TAVRO_API OperationState operationStateFromString(const std::string& text);
// Throws std::invalid_argument for an unknown name.
TAVRO_API OperationError operationErrorFromString(const std::string& text);

}  // namespace agent
