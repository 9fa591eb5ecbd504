#pragma once

// Reads a WMI result enumerator in batches. Copies draw from the same WMI
// enumerator with their own buffer; they must not be advanced from two
// threads at once.

#include <cstdint>
#include <vector>

#include "hyperv/wmi/class_object.h"

namespace wmi {

class ClassObjectEnumerator : public Object<platform::WbemEnumeratorInterface> {
 public:
  ClassObjectEnumerator(std::shared_ptr<platform::WbemEnumeratorInterface> enumerator,
                        AuthIdentityPtr identity, std::uint64_t batchSize);
  ClassObjectEnumerator(const ClassObjectEnumerator&) = default;
  ~ClassObjectEnumerator() override = default;

  bool MoveNext();
  // Throws std::logic_error without a current object.
  ClassObject& Current();

 private:
  std::uint64_t batchSize_;
  std::vector<ClassObject> buffer_;
  std::size_t position_ = 0;
};

}  // namespace wmi
