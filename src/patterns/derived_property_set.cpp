#include "patterns/derived_property_set.h"

namespace patterns {

PropertyEnumeratorPtr DerivedPropertySet::Enumerate() const {
  return std::make_unique<Enumerator<const PropertyLocator>::EnumeratorAdapter<DerivedEnumerator>>(
      *this);
}

const PropertyValue* DerivedPropertySet::Find(const std::string& name) const {
  if (const PropertyValue* own = own_.Find(name)) return own;
  if (hidden_.count(name) != 0) return nullptr;
  return parent_.Find(name);
}

bool DerivedPropertySet::Remove(const std::string& name) {
  const bool removed = own_.Remove(name);
  if (parent_.Find(name) != nullptr) {
    hidden_.insert(name);
    return true;
  }
  return removed;
}

void DerivedPropertySet::Set(const std::string& name, PropertyValue value) {
  own_.Set(name, std::move(value));
  hidden_.erase(name);
}

DerivedPropertySet::DerivedEnumerator::DerivedEnumerator(const DerivedPropertySet& set)
    : set_(&set), inner_(set.own_.Enumerate()) {}

DerivedPropertySet::DerivedEnumerator::DerivedEnumerator(const DerivedEnumerator& other)
    : set_(other.set_), inner_(other.inner_->Clone()), own_(other.own_) {}

bool DerivedPropertySet::DerivedEnumerator::MoveNext() {
  if (own_) {
    if (inner_->MoveNext()) return true;
    inner_ = set_->parent_.Enumerate();
    own_ = false;
  }
  while (inner_->MoveNext()) {
    const std::string& name = inner_->Current().name;
    if (set_->own_.Find(name) == nullptr && set_->hidden_.count(name) == 0) return true;
  }
  return false;
}

}  // namespace patterns
