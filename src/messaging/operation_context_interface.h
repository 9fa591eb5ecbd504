#pragma once

#include <string>

#include "messaging/tavro_export.h"
#include "patterns/property_value.h"

namespace agent {

// Named values shared by the parties of one operation.
class TAVRO_API OperationContextInterface {
 public:
  virtual std::string GetId() = 0;
  // Stores the value under the name, replacing an earlier one.
  virtual void Publish(const std::string& name, const patterns::PropertyValue& value) = 0;
  // True and the value when one is stored under the name.
  virtual bool Retrieve(const std::string& name, patterns::PropertyValue* value) = 0;

 protected:
  ~OperationContextInterface() = default;
};

}  // namespace agent
