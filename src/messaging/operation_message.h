#pragma once
// In-memory worker operation messages: a kind number and the structure of
// that kind, held by std::shared_ptr<OperationMessage>.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "messaging/operation_status.h"
#include "messaging/tavro_export.h"

namespace tavro {

enum OperationMessageKind : std::int32_t {
  kAcknowledgeResponseKind = 0,
  kBackupRequestKind = 1,
  kCleanupVMRequestKind = 2,
  kRestoreRequestKind = 3,
  kGetStatusRequestKind = 4,
  kGetStatusResponseKind = 5,
  kCancelRequestKind = 6,
  kSuspendRequestKind = 7,
  kResumeRequestKind = 8,
  kOperationStartedRequestKind = 9,
  kOperationNotifyRequestKind = 10,
  kOperationErrorRequestKind = 11,
  kOperationCheckpointRequestKind = 12,
  kOperationCompleteRequestKind = 13,
  kRestartRequestKind = 14,
  kReleaseSnapshotRequestKind = 15,
  kOperationBatchRequestKind = 16,
  kOperationBatchResponseKind = 17,
};

struct TAVRO_API OperationMessage {
  explicit OperationMessage(std::int32_t kind) : type(kind) {}
  virtual ~OperationMessage() = default;
  std::int32_t type;
};

struct TAVRO_API AcknowledgeResponse : OperationMessage {
  AcknowledgeResponse() : OperationMessage(kAcknowledgeResponseKind) {}
};

struct TAVRO_API BackupRequest : OperationMessage {
  BackupRequest() : OperationMessage(kBackupRequestKind) {}
  std::string operationId;
  std::vector<char> backupOptions;
};

struct TAVRO_API CleanupVMRequest : OperationMessage {
  CleanupVMRequest() : OperationMessage(kCleanupVMRequestKind) {}
  std::string virtualMachineName;
  std::string virtualMachineMorefId;
  std::string virtualMachineUuid;
  std::vector<char> cleanupOptions;
};

struct TAVRO_API RestoreRequest : OperationMessage {
  RestoreRequest() : OperationMessage(kRestoreRequestKind) {}
  std::string operationId;
  std::vector<char> restoreOptions;
};

// Requests about an operation or one object of it.
struct TAVRO_API OperationObjectRequest : OperationMessage {
  using OperationMessage::OperationMessage;
  std::string operationId;
  std::string objectName;
};

struct TAVRO_API GetStatusRequest : OperationObjectRequest {
  GetStatusRequest() : OperationObjectRequest(kGetStatusRequestKind) {}
};

struct TAVRO_API GetStatusResponse : OperationMessage {
  GetStatusResponse() : OperationMessage(kGetStatusResponseKind) {}
  agent::OperationStatus status;
};

struct TAVRO_API CancelRequest : OperationObjectRequest {
  CancelRequest() : OperationObjectRequest(kCancelRequestKind) {}
  bool terminate = false;
};

struct TAVRO_API SuspendRequest : OperationObjectRequest {
  SuspendRequest() : OperationObjectRequest(kSuspendRequestKind) {}
};

struct TAVRO_API ResumeRequest : OperationObjectRequest {
  ResumeRequest() : OperationObjectRequest(kResumeRequestKind) {}
};

struct TAVRO_API OperationStartedRequest : OperationMessage {
  OperationStartedRequest() : OperationMessage(kOperationStartedRequestKind) {}
  std::string operationId;
};

struct TAVRO_API OperationNotifyRequest : OperationObjectRequest {
  OperationNotifyRequest() : OperationObjectRequest(kOperationNotifyRequestKind) {}
  std::string message;
};

struct TAVRO_API OperationErrorRequest : OperationObjectRequest {
  OperationErrorRequest() : OperationObjectRequest(kOperationErrorRequestKind) {}
  agent::OperationError error = agent::GeneralFailure;
};

struct TAVRO_API OperationCheckpointRequest : OperationMessage {
  OperationCheckpointRequest() : OperationMessage(kOperationCheckpointRequestKind) {}
  std::string operationId;
  agent::OperationStatus status;
};

struct TAVRO_API OperationCompleteRequest : OperationMessage {
  OperationCompleteRequest() : OperationMessage(kOperationCompleteRequestKind) {}
  std::string operationId;
  agent::OperationStatus finalStatus;
  std::vector<char> payload;
};

struct TAVRO_API RestartRequest : OperationMessage {
  RestartRequest() : OperationMessage(kRestartRequestKind) {}
};

struct TAVRO_API ReleaseSnapshotRequest : OperationMessage {
  ReleaseSnapshotRequest() : OperationMessage(kReleaseSnapshotRequestKind) {}
  std::vector<char> snapshotData;
};

struct OperationMessageList {
  std::uint32_t messageNumber = 0;
  std::deque<std::shared_ptr<OperationMessage>> messages;
};

using OperationMessageLists = std::unordered_map<std::string, OperationMessageList>;

struct TAVRO_API OperationBatchRequest : OperationMessage {
  OperationBatchRequest() : OperationMessage(kOperationBatchRequestKind) {}
  OperationMessageLists operations;
};

struct TAVRO_API OperationBatchResponse : OperationMessage {
  OperationBatchResponse() : OperationMessage(kOperationBatchResponseKind) {}
  OperationMessageLists operations;
};

}  // namespace tavro
