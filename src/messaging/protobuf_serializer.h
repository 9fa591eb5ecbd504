#pragma once

#include <memory>
#include <string>

#include "messaging/serializer_interface.h"
#include "messaging/tavro_export.h"

namespace google::protobuf {
class Message;
}

namespace patterns {
class TraceWriterInterface;
}

namespace tavro {

// SerializerInterface over the generated protocol-buffer classes. Stateless:
// any number of threads may use one serializer; the trace writer must be
// thread-safe. Each call writes a debug trace of the message, built only
// when the writer takes debug lines; bytes fields appear there as
// "<N bytes>", never their content.
class TAVRO_API ProtobufSerializer : public SerializerInterface {
 public:
  explicit ProtobufSerializer(patterns::TraceWriterInterface& trace);
  ProtobufSerializer(const ProtobufSerializer& other) = default;
  ~ProtobufSerializer() = default;

  std::shared_ptr<MessageInterface> Serialize(
      const vsphere::ManageSnapshotRequestMessage& message) override;
  std::shared_ptr<MessageInterface> Serialize(const LogUploadRequestMessage& message) override;
  std::shared_ptr<MessageInterface> Serialize(
      const HostInformationRequestMessage& message) override;
  std::shared_ptr<MessageInterface> Serialize(
      const HostInformationResponseMessage& message) override;
  std::shared_ptr<MessageInterface> Serialize(FileTransferMessage& message) override;
  std::shared_ptr<MessageInterface> Serialize(const OperationMessage& message) override;
  void Deserialize(const void* data, std::size_t size,
                   vsphere::ManageSnapshotRequestMessage* message) override;
  void Deserialize(const void* data, std::size_t size, LogUploadRequestMessage* message) override;
  void Deserialize(const void* data, std::size_t size,
                   HostInformationRequestMessage* message) override;
  void Deserialize(const void* data, std::size_t size,
                   HostInformationResponseMessage* message) override;
  void Deserialize(const void* data, std::size_t size,
                   std::shared_ptr<FileTransferMessage>* message) override;
  void Deserialize(const void* data, std::size_t size,
                   std::shared_ptr<OperationMessage>* message) override;
  // Takes the contents in place only from the encoding protobuf writes
  // itself (the extension alone, its two fields in order) and only while
  // no debug trace is written; anything else goes through Deserialize.
  void DeserializeInPlace(const void* data, std::size_t size,
                          std::shared_ptr<FileTransferMessage>* message) override;

 protected:
  // Traces prefix, a line break, the message and a line break at level 3.
  // brief: type name, size and field names only.
  void DebugLogProtobufMessage(const std::string& prefix, const google::protobuf::Message& message,
                               bool brief);
  // Whether DebugLogProtobufMessage writes anything.
  bool DebugLogging() const;

 private:
  // Checked parse of the payload into `message`; throws 43/4169 when it fails.
  static void Parse(google::protobuf::Message& message, const void* data, std::size_t size);

  patterns::TraceWriterInterface& trace_;
};

// Shuts the protobuf runtime down when destroyed; the container destroys it
// after every component that serializes.
class TAVRO_API ProtobufFinalizer {
 public:
  ProtobufFinalizer() = default;
  ProtobufFinalizer& operator=(const ProtobufFinalizer&) = default;
  ~ProtobufFinalizer();
};

}  // namespace tavro
