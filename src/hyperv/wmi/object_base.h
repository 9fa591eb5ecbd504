#pragma once

// Holders of the platform's WMI interfaces. A holder keeps one interface
// pointer and the authentication identity of the connection it came from;
// copies share both. Holders are values and take no lock.

#include <memory>

#include "platform/wbem.h"

namespace wmi {

using AuthIdentityPtr = std::shared_ptr<const platform::AuthIdentity>;

class ObjectBase {
 public:
  ObjectBase() = default;
  ObjectBase(std::shared_ptr<platform::WbemUnknown> pointer, AuthIdentityPtr identity)
      : pointer_(std::move(pointer)), identity_(std::move(identity)) {}
  ObjectBase(const ObjectBase&) = default;
  ObjectBase& operator=(const ObjectBase&) = default;
  virtual ~ObjectBase() = default;

  // Gives the target's proxy this proxy's security and identity; nothing
  // when either holds no proxy. Throws VI18NError HYPV 9619 or 9616.
  void CopySecurityTo(ObjectBase& target) const;

  const AuthIdentityPtr& identity() const { return identity_; }

 protected:
  std::shared_ptr<platform::WbemUnknown> pointer_;
  AuthIdentityPtr identity_;
};

template <typename T>
class Object : public ObjectBase {
 public:
  Object() = default;
  Object(std::shared_ptr<T> pointer, AuthIdentityPtr identity)
      : ObjectBase(std::shared_ptr<platform::WbemUnknown>(std::move(pointer)),
                   std::move(identity)) {}
  ~Object() override = default;

  // The held interface; null for an empty holder.
  T* instance() const { return static_cast<T*>(pointer_.get()); }
  std::shared_ptr<T> pointer() const { return std::static_pointer_cast<T>(pointer_); }
};

}  // namespace wmi
