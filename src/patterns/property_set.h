#pragma once
// Property sets: named typed values, their read and write interfaces and the
// typed reads and writes the rest of the program uses.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "patterns/enumerator.h"
#include "patterns/property_value.h"

namespace patterns {

// One entry as an enumerator yields it; valid while the set is unchanged.
struct PropertyLocator {
  const std::string& name;
  const PropertyValue& value;
};

using PropertyEnumeratorPtr = EnumeratorPtr<const PropertyLocator>;

class PropertyReaderInterface {
 public:
  // A new enumerator over every visible entry, owned by the caller.
  virtual PropertyEnumeratorPtr Enumerate() const = 0;
  // The value stored under the name, or null; valid while the set is unchanged.
  virtual const PropertyValue* Find(const std::string& name) const = 0;

 protected:
  ~PropertyReaderInterface() = default;
};

class PropertySetInterface : public PropertyReaderInterface {
 public:
  virtual bool Remove(const std::string& name) = 0;
  virtual void Set(const std::string& name, PropertyValue value) = 0;

 protected:
  ~PropertySetInterface() = default;
};

std::int32_t ReadInteger(const PropertyReaderInterface& reader, const std::string& name);
bool ReadBool(const PropertyReaderInterface& reader, const std::string& name);
std::string ReadString(const PropertyReaderInterface& reader, const std::string& name);
PropertySetInterface& ReadPropertySet(const PropertyReaderInterface& reader,
                                      const std::string& name);
EnumeratorPtr<PropertyReaderInterface> ReadPropertySetList(const PropertyReaderInterface& reader,
                                                           const std::string& name);

bool ConvertToInteger(const std::string& name, std::int32_t& out, const PropertyValue& value);
bool ConvertToBool(const std::string& name, bool& out, const PropertyValue& value);
bool ConvertToString(const std::string& name, std::string& out, const PropertyValue& value);
bool ConvertToSecureString(const std::string& name, SecureString& out, const PropertyValue& value);
bool ConvertToPropertySet(const std::string& name, PropertySetPtr& out, const PropertyValue& value);
bool TryReadStringList(const PropertyReaderInterface& reader, const std::string& name,
                       std::list<std::string>& out);

void WriteInteger(PropertySetInterface& target, const std::string& name, std::int32_t value);
void WriteBool(PropertySetInterface& target, const std::string& name, bool value);
void WriteString(PropertySetInterface& target, const std::string& name, const std::string& value);
void WritePropertySet(PropertySetInterface& target, const std::string& name, PropertySetPtr set);
void WritePropertySetList(PropertySetInterface& target, const std::string& name,
                          const PropertySetPtr* first, std::uint64_t count);
PropertySetInterface& CreateChildPropertySet(PropertySetInterface& target, const std::string& name);

void CopyProperties(const PropertyReaderInterface& source, PropertySetInterface& target);
// Same names with equal values; enumeration order does not matter.
bool PropertySetsEqual(const PropertyReaderInterface& a, const PropertyReaderInterface& b);

}  // namespace patterns
