// Payloads of the worker protocol decoded by the protocol-buffer serializer
// into each message kind a coordinator or worker receives.
//
// Input: a message-kind byte, then the payload.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "csl/v_error.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/serializer_interface.h"
#include "patterns/trace_writer_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static patterns::NullTraceWriter trace;
  static tavro::ProtobufSerializer serializer(trace);
  if (size < 1) return 0;
  const void* payload = data + 1;
  const size_t length = size - 1;
  try {
    switch (data[0] % 6) {
      case 0: {
        tavro::vsphere::ManageSnapshotRequestMessage message;
        serializer.Deserialize(payload, length, &message);
        break;
      }
      case 1: {
        tavro::LogUploadRequestMessage message;
        serializer.Deserialize(payload, length, &message);
        break;
      }
      case 2: {
        tavro::HostInformationRequestMessage message;
        serializer.Deserialize(payload, length, &message);
        break;
      }
      case 3: {
        tavro::HostInformationResponseMessage message;
        serializer.Deserialize(payload, length, &message);
        break;
      }
      case 4: {
        std::shared_ptr<tavro::FileTransferMessage> message;
        serializer.Deserialize(payload, length, &message);
        if (message) serializer.Serialize(*message);
        break;
      }
      default: {
        std::shared_ptr<tavro::OperationMessage> message;
        serializer.Deserialize(payload, length, &message);
        if (message) serializer.Serialize(*message);
        break;
      }
    }
  } catch (const VI18NError&) {
    // The documented answer to a payload that does not parse.
  }
  return 0;
}
