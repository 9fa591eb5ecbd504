#include "coordinator/core/testing/record_test_support.h"

#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"

namespace agent::coordinator::testing {

std::shared_ptr<patterns::InMemoryPropertySet> FromJson(const std::string& json) {
  patterns::NullPropertySetSerializationStrategy strategy;
  patterns::JSONPropertySetSerializer serializer(strategy,
                                                 patterns::JSONPropertySetSerializer::kCompact);
  patterns::ArrayStream<char> in(json.data(), json.size());
  auto set = std::make_shared<patterns::InMemoryPropertySet>();
  serializer.Deserialize(in, *set);
  return set;
}

std::string ToJson(const patterns::PropertyReaderInterface& set) {
  patterns::NullPropertySetSerializationStrategy strategy;
  patterns::JSONPropertySetSerializer serializer(strategy,
                                                 patterns::JSONPropertySetSerializer::kCompact);
  patterns::MemoryStream out;
  serializer.Serialize(set, out);
  return std::string(out.GetBuffer().begin(), out.GetBuffer().end());
}

}  // namespace agent::coordinator::testing
