#pragma once
// A property value of another kind than its reader expects, as the typed
// reads of "patterns/property_set.h" raise it.

#include <cstdint>
#include <string>

#include "csl/v_error.h"

namespace patterns {

// Message 8383 of facility 117 naming the property and both kinds, so that
// a caller can also say which key of which file holds what.
class PropertyTypeError : public VI18NError {
 public:
  PropertyTypeError(std::string name, std::int32_t expected, std::int32_t actual);
  const std::string& Name() const { return name_; }
  std::int32_t Expected() const { return expected_; }
  std::int32_t Actual() const { return actual_; }

 private:
  std::string name_;
  std::int32_t expected_;
  std::int32_t actual_;
};

}  // namespace patterns
