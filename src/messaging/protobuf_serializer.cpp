#include "messaging/protobuf_serializer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/common.h>
#include <jansson.h>

#include <stdexcept>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "messaging/proto/coordinator_notify_vsphere.pb.h"
#include "messaging/proto/host_information.pb.h"
#include "messaging/proto/log_upload.pb.h"
#include "messaging/protobuf_payload.h"
#include "patterns/plib_error.h"
#include "patterns/trace_writer_interface.h"

namespace tavro {

namespace pb = google::protobuf;

namespace {

constexpr int kDebugLevel = 3;
constexpr int kSystemFacility = 43;

std::string BytesPlaceholder(std::size_t size) { return "<" + std::to_string(size) + " bytes>"; }

// Replaces every bytes field, extensions included, by its placeholder text:
// bytes carry passwords and file contents.
void RedactBytes(pb::Message& message) {
  const pb::Reflection* reflection = message.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const pb::FieldDescriptor* field : fields) {
    if (field->type() == pb::FieldDescriptor::TYPE_BYTES) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          reflection->SetRepeatedString(
              &message, field, i,
              BytesPlaceholder(reflection->GetRepeatedString(message, field, i).size()));
        }
      } else {
        reflection->SetString(&message, field,
                              BytesPlaceholder(reflection->GetString(message, field).size()));
      }
    } else if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          RedactBytes(*reflection->MutableRepeatedMessage(&message, field, i));
        }
      } else {
        RedactBytes(*reflection->MutableMessage(&message, field));
      }
    }
  }
}

// One value of a field as JSON; null when it is left out (a text that is not
// UTF-8).
json_t* FieldValue(const pb::Message& message, const pb::FieldDescriptor* field, int index);

json_t* MessageToJson(const pb::Message& message) {
  json_t* object = json_object();
  const pb::Descriptor* descriptor = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const pb::FieldDescriptor* field = descriptor->field(i);
    json_t* value = nullptr;
    if (field->is_repeated()) {
      value = json_array();
      for (int n = 0; n < reflection->FieldSize(message, field); ++n) {
        if (json_t* element = FieldValue(message, field, n)) json_array_append_new(value, element);
      }
    } else if (reflection->HasField(message, field)) {
      value = FieldValue(message, field, -1);
    }
    if (value != nullptr) json_object_set_new(object, field->name().c_str(), value);
  }
  return object;
}

json_t* FieldValue(const pb::Message& message, const pb::FieldDescriptor* field, int index) {
  const pb::Reflection* r = message.GetReflection();
  const bool repeated = index >= 0;
  switch (field->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      return json_integer(repeated ? r->GetRepeatedInt32(message, field, index)
                                   : r->GetInt32(message, field));
    case pb::FieldDescriptor::CPPTYPE_INT64:
      return json_integer(repeated ? r->GetRepeatedInt64(message, field, index)
                                   : r->GetInt64(message, field));
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      return json_integer(repeated ? r->GetRepeatedUInt32(message, field, index)
                                   : r->GetUInt32(message, field));
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      return json_integer(static_cast<json_int_t>(
          repeated ? r->GetRepeatedUInt64(message, field, index) : r->GetUInt64(message, field)));
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      return json_real(repeated ? r->GetRepeatedDouble(message, field, index)
                                : r->GetDouble(message, field));
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      return json_real(repeated ? r->GetRepeatedFloat(message, field, index)
                                : r->GetFloat(message, field));
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      return json_boolean(repeated ? r->GetRepeatedBool(message, field, index)
                                   : r->GetBool(message, field));
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      return json_integer(repeated ? r->GetRepeatedEnumValue(message, field, index)
                                   : r->GetEnumValue(message, field));
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      const std::string text =
          repeated ? r->GetRepeatedString(message, field, index) : r->GetString(message, field);
      if (field->type() == pb::FieldDescriptor::TYPE_BYTES)
        return json_string(BytesPlaceholder(text.size()).c_str());
      return json_stringn(text.data(), text.size());  // null for text that is not UTF-8
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      return MessageToJson(repeated ? r->GetRepeatedMessage(message, field, index)
                                    : r->GetMessage(message, field));
  }
  return nullptr;
}

std::string BriefText(const pb::Message& message) {
  const pb::Descriptor* descriptor = message.GetDescriptor();
  std::string text = "[" + descriptor->full_name() +
                     "] (byte_size=" + std::to_string(message.ByteSizeLong()) +
                     ", field_count=" + std::to_string(descriptor->field_count()) + ", fields=[";
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const pb::FieldDescriptor* field = descriptor->field(i);
    if (i != 0) text += ",";
    text += field->name() + ":" + pb::FieldDescriptor::TypeName(field->type());
  }
  return text + "])";
}

std::string JsonText(const pb::Message& message) {
  json_t* object = MessageToJson(message);
  char* dumped = json_dumps(object, JSON_INDENT(3));
  json_decref(object);
  std::string text = dumped != nullptr ? dumped : "";
  free(dumped);
  return text;
}

std::string RedactedText(const pb::Message& message) {
  std::unique_ptr<pb::Message> copy(message.New());
  copy->CopyFrom(message);
  RedactBytes(*copy);
  return copy->Utf8DebugString();
}

// The text form of a log time; empty when the value has none.
std::string TimeText(const isotime& time) {
  char buffer[64];
  return formatDateTimeText(buffer, time, false) ? std::string(buffer) : std::string();
}

isotime TimeFromText(const std::string& text) {
  isotime value{};
  if (text != "00-000-0000 00:00:00 +0000") parseDateTimeText(&value, text.c_str());
  return value;
}

using WireSnapshotType = coordinator_notify::vsphere::ManageSnapshotRequest;

WireSnapshotType::Type SnapshotTypeToWire(std::int32_t type) {
  if (type == 0) return WireSnapshotType::kRegisterSnapshot;
  if (type == 1) return WireSnapshotType::kScheduleSnapshotDeletion;
  throw std::runtime_error("Unrecognized ManageSnapshotRequestType");
}

std::int32_t SnapshotTypeFromWire(WireSnapshotType::Type type) {
  if (type == WireSnapshotType::kRegisterSnapshot) return 0;
  if (type == WireSnapshotType::kScheduleSnapshotDeletion) return 1;
  throw std::runtime_error("Unrecognized ManageSnapshotRequestType");
}

}  // namespace

ProtobufSerializer::ProtobufSerializer(patterns::TraceWriterInterface& trace) : trace_(trace) {}

void ProtobufSerializer::Parse(pb::Message& message, const void* data, std::size_t size) {
  if (!ParsePayload(message, data, size)) {
    patterns::ThrowError(kSystemFacility, msg::kMessageUnparsable,
                         {"tavro::ProtobufSerializer::Deserialize"});
  }
}

bool ProtobufSerializer::DebugLogging() const { return trace_.IsEnabled(kDebugLevel); }

void ProtobufSerializer::DebugLogProtobufMessage(const std::string& prefix,
                                                 const pb::Message& message, bool brief) {
  if (!trace_.IsEnabled(kDebugLevel)) return;
  std::string body;
  if (brief) {
    body = BriefText(message);
  } else if (message.GetDescriptor()->field_count() > 0) {
    body = JsonText(message);
  } else {
    body = RedactedText(message);
  }
  trace_.Trace(kDebugLevel, prefix + "\n" + body + "\n");
}

std::shared_ptr<MessageInterface> ProtobufSerializer::Serialize(
    const vsphere::ManageSnapshotRequestMessage& in) {
  WireSnapshotType out;
  out.set_type(SnapshotTypeToWire(in.type));
  out.set_request_identifier(in.requestIdentifier);
  if (in.snapshotInfo) {
    auto* info = out.mutable_snapshot_info();
    info->set_vm_uuid(in.snapshotInfo->vmUuid);
    info->set_snapshot_description(in.snapshotInfo->snapshotDescription);
    if (in.snapshotInfo->snapshotMoref) info->set_snapshot_moref(*in.snapshotInfo->snapshotMoref);
  }
  DebugLogProtobufMessage("pb serialize: ", out, false);
  return EncodePayload(out);
}

std::shared_ptr<MessageInterface> ProtobufSerializer::Serialize(const LogUploadRequestMessage& in) {
  log_upload::LogUploadRequest out;
  out.set_container(in.container);
  out.set_log_name(in.logName);
  for (const std::string& tag : in.tags) out.add_tags(tag);
  out.set_log_offset(in.logOffset);
  out.set_log_contents(in.logContents);
  if (in.creationTime) {
    std::string text = TimeText(*in.creationTime);
    if (!text.empty()) out.set_creation_time(text);
  }
  if (in.lastModifiedTime) {
    std::string text = TimeText(*in.lastModifiedTime);
    if (!text.empty()) out.set_last_modified_time(text);
  }
  DebugLogProtobufMessage("pb serialize: ", out, true);
  return EncodePayload(out);
}

std::shared_ptr<MessageInterface> ProtobufSerializer::Serialize(
    const HostInformationRequestMessage& in) {
  host_information::HostInformationRequestMessage out;
  SetEnumUnchecked(out, "type", in.type);
  if (!in.contents.empty()) out.set_contents(std::string(in.contents.begin(), in.contents.end()));
  DebugLogProtobufMessage("pb serialize:", out, false);
  return EncodePayload(out);
}

std::shared_ptr<MessageInterface> ProtobufSerializer::Serialize(
    const HostInformationResponseMessage& in) {
  host_information::HostInformationResponseMessage out;
  out.set_result(in.result);
  DebugLogProtobufMessage("pb serialize:", out, false);
  return EncodePayload(out);
}

void ProtobufSerializer::Deserialize(const void* data, std::size_t size,
                                     vsphere::ManageSnapshotRequestMessage* out) {
  WireSnapshotType in;
  Parse(in, data, size);
  DebugLogProtobufMessage("pb deserialize:", in, false);
  const std::int32_t type = SnapshotTypeFromWire(in.type());
  out->type = type;
  out->requestIdentifier = in.request_identifier();
  if (in.has_snapshot_info()) {
    const auto& info = in.snapshot_info();
    vsphere::VirtualMachineSnapshotInfo& target = out->snapshotInfo.emplace();
    target.vmUuid = info.vm_uuid();
    target.snapshotDescription = info.snapshot_description();
    if (info.has_snapshot_moref()) {
      target.snapshotMoref = info.snapshot_moref();
    } else {
      target.snapshotMoref.reset();
    }
  }
}

void ProtobufSerializer::Deserialize(const void* data, std::size_t size,
                                     LogUploadRequestMessage* out) {
  log_upload::LogUploadRequest in;
  Parse(in, data, size);
  DebugLogProtobufMessage("pb deserialize:", in, true);
  if (in.has_container()) out->container = in.container();
  if (in.has_log_name()) out->logName = in.log_name();
  if (in.has_log_offset()) out->logOffset = in.log_offset();
  if (in.has_log_contents()) out->logContents = in.log_contents();
  for (const std::string& tag : in.tags()) out->tags.push_back(tag);
  if (in.has_creation_time()) out->creationTime = TimeFromText(in.creation_time());
  if (in.has_last_modified_time()) out->lastModifiedTime = TimeFromText(in.last_modified_time());
}

void ProtobufSerializer::Deserialize(const void* data, std::size_t size,
                                     HostInformationRequestMessage* out) {
  host_information::HostInformationRequestMessage in;
  Parse(in, data, size);
  DebugLogProtobufMessage("pb deserialize:", in, false);
  if (in.has_type()) out->type = in.type();
  if (in.has_contents()) out->contents.assign(in.contents().begin(), in.contents().end());
}

void ProtobufSerializer::Deserialize(const void* data, std::size_t size,
                                     HostInformationResponseMessage* out) {
  host_information::HostInformationResponseMessage in;
  Parse(in, data, size);
  DebugLogProtobufMessage("pb deserialize:", in, false);
  if (in.has_result()) out->result = in.result();
}

ProtobufFinalizer::~ProtobufFinalizer() { google::protobuf::ShutdownProtobufLibrary(); }

}  // namespace tavro
