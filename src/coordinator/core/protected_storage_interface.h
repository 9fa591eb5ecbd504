#pragma once

#include <string>

namespace patterns {
class InStreamInterface;
}

namespace agent::coordinator {

// Keeps private agent data for upload to the management console. Store
// reads the whole stream and returns without waiting for the upload.
class ProtectedStorageInterface {
 public:
  virtual void store(const std::string& name, patterns::InStreamInterface& data) = 0;

 protected:
  ~ProtectedStorageInterface() = default;
};

}  // namespace agent::coordinator
