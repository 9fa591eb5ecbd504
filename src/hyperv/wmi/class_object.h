#pragma once

// One WMI object (a class, an instance, or a method's parameters) with typed
// reads that raise HYPV errors naming the property and the object. Copies
// share the object. Takes no lock.

#include <cstdint>
#include <string>
#include <vector>

#include "hyperv/wmi/object_base.h"

namespace wmi {

class ClassObject : public Object<platform::WbemClassObjectInterface> {
 public:
  ClassObject() = default;
  ClassObject(std::shared_ptr<platform::WbemClassObjectInterface> pointer,
              AuthIdentityPtr identity = nullptr)
      : Object(std::move(pointer), std::move(identity)) {}
  ~ClassObject() override = default;

  // Every operation requires a held object.
  void GetValue(const std::string& name, platform::Variant& value) const;
  bool GetBool(const std::string& name) const;
  std::int32_t GetInt32(const std::string& name) const;
  std::uint64_t GetUInt64(const std::string& name) const;
  std::string GetString(const std::string& name) const;
  std::vector<std::string> GetStringArray(const std::string& name) const;
  ClassObject GetEmbeddedObject(const std::string& name) const;
  // "__PATH", or empty for objects without one.
  std::string GetPath() const;
  // The object as CIM DTD 2.0 XML; empty when no text can be made.
  std::string GetText() const;
  // The method's input parameters; empty when it takes none.
  ClassObject GetMethod(const std::string& name) const;
  void SetProperty(const std::string& name, const std::string& value);

 private:
  // The value coerced to `type`, or HYPV 9607.
  platform::Variant Coerced(const std::string& name, platform::VARTYPE type) const;
};

}  // namespace wmi
