#pragma once
// In-memory file transfer messages: a kind number, the result of a response,
// and the structure of that kind.

#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/tavro_export.h"

namespace tavro {

enum FileTransferMessageKind : std::int32_t {
  kBeginFileUploadRequestKind = 1,
  kBeginFileUploadResponseKind = 2,
  kUploadFileBlockRequestKind = 3,
  kUploadFileBlockResponseKind = 4,
  kBeginFileDownloadRequestKind = 5,
  kBeginFileDownloadResponseKind = 6,
  kDownloadFileBlockRequestKind = 7,
  kDownloadFileBlockResponseKind = 8,
};

// Values of the wire's file_transfer.ErrorCode.
enum FileTransferResult : std::int32_t {
  kFileTransferOK = 0,
  kFileTransferComplete = 1,
  kFileTransferError = 2,
  kFileTransferRestart = 3,
  kFileTransferDeclined = 4,
  kFileTransferNotFound = 5,
  kFileTransferInvalidLength = 6,
};

struct TAVRO_API FileTransferMessage {
  explicit FileTransferMessage(std::int32_t kind) : type(kind) {}
  virtual ~FileTransferMessage() = default;
  std::int32_t type;
  std::int32_t result = kFileTransferOK;
};

struct TAVRO_API BeginFileUploadRequest : FileTransferMessage {
  BeginFileUploadRequest() : FileTransferMessage(kBeginFileUploadRequestKind) {}
  std::string fileName;
  std::uint32_t versionNumber = 0;
  std::uint64_t fileSize = 0;
};

struct TAVRO_API BeginFileUploadResponse : FileTransferMessage {
  BeginFileUploadResponse() : FileTransferMessage(kBeginFileUploadResponseKind) {}
  std::string uploadId;
};

struct TAVRO_API UploadFileBlockRequest : FileTransferMessage {
  UploadFileBlockRequest() : FileTransferMessage(kUploadFileBlockRequestKind) {}
  std::string uploadId;
  std::string contents;
  // Set in place of `contents` by a reader that left the block in the bytes
  // it read (SerializerInterface::DeserializeInPlace): valid only while
  // those live.
  std::string_view receivedContents;

  // The block, wherever it is.
  std::string_view Contents() const {
    return receivedContents.data() != nullptr ? receivedContents : std::string_view(contents);
  }
};

struct TAVRO_API UploadFileBlockResponse : FileTransferMessage {
  UploadFileBlockResponse() : FileTransferMessage(kUploadFileBlockResponseKind) {}
};

struct TAVRO_API BeginFileDownloadRequest : FileTransferMessage {
  BeginFileDownloadRequest() : FileTransferMessage(kBeginFileDownloadRequestKind) {}
  std::string fileName;
  std::uint32_t versionNumber = 0;
};

struct TAVRO_API BeginFileDownloadResponse : FileTransferMessage {
  BeginFileDownloadResponse() : FileTransferMessage(kBeginFileDownloadResponseKind) {}
  std::string downloadId;
  std::uint64_t fileSize = 0;
};

struct TAVRO_API DownloadFileBlockRequest : FileTransferMessage {
  DownloadFileBlockRequest() : FileTransferMessage(kDownloadFileBlockRequestKind) {}
  std::string downloadId;
  std::uint64_t length = 0;
};

struct TAVRO_API DownloadFileBlockResponse : FileTransferMessage {
  DownloadFileBlockResponse() : FileTransferMessage(kDownloadFileBlockResponseKind) {}
  std::string contents;
};

}  // namespace tavro
