// Hand-written members of agentdata__CustomObject.

#include <utility>

#include "management/enumerations/data_source_enumerations.h"
#include "management/schema/base_support.h"
#include "soapH.h"

namespace custom_object_codes {
constexpr hw_int32 kPairList = 0;
constexpr hw_int32 kUnknownId = 18;
constexpr hw_int32 kUnknownFormat = 2;
}  // namespace custom_object_codes

agentdata__CustomObject::agentdata__CustomObject()
    : objectId(),
      xmlObject(),
      binaryFormat(),
      binaryObject(),
      soap(nullptr),
      objectIdCode(custom_object_codes::kUnknownId),
      binaryFormatCode(custom_object_codes::kUnknownFormat) {}

agentdata__CustomObject::agentdata__CustomObject(struct soap* context, std::string xml)
    : agentdata__CustomObject(custom_object_codes::kPairList, std::move(xml)) {
  soap = context;
  binaryObject.soap = context;
}

agentdata__CustomObject::agentdata__CustomObject(hw_int32 code, std::string xml)
    : agentdata__CustomObject() {
  objectIdCode = code;
  xmlObject = std::move(xml);
}

agentdata__CustomObject::agentdata__CustomObject(const agentdata__CustomObject& other)
    : agentdata__CustomObject(other.soap, other) {}

agentdata__CustomObject::agentdata__CustomObject(struct soap* context,
                                                 const agentdata__CustomObject& other)
    : agentdata__CustomObject() {
  soap = context;
  binaryObject.soap = context;
  *this = other;
}

agentdata__CustomObject& agentdata__CustomObject::operator=(const agentdata__CustomObject& other) {
  if (this == &other) return *this;
  // Bytes first: the only step that can throw leaves the texts as they were.
  copyBase64Binary(&binaryObject, &other.binaryObject);
  objectId = other.objectId;
  objectIdCode = other.objectIdCode;
  xmlObject = other.xmlObject;
  binaryFormat = other.binaryFormat;
  binaryFormatCode = other.binaryFormatCode;
  return *this;
}

int agentdata__CustomObject::set(struct soap*) {
  objectId = vorm::CustomObjectId::to_str(objectIdCode);
  binaryFormat = vorm::BinaryFormat::to_str(binaryFormatCode);
  return 0;
}

int agentdata__CustomObject::get(struct soap*) {
  objectIdCode = vorm::CustomObjectId::from_str(objectId);
  binaryFormatCode = vorm::BinaryFormat::from_str(binaryFormat);
  return 0;
}
