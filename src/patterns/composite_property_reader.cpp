#include "patterns/composite_property_reader.h"

namespace patterns {

PropertyEnumeratorPtr CompositePropertyReader::Enumerate() const {
  return std::make_unique<
      Enumerator<const PropertyLocator>::EnumeratorAdapter<CompositeEnumerator>>(*this);
}

const PropertyValue* CompositePropertyReader::Find(const std::string& name) const {
  for (auto it = readers_.rbegin(); it != readers_.rend(); ++it) {
    if (const PropertyValue* value = (*it)->Find(name)) return value;
  }
  return nullptr;
}

CompositePropertyReader::CompositeEnumerator::CompositeEnumerator(
    const CompositePropertyReader& reader)
    : composite_(&reader), position_(reader.readers_.size()) {
  if (position_ == 0)
    inner_ = std::make_unique<Enumerator<const PropertyLocator>::EmptyEnumerator>();
  else
    inner_ = reader.readers_[position_ - 1]->Enumerate();
}

CompositePropertyReader::CompositeEnumerator::CompositeEnumerator(const CompositeEnumerator& other)
    : composite_(other.composite_),
      yielded_(other.yielded_),
      position_(other.position_),
      inner_(other.inner_->Clone()) {}

bool CompositePropertyReader::CompositeEnumerator::MoveNext() {
  while (position_ != 0) {
    while (inner_->MoveNext()) {
      if (yielded_.insert(inner_->Current().name).second) return true;
    }
    --position_;
    if (position_ != 0) inner_ = composite_->readers_[position_ - 1]->Enumerate();
  }
  return false;
}

}  // namespace patterns
