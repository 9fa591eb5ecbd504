#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "patterns/property_set.h"

namespace patterns {

class InMemoryPropertySet : public PropertySetInterface {
 public:
  InMemoryPropertySet() = default;
  InMemoryPropertySet(const InMemoryPropertySet& other) = default;
  InMemoryPropertySet(InMemoryPropertySet&& other) noexcept : entries_(std::move(other.entries_)) {
    other.entries_.clear();
  }
  explicit InMemoryPropertySet(const PropertyReaderInterface& reader);
  virtual ~InMemoryPropertySet() = default;

  PropertyEnumeratorPtr Enumerate() const override;
  const PropertyValue* Find(const std::string& name) const override;
  bool Remove(const std::string& name) override;
  void Set(const std::string& name, PropertyValue value) override;

  class PropertyEnumerator {
   public:
    explicit PropertyEnumerator(const InMemoryPropertySet& set);
    PropertyEnumerator(const PropertyEnumerator& other);
    bool MoveNext();
    const PropertyLocator& Current();

   private:
    using Map = std::unordered_map<std::string, PropertyValue>;
    const Map* map_;
    Map::const_iterator position_;
    bool started_ = false;
    std::optional<PropertyLocator> current_;
  };

 private:
  std::unordered_map<std::string, PropertyValue> entries_;
};

}  // namespace patterns
