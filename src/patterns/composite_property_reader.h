#pragma once
// An overlay of several readers: readers added later override earlier ones.

#include <set>
#include <string>
#include <vector>

#include "patterns/property_set.h"

namespace patterns {

class CompositePropertyReader : public PropertyReaderInterface {
 public:
  CompositePropertyReader() = default;
  explicit CompositePropertyReader(const PropertyReaderInterface& first) { Add(first); }
  virtual ~CompositePropertyReader() = default;

  // The reader is not owned and must outlive the composite.
  void Add(const PropertyReaderInterface& reader) { readers_.push_back(&reader); }

  PropertyEnumeratorPtr Enumerate() const override;
  const PropertyValue* Find(const std::string& name) const override;

  // Last added reader first; each name once, with the value Find gives.
  class CompositeEnumerator {
   public:
    explicit CompositeEnumerator(const CompositePropertyReader& reader);
    CompositeEnumerator(const CompositeEnumerator& other);
    bool MoveNext();
    const PropertyLocator& Current() { return inner_->Current(); }

   private:
    const CompositePropertyReader* composite_;
    std::set<std::string> yielded_;
    std::size_t position_;  // one past the reader being enumerated
    PropertyEnumeratorPtr inner_;
  };

 private:
  std::vector<const PropertyReaderInterface*> readers_;
};

}  // namespace patterns
