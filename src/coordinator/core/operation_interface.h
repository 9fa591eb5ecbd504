#pragma once
// The operation model: states, errors, types and platforms with their text
// forms, the status record and the operation and observer interfaces.

#include <cstdint>
#include <memory>
#include <string>

namespace agent {

// Non-negative values are plain states; a negative value is a failure state
// (0x80000000 plus an OperationError). The underlying type holds every value.
enum OperationState : std::int32_t {
  STARTING = 0,
  USER_REQUEST = 1,
  RUNNING = 2,
  COMPLETE = 3,
  CANCELLED = 4,
  DEFERRED = 5,
  FAILED_GeneralFailure = INT32_MIN,
  // Stands for an unknown state where states are combined or parsed.
  UNKNOWN_STATE = 0xFFFF,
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

enum BackupPlatform : std::int32_t { HyperV = 0, VMware = 1 };

// 3, 4, 5 or any negative value.
constexpr bool isStopState(std::int32_t state) {
  return static_cast<std::uint32_t>(state) - 3u <= 2u || state < 0;
}
constexpr bool isFailureState(std::int32_t state) { return state < 0; }

// 0x80000000 plus the error's low 16 bits.
constexpr OperationState makeFailureState(std::uint32_t error) {
  return static_cast<OperationState>(static_cast<std::int32_t>(0x80000000u | (error & 0xFFFFu)));
}
// The error of a failure state; std::invalid_argument for any other state.
OperationError failureStateError(std::int32_t state);

std::string operationStateToString(std::int32_t state);
std::string operationErrorToString(std::uint32_t error);
std::string backupPlatformToString(std::int32_t platform);
BackupPlatform backupPlatformFromString(const std::string& text);

// Copied by value everywhere; a fresh record is empty with both states 0.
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

class OperationObserverInterface;

// A piece of work the coordinator runs. Implementations are thread-safe;
// observers are held weakly and never kept alive by the operation.
class OperationInterface {
 public:
  // Starting an operation that has left state 0 does nothing.
  virtual void start() = 0;
  // An empty name cancels the whole operation, a name that object only.
  virtual void cancel(const std::string& objectName, bool terminate) = 0;
  virtual OperationStatus getStatus(const std::string& objectName) = 0;
  virtual const std::string& getId() = 0;
  virtual OperationType getType() = 0;
  virtual void addObserver(const std::weak_ptr<OperationObserverInterface>& observer) = 0;
  virtual void removeObserver(const std::weak_ptr<OperationObserverInterface>& observer) = 0;

 protected:
  ~OperationInterface() = default;
};

// Called on whatever thread drives the operation; must not block for long
// and may call back into the operation.
class OperationObserverInterface {
 public:
  virtual void started(OperationInterface& operation) = 0;
  virtual void notify(OperationInterface& operation, const std::string& objectName, OperationError error) = 0;
  virtual void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                         const std::string& payload) = 0;
  virtual void checkpoint(OperationInterface& operation, const OperationStatus& status) = 0;

 protected:
  ~OperationObserverInterface() = default;
};

}  // namespace agent
