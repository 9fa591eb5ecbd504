#pragma once
// Property sets as JSON text: one object, members sorted by name, secure
// strings under names ending in "$", CR LF line breaks.

#include <cstdint>
#include <string>

#include "patterns/property_set.h"
#include "patterns/stream_interface.h"

namespace patterns {

class PropertySetSerializerInterface {
 public:
  virtual void Serialize(const PropertyReaderInterface& set, OutStreamInterface& out) = 0;
  // Stores the members into the set; properties already there stay.
  virtual void Deserialize(InStreamInterface& in, PropertySetInterface& set) = 0;

 protected:
  ~PropertySetSerializerInterface() = default;
};

// Sees every property on its way out and in; may replace the value, and
// false leaves the property out. `source` is the read stream's name (empty
// when it has none).
class PropertySetSerializationStrategyInterface {
 public:
  virtual bool OnSerialize(const std::string& name, PropertyValue& value) = 0;
  virtual bool OnDeserialize(const std::string& source, const std::string& name,
                             PropertyValue& value) = 0;

 protected:
  ~PropertySetSerializationStrategyInterface() = default;
};

class NullPropertySetSerializationStrategy : public PropertySetSerializationStrategyInterface {
 public:
  bool OnSerialize(const std::string&, PropertyValue&) override { return true; }
  bool OnDeserialize(const std::string&, const std::string&, PropertyValue&) override {
    return true;
  }
};

class JSONPropertySetSerializer : public PropertySetSerializerInterface {
 public:
  static constexpr std::int32_t kIndented = 0;
  static constexpr std::int32_t kCompact = 1;

  // The strategy is not owned and must outlive the serializer.
  JSONPropertySetSerializer(PropertySetSerializationStrategyInterface& strategy,
                            std::int32_t format)
      : strategy_(strategy), format_(format) {}

  void Serialize(const PropertyReaderInterface& set, OutStreamInterface& out) override;
  void Deserialize(InStreamInterface& in, PropertySetInterface& set) override;

 private:
  PropertySetSerializationStrategyInterface& strategy_;
  std::int32_t format_;
};

}  // namespace patterns
