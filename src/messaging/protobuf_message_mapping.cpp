// The operation and file transfer families of ProtobufSerializer.

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <utility>

#include "csl/message_ids.h"
#include "messaging/proto/file_transfer.pb.h"
#include "messaging/proto/worker_manage.pb.h"
#include "messaging/protobuf_payload.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/tvo_error.h"

namespace tavro {

namespace wm = worker_manage;
namespace ft = file_transfer;

namespace {

void WriteStatus(const agent::OperationStatus& in, wm::OperationStatus* out) {
  out->set_object_name(in.objectName);
  out->set_object_state(agent::operationStateToString(in.objectState));
  out->set_object_size(in.objectSize);
  out->set_object_progress(in.objectProgress);
  out->set_object_safeset_size(in.objectSafesetSize);
  out->set_total_objects(in.totalObjects);
  out->set_total_progress(in.totalProgress);
  out->set_safeset_size(in.safesetSize);
  out->set_status_message(in.statusMessage);
  out->set_operation_state(agent::operationStateToString(in.operationState));
  out->set_object_description(in.objectDescription);
  out->set_number_of_warnings(in.numberOfWarnings);
  out->set_number_of_errors(in.numberOfErrors);
}

void ReadStatus(const wm::OperationStatus& in, agent::OperationStatus& out) {
  if (in.has_object_name()) out.objectName = in.object_name();
  if (in.has_object_state()) out.objectState = agent::operationStateFromString(in.object_state());
  if (in.has_object_size()) out.objectSize = in.object_size();
  if (in.has_object_progress()) out.objectProgress = in.object_progress();
  if (in.has_object_safeset_size()) out.objectSafesetSize = in.object_safeset_size();
  if (in.has_total_objects()) out.totalObjects = in.total_objects();
  if (in.has_total_progress()) out.totalProgress = in.total_progress();
  if (in.has_safeset_size()) out.safesetSize = in.safeset_size();
  if (in.has_status_message()) out.statusMessage = in.status_message();
  if (in.has_operation_state())
    out.operationState = agent::operationStateFromString(in.operation_state());
  if (in.has_object_description()) out.objectDescription = in.object_description();
  if (in.has_number_of_warnings()) out.numberOfWarnings = in.number_of_warnings();
  if (in.has_number_of_errors()) out.numberOfErrors = in.number_of_errors();
}

std::string Bytes(const std::vector<char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
std::vector<char> Bytes(const std::string& bytes) {
  return std::vector<char>(bytes.begin(), bytes.end());
}

// operation_id and, when not empty, object_name of a request about an object.
template <class Wire>
void WriteObjectRequest(const OperationMessage& in, wm::MessageBase& base, const Wire& id) {
  const auto& request = static_cast<const OperationObjectRequest&>(in);
  auto* out = base.MutableExtension(id);
  out->set_operation_id(request.operationId);
  if (!request.objectName.empty()) out->set_object_name(request.objectName);
}

template <class Kind, class Wire>
std::shared_ptr<Kind> ReadObjectRequest(const Wire& in) {
  auto out = std::make_shared<Kind>();
  out->operationId = in.operation_id();
  if (in.has_object_name()) out->objectName = in.object_name();
  return out;
}

void WriteOperation(const OperationMessage& in, wm::MessageBase& base);

void WriteLists(const OperationMessageLists& lists,
                google::protobuf::RepeatedPtrField<wm::OperationMessageList>* out) {
  for (const auto& [operationId, list] : lists) {
    wm::OperationMessageList* wire = out->Add();
    wire->set_operation_id(operationId);
    wire->set_message_number(list.messageNumber);
    for (const auto& message : list.messages) WriteOperation(*message, *wire->add_messages());
  }
}

void WriteOperation(const OperationMessage& in, wm::MessageBase& base) {
  switch (in.type) {
    case kAcknowledgeResponseKind:
      base.MutableExtension(wm::AcknowledgeResponse::ID);
      break;
    case kBackupRequestKind: {
      const auto& request = static_cast<const BackupRequest&>(in);
      if (request.backupOptions.empty()) ThrowTvoText("Backup options cannot be empty");
      auto* out = base.MutableExtension(wm::BackupRequest::ID);
      out->set_operation_id(request.operationId);
      out->set_backup_options(Bytes(request.backupOptions));
      break;
    }
    case kCleanupVMRequestKind: {
      const auto& request = static_cast<const CleanupVMRequest&>(in);
      if (request.virtualMachineName.empty() || request.virtualMachineMorefId.empty() ||
          request.virtualMachineUuid.empty() || request.cleanupOptions.empty()) {
        throw MakeTvoError(msg::kCleanupRequestIncomplete);
      }
      auto* out = base.MutableExtension(wm::CleanupVMRequest::ID);
      out->set_virtual_machine_name(request.virtualMachineName);
      out->set_virtual_machine_moref_id(request.virtualMachineMorefId);
      out->set_virtual_machine_uuid(request.virtualMachineUuid);
      out->set_cleanup_options(Bytes(request.cleanupOptions));
      break;
    }
    case kRestoreRequestKind: {
      const auto& request = static_cast<const RestoreRequest&>(in);
      if (request.restoreOptions.empty()) ThrowTvoText("Restore options cannot be empty");
      auto* out = base.MutableExtension(wm::RestoreRequest::ID);
      out->set_operation_id(request.operationId);
      out->set_restore_options(Bytes(request.restoreOptions));
      break;
    }
    case kGetStatusRequestKind:
      WriteObjectRequest(in, base, wm::GetStatusRequest::ID);
      break;
    case kGetStatusResponseKind:
      WriteStatus(static_cast<const GetStatusResponse&>(in).status,
                  base.MutableExtension(wm::GetStatusResponse::ID)->mutable_status());
      break;
    case kCancelRequestKind:
      WriteObjectRequest(in, base, wm::CancelRequest::ID);
      base.MutableExtension(wm::CancelRequest::ID)
          ->set_terminate(static_cast<const CancelRequest&>(in).terminate);
      break;
    case kSuspendRequestKind:
      WriteObjectRequest(in, base, wm::SuspendRequest::ID);
      break;
    case kResumeRequestKind:
      WriteObjectRequest(in, base, wm::ResumeRequest::ID);
      break;
    case kOperationStartedRequestKind:
      base.MutableExtension(wm::OperationStartedRequest::ID)
          ->set_operation_id(static_cast<const OperationStartedRequest&>(in).operationId);
      break;
    case kOperationNotifyRequestKind:
      WriteObjectRequest(in, base, wm::OperationNotifyRequest::ID);
      base.MutableExtension(wm::OperationNotifyRequest::ID)
          ->set_message(static_cast<const OperationNotifyRequest&>(in).message);
      break;
    case kOperationErrorRequestKind: {
      WriteObjectRequest(in, base, wm::OperationErrorRequest::ID);
      auto* out = base.MutableExtension(wm::OperationErrorRequest::ID);
      const agent::OperationError error = static_cast<const OperationErrorRequest&>(in).error;
      out->set_severity(wm::kOperationError);
      // The wire has no code for the later errors; they travel as unknown.
      out->set_error_code(error <= agent::BadParameters ? static_cast<wm::OperationErrorCode>(error)
                                                        : wm::kUnknownOperationErrorCode);
      break;
    }
    case kOperationCheckpointRequestKind: {
      const auto& request = static_cast<const OperationCheckpointRequest&>(in);
      auto* out = base.MutableExtension(wm::OperationCheckpointRequest::ID);
      out->set_operation_id(request.operationId);
      WriteStatus(request.status, out->mutable_status());
      break;
    }
    case kOperationCompleteRequestKind: {
      const auto& request = static_cast<const OperationCompleteRequest&>(in);
      auto* out = base.MutableExtension(wm::OperationCompleteRequest::ID);
      out->set_operation_id(request.operationId);
      WriteStatus(request.finalStatus, out->mutable_final_status());
      if (!request.payload.empty()) out->set_payload(Bytes(request.payload));
      break;
    }
    case kRestartRequestKind:
      base.MutableExtension(wm::RestartRequest::ID);
      break;
    case kReleaseSnapshotRequestKind:
      base.MutableExtension(wm::ReleaseSnapshotRequest::ID)
          ->set_snapshot_data(Bytes(static_cast<const ReleaseSnapshotRequest&>(in).snapshotData));
      break;
    case kOperationBatchRequestKind:
      WriteLists(
          static_cast<const OperationBatchRequest&>(in).operations,
          base.MutableExtension(wm::OperationBatchRequest::ID)->mutable_operation_requests());
      break;
    case kOperationBatchResponseKind:
      WriteLists(
          static_cast<const OperationBatchResponse&>(in).operations,
          base.MutableExtension(wm::OperationBatchResponse::ID)->mutable_operation_responses());
      break;
    default:
      break;  // no extension
  }
}

std::shared_ptr<OperationMessage> ReadOperation(const wm::MessageBase& base);

void ReadLists(const google::protobuf::RepeatedPtrField<wm::OperationMessageList>& lists,
               OperationMessageLists& out) {
  for (const wm::OperationMessageList& wire : lists) {
    OperationMessageList& list = out[wire.operation_id()];
    list.messageNumber = wire.message_number();
    for (const wm::MessageBase& message : wire.messages())
      list.messages.push_back(ReadOperation(message));
  }
}

std::shared_ptr<OperationMessage> ReadOperation(const wm::MessageBase& base) {
  if (base.HasExtension(wm::BackupRequest::ID)) {
    const auto& in = base.GetExtension(wm::BackupRequest::ID);
    auto out = std::make_shared<BackupRequest>();
    out->operationId = in.operation_id();
    out->backupOptions = Bytes(in.backup_options());
    return out;
  }
  if (base.HasExtension(wm::RestoreRequest::ID)) {
    const auto& in = base.GetExtension(wm::RestoreRequest::ID);
    auto out = std::make_shared<RestoreRequest>();
    out->operationId = in.operation_id();
    out->restoreOptions = Bytes(in.restore_options());
    return out;
  }
  if (base.HasExtension(wm::GetStatusRequest::ID)) {
    return ReadObjectRequest<GetStatusRequest>(base.GetExtension(wm::GetStatusRequest::ID));
  }
  if (base.HasExtension(wm::GetStatusResponse::ID)) {
    auto out = std::make_shared<GetStatusResponse>();
    ReadStatus(base.GetExtension(wm::GetStatusResponse::ID).status(), out->status);
    return out;
  }
  if (base.HasExtension(wm::CancelRequest::ID)) {
    const auto& in = base.GetExtension(wm::CancelRequest::ID);
    auto out = ReadObjectRequest<CancelRequest>(in);
    out->terminate = in.terminate();
    return out;
  }
  if (base.HasExtension(wm::SuspendRequest::ID)) {
    return ReadObjectRequest<SuspendRequest>(base.GetExtension(wm::SuspendRequest::ID));
  }
  if (base.HasExtension(wm::ResumeRequest::ID)) {
    return ReadObjectRequest<ResumeRequest>(base.GetExtension(wm::ResumeRequest::ID));
  }
  if (base.HasExtension(wm::OperationStartedRequest::ID)) {
    auto out = std::make_shared<OperationStartedRequest>();
    out->operationId = base.GetExtension(wm::OperationStartedRequest::ID).operation_id();
    return out;
  }
  if (base.HasExtension(wm::OperationNotifyRequest::ID)) {
    const auto& in = base.GetExtension(wm::OperationNotifyRequest::ID);
    auto out = ReadObjectRequest<OperationNotifyRequest>(in);
    out->message = in.message();
    return out;
  }
  if (base.HasExtension(wm::OperationErrorRequest::ID)) {
    const auto& in = base.GetExtension(wm::OperationErrorRequest::ID);
    auto out = ReadObjectRequest<OperationErrorRequest>(in);
    const int code = in.error_code();
    out->error =
        code >= 1 && code <= 8 ? static_cast<agent::OperationError>(code) : agent::GeneralFailure;
    return out;
  }
  if (base.HasExtension(wm::OperationCheckpointRequest::ID)) {
    const auto& in = base.GetExtension(wm::OperationCheckpointRequest::ID);
    auto out = std::make_shared<OperationCheckpointRequest>();
    out->operationId = in.operation_id();
    ReadStatus(in.status(), out->status);
    return out;
  }
  if (base.HasExtension(wm::OperationCompleteRequest::ID)) {
    const auto& in = base.GetExtension(wm::OperationCompleteRequest::ID);
    auto out = std::make_shared<OperationCompleteRequest>();
    out->operationId = in.operation_id();
    if (in.has_final_status()) ReadStatus(in.final_status(), out->finalStatus);
    if (in.has_payload()) out->payload = Bytes(in.payload());
    return out;
  }
  if (base.HasExtension(wm::AcknowledgeResponse::ID))
    return std::make_shared<AcknowledgeResponse>();
  if (base.HasExtension(wm::RestartRequest::ID)) return std::make_shared<RestartRequest>();
  if (base.HasExtension(wm::ReleaseSnapshotRequest::ID)) {
    auto out = std::make_shared<ReleaseSnapshotRequest>();
    out->snapshotData = Bytes(base.GetExtension(wm::ReleaseSnapshotRequest::ID).snapshot_data());
    return out;
  }
  if (base.HasExtension(wm::OperationBatchRequest::ID)) {
    auto out = std::make_shared<OperationBatchRequest>();
    ReadLists(base.GetExtension(wm::OperationBatchRequest::ID).operation_requests(),
              out->operations);
    return out;
  }
  if (base.HasExtension(wm::OperationBatchResponse::ID)) {
    auto out = std::make_shared<OperationBatchResponse>();
    ReadLists(base.GetExtension(wm::OperationBatchResponse::ID).operation_responses(),
              out->operations);
    return out;
  }
  if (base.HasExtension(wm::CleanupVMRequest::ID)) {
    const auto& in = base.GetExtension(wm::CleanupVMRequest::ID);
    auto out = std::make_shared<CleanupVMRequest>();
    out->virtualMachineName = in.virtual_machine_name();
    out->virtualMachineMorefId = in.virtual_machine_moref_id();
    out->virtualMachineUuid = in.virtual_machine_uuid();
    out->cleanupOptions = Bytes(in.cleanup_options());
    return out;
  }
  ThrowTvoText("Unable to deserialize operation message - the type is unrecognized");
}

void WriteFileTransfer(FileTransferMessage& in, ft::MessageBase& base) {
  const int result = in.result;  // not range-checked: the receiver judges it
  switch (in.type) {
    case kBeginFileUploadRequestKind: {
      auto& request = static_cast<BeginFileUploadRequest&>(in);
      auto* out = base.MutableExtension(ft::BeginFileUploadRequest::ID);
      out->set_file_name(request.fileName);
      out->set_version_number(request.versionNumber);
      out->set_file_size(request.fileSize);
      break;
    }
    case kBeginFileUploadResponseKind: {
      auto* out = base.MutableExtension(ft::BeginFileUploadResponse::ID);
      SetEnumUnchecked(*out, "result", result);
      out->set_upload_id(static_cast<BeginFileUploadResponse&>(in).uploadId);
      break;
    }
    case kUploadFileBlockRequestKind: {
      auto& request = static_cast<UploadFileBlockRequest&>(in);
      auto* out = base.MutableExtension(ft::UploadFileBlockRequest::ID);
      out->set_upload_id(request.uploadId);
      if (request.receivedContents.data() != nullptr) {
        out->set_contents(request.receivedContents.data(), request.receivedContents.size());
      } else {
        out->mutable_contents()->swap(request.contents);
        request.contents.clear();
      }
      break;
    }
    case kUploadFileBlockResponseKind:
      SetEnumUnchecked(*base.MutableExtension(ft::UploadFileBlockResponse::ID), "result", result);
      break;
    case kBeginFileDownloadRequestKind: {
      auto& request = static_cast<BeginFileDownloadRequest&>(in);
      auto* out = base.MutableExtension(ft::BeginFileDownloadRequest::ID);
      out->set_file_name(request.fileName);
      out->set_version_number(request.versionNumber);
      break;
    }
    case kBeginFileDownloadResponseKind: {
      auto& response = static_cast<BeginFileDownloadResponse&>(in);
      auto* out = base.MutableExtension(ft::BeginFileDownloadResponse::ID);
      SetEnumUnchecked(*out, "result", result);
      out->set_download_id(response.downloadId);
      out->set_file_size(response.fileSize);
      break;
    }
    case kDownloadFileBlockRequestKind: {
      auto& request = static_cast<DownloadFileBlockRequest&>(in);
      auto* out = base.MutableExtension(ft::DownloadFileBlockRequest::ID);
      out->set_download_id(request.downloadId);
      out->set_length(request.length);
      break;
    }
    case kDownloadFileBlockResponseKind: {
      auto& response = static_cast<DownloadFileBlockResponse&>(in);
      auto* out = base.MutableExtension(ft::DownloadFileBlockResponse::ID);
      SetEnumUnchecked(*out, "result", result);
      out->mutable_contents()->swap(response.contents);
      response.contents.clear();
      break;
    }
    default:
      break;  // no extension
  }
}

std::shared_ptr<FileTransferMessage> ReadFileTransfer(ft::MessageBase& base) {
  if (base.HasExtension(ft::BeginFileUploadRequest::ID)) {
    const auto& in = base.GetExtension(ft::BeginFileUploadRequest::ID);
    auto out = std::make_shared<BeginFileUploadRequest>();
    out->fileName = in.file_name();
    out->versionNumber = in.version_number();
    out->fileSize = in.file_size();
    return out;
  }
  if (base.HasExtension(ft::BeginFileUploadResponse::ID)) {
    const auto& in = base.GetExtension(ft::BeginFileUploadResponse::ID);
    auto out = std::make_shared<BeginFileUploadResponse>();
    out->result = in.result();
    out->uploadId = in.upload_id();
    return out;
  }
  if (base.HasExtension(ft::UploadFileBlockRequest::ID)) {
    auto* in = base.MutableExtension(ft::UploadFileBlockRequest::ID);
    auto out = std::make_shared<UploadFileBlockRequest>();
    out->uploadId = in->upload_id();
    out->contents.swap(*in->mutable_contents());
    return out;
  }
  if (base.HasExtension(ft::UploadFileBlockResponse::ID)) {
    auto out = std::make_shared<UploadFileBlockResponse>();
    out->result = base.GetExtension(ft::UploadFileBlockResponse::ID).result();
    return out;
  }
  if (base.HasExtension(ft::BeginFileDownloadRequest::ID)) {
    const auto& in = base.GetExtension(ft::BeginFileDownloadRequest::ID);
    auto out = std::make_shared<BeginFileDownloadRequest>();
    out->fileName = in.file_name();
    out->versionNumber = in.version_number();
    return out;
  }
  if (base.HasExtension(ft::BeginFileDownloadResponse::ID)) {
    const auto& in = base.GetExtension(ft::BeginFileDownloadResponse::ID);
    auto out = std::make_shared<BeginFileDownloadResponse>();
    out->result = in.result();
    out->downloadId = in.download_id();
    out->fileSize = in.file_size();
    return out;
  }
  if (base.HasExtension(ft::DownloadFileBlockRequest::ID)) {
    const auto& in = base.GetExtension(ft::DownloadFileBlockRequest::ID);
    auto out = std::make_shared<DownloadFileBlockRequest>();
    out->downloadId = in.download_id();
    out->length = in.length();
    return out;
  }
  if (base.HasExtension(ft::DownloadFileBlockResponse::ID)) {
    auto* in = base.MutableExtension(ft::DownloadFileBlockResponse::ID);
    auto out = std::make_shared<DownloadFileBlockResponse>();
    out->result = in->result();
    out->contents.swap(*in->mutable_contents());
    return out;
  }
  ThrowTvoText("Unable to deserialize file transfer message - the type is unrecognized");
}

// Reads one length-delimited field with the given number; `length` is what
// it holds, which starts at `in`'s position after the call.
bool ReadDelimited(google::protobuf::io::CodedInputStream& in, int number, std::uint32_t& length) {
  using google::protobuf::internal::WireFormatLite;
  return in.ReadTag() ==
             WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED) &&
         in.ReadVarint32(&length);
}

// An upload block in the encoding protobuf writes (the extension alone, its
// two fields in order), its contents left where they are; null for any
// other bytes, which a checked parse judges instead.
std::shared_ptr<UploadFileBlockRequest> ReadUploadBlockInPlace(const void* data, std::size_t size) {
  if (data == nullptr || size > static_cast<std::size_t>(kMaxProtobufPayload)) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  google::protobuf::io::CodedInputStream in(bytes, static_cast<int>(size));
  const auto rest = [&] { return size - static_cast<std::size_t>(in.CurrentPosition()); };
  auto out = std::make_shared<UploadFileBlockRequest>();
  std::uint32_t length = 0;
  if (!ReadDelimited(in, ft::UploadFileBlockRequest::kIDFieldNumber, length) || length != rest() ||
      !ReadDelimited(in, ft::UploadFileBlockRequest::kUploadIdFieldNumber, length) ||
      !in.ReadString(&out->uploadId, static_cast<int>(length)) ||
      !ReadDelimited(in, ft::UploadFileBlockRequest::kContentsFieldNumber, length) ||
      length != rest())
    return nullptr;
  out->receivedContents =
      std::string_view(reinterpret_cast<const char*>(bytes) + in.CurrentPosition(), length);
  return out;
}

}  // namespace

std::shared_ptr<MessageInterface> ProtobufSerializer::Serialize(const OperationMessage& message) {
  wm::MessageBase base;
  WriteOperation(message, base);
  DebugLogProtobufMessage("pb serialize: ", base, false);
  return EncodePayload(base);
}

void ProtobufSerializer::Deserialize(const void* data, std::size_t size,
                                     std::shared_ptr<OperationMessage>* message) {
  wm::MessageBase base;
  Parse(base, data, size);
  DebugLogProtobufMessage("pb deserialize:", base, false);
  *message = ReadOperation(base);
}

std::shared_ptr<MessageInterface> ProtobufSerializer::Serialize(FileTransferMessage& message) {
  ft::MessageBase base;
  WriteFileTransfer(message, base);
  DebugLogProtobufMessage("pb serialize: ", base, false);
  return EncodePayload(base);
}

void ProtobufSerializer::Deserialize(const void* data, std::size_t size,
                                     std::shared_ptr<FileTransferMessage>* message) {
  ft::MessageBase base;
  Parse(base, data, size);
  DebugLogProtobufMessage("pb deserialize:", base, false);
  *message = ReadFileTransfer(base);
}

void ProtobufSerializer::DeserializeInPlace(const void* data, std::size_t size,
                                            std::shared_ptr<FileTransferMessage>* message) {
  // A parse would copy the block into the message.
  if (!DebugLogging()) {
    if (auto block = ReadUploadBlockInPlace(data, size)) {
      *message = std::move(block);
      return;
    }
  }
  Deserialize(data, size, message);
}

}  // namespace tavro
