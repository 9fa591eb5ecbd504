#pragma once
// The payload serializer: in-memory protocol structures to payload bytes and
// back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csl/v_date_time.h"
#include "messaging/file_transfer_message.h"
#include "messaging/message_interface.h"
#include "messaging/operation_message.h"
#include "messaging/tavro_export.h"

namespace tavro {

struct HostInformationRequestMessage {
  std::int32_t type = 0;  // 0: is a snapshot accessible from the host
  std::vector<char> contents;
};

struct HostInformationResponseMessage {
  bool result = false;
};

struct LogUploadRequestMessage {
  std::string container;
  std::string logName;
  std::vector<std::string> tags;
  std::int64_t logOffset = 0;
  std::string logContents;
  std::optional<isotime> creationTime;
  std::optional<isotime> lastModifiedTime;
};

namespace vsphere {

struct VirtualMachineSnapshotInfo {
  std::string vmUuid;
  std::string snapshotDescription;
  std::optional<std::string> snapshotMoref;
};

struct ManageSnapshotRequestMessage {
  std::int32_t type = 0;  // 0: register a snapshot, 1: schedule its deletion
  std::string requestIdentifier;
  std::optional<VirtualMachineSnapshotInfo> snapshotInfo;
};

}  // namespace vsphere

// Every Serialize returns a buffer of exactly the encoded size. Every
// Deserialize throws VI18NError 43/4169 for a payload that does not parse
// and leaves the destination unchanged then; otherwise it copies what the
// payload carries over the destination's members.
class TAVRO_API SerializerInterface {
 public:
  virtual std::shared_ptr<MessageInterface> Serialize(
      const vsphere::ManageSnapshotRequestMessage& message) = 0;
  virtual std::shared_ptr<MessageInterface> Serialize(const LogUploadRequestMessage& message) = 0;
  virtual std::shared_ptr<MessageInterface> Serialize(
      const HostInformationRequestMessage& message) = 0;
  virtual std::shared_ptr<MessageInterface> Serialize(
      const HostInformationResponseMessage& message) = 0;
  // Moves the block contents out of the message.
  virtual std::shared_ptr<MessageInterface> Serialize(FileTransferMessage& message) = 0;
  virtual std::shared_ptr<MessageInterface> Serialize(const OperationMessage& message) = 0;
  virtual void Deserialize(const void* data, std::size_t size,
                           vsphere::ManageSnapshotRequestMessage* message) = 0;
  virtual void Deserialize(const void* data, std::size_t size,
                           LogUploadRequestMessage* message) = 0;
  virtual void Deserialize(const void* data, std::size_t size,
                           HostInformationRequestMessage* message) = 0;
  virtual void Deserialize(const void* data, std::size_t size,
                           HostInformationResponseMessage* message) = 0;
  virtual void Deserialize(const void* data, std::size_t size,
                           std::shared_ptr<FileTransferMessage>* message) = 0;
  virtual void Deserialize(const void* data, std::size_t size,
                           std::shared_ptr<OperationMessage>* message) = 0;
  // As the file transfer Deserialize, except that an upload block's
  // contents may stay in the payload: the request's `receivedContents` then
  // shows them (valid only while `data` lives) and `contents` is empty.
  virtual void DeserializeInPlace(const void* data, std::size_t size,
                                  std::shared_ptr<FileTransferMessage>* message) = 0;

 protected:
  ~SerializerInterface() = default;
};

}  // namespace tavro
