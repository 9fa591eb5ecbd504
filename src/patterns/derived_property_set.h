#pragma once
// A set layered over a parent reader: own entries override, removed names are
// hidden, and the parent itself is never changed.

#include <string>
#include <unordered_set>

#include "patterns/in_memory_property_set.h"

namespace patterns {

class DerivedPropertySet : public PropertySetInterface {
 public:
  // The parent is not owned and must outlive this set.
  explicit DerivedPropertySet(const PropertyReaderInterface& parent) : parent_(parent) {}
  virtual ~DerivedPropertySet() = default;

  PropertyEnumeratorPtr Enumerate() const override;
  const PropertyValue* Find(const std::string& name) const override;
  bool Remove(const std::string& name) override;
  void Set(const std::string& name, PropertyValue value) override;

  // Own entries first, then the parent's entries neither overridden nor hidden.
  class DerivedEnumerator {
   public:
    explicit DerivedEnumerator(const DerivedPropertySet& set);
    DerivedEnumerator(const DerivedEnumerator& other);
    bool MoveNext();
    const PropertyLocator& Current() { return inner_->Current(); }

   private:
    const DerivedPropertySet* set_;
    PropertyEnumeratorPtr inner_;
    bool own_ = true;
  };

 private:
  const PropertyReaderInterface& parent_;
  InMemoryPropertySet own_;
  std::unordered_set<std::string> hidden_;
};

}  // namespace patterns
