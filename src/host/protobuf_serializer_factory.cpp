#include <memory>

#include "messaging/protobuf_serializer.h"
#include "patterns/trace_writer_interface.h"

namespace agent {

std::shared_ptr<tavro::SerializerInterface> MakeProtobufSerializer(
    patterns::TraceWriterInterface& trace) {
  return std::make_shared<tavro::ProtobufSerializer>(trace);
}

}  // namespace agent
