#include "patterns/in_memory_property_set.h"

namespace patterns {

InMemoryPropertySet::InMemoryPropertySet(const PropertyReaderInterface& reader) {
  CopyProperties(reader, *this);
}

PropertyEnumeratorPtr InMemoryPropertySet::Enumerate() const {
  return std::make_unique<Enumerator<const PropertyLocator>::EnumeratorAdapter<PropertyEnumerator>>(
      *this);
}

const PropertyValue* InMemoryPropertySet::Find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

bool InMemoryPropertySet::Remove(const std::string& name) { return entries_.erase(name) != 0; }

void InMemoryPropertySet::Set(const std::string& name, PropertyValue value) {
  entries_.insert_or_assign(name, std::move(value));
}

InMemoryPropertySet::PropertyEnumerator::PropertyEnumerator(const InMemoryPropertySet& set)
    : map_(&set.entries_), position_(set.entries_.begin()) {}

InMemoryPropertySet::PropertyEnumerator::PropertyEnumerator(const PropertyEnumerator& other)
    : map_(other.map_), position_(other.position_), started_(other.started_) {
  if (started_ && position_ != map_->end())
    current_.emplace(PropertyLocator{position_->first, position_->second});
}

bool InMemoryPropertySet::PropertyEnumerator::MoveNext() {
  if (started_ && position_ != map_->end()) ++position_;
  started_ = true;
  current_.reset();
  if (position_ == map_->end()) return false;
  current_.emplace(PropertyLocator{position_->first, position_->second});
  return true;
}

const PropertyLocator& InMemoryPropertySet::PropertyEnumerator::Current() {
  if (!current_) throw std::runtime_error("No such element");
  return *current_;
}

}  // namespace patterns
