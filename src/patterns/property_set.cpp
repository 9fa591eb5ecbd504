#include "patterns/property_set.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "patterns/in_memory_property_set.h"
#include "patterns/plib_error.h"
#include "patterns/property_type_error.h"

namespace patterns {
namespace {

const PropertyValue& FindExisting(const PropertyReaderInterface& reader, const std::string& name) {
  const PropertyValue* value = reader.Find(name);
  if (value == nullptr) ThrowPlibText("The property \"" + name + "\" does not exist.");
  return *value;
}

[[noreturn]] void ThrowWrongType(const std::string& name, std::int32_t expected,
                                 std::int32_t actual) {
  throw PropertyTypeError(name, expected, actual);
}

void ExpectKind(const std::string& name, const PropertyValue& value, std::int32_t kind) {
  if (value.Kind() != kind) ThrowWrongType(name, kind, value.Kind());
}

// Yields the nested sets of a PropertySetValue in index order.
class PropertySetEnumerator {
 public:
  explicit PropertySetEnumerator(const PropertyValue& value) : value_(&value) {}
  bool MoveNext() {
    if (index_ >= value_->Count()) return false;
    ++index_;
    return true;
  }
  PropertyReaderInterface& Current() { return *value_->GetPropertySet(index_ - 1); }

 private:
  const PropertyValue* value_;
  std::uint64_t index_ = 0;
};

}  // namespace

PropertyTypeError::PropertyTypeError(std::string name, std::int32_t expected, std::int32_t actual)
    : VI18NError(MakeError(
          kPlibFacility, msg::kFreeText,
          {"The property '" + name + "' has the wrong type (expected " +
           PropertyValueKindName(expected) + ", actual " + PropertyValueKindName(actual) + ")"})),
      name_(std::move(name)),
      expected_(expected),
      actual_(actual) {}

std::int32_t ReadInteger(const PropertyReaderInterface& reader, const std::string& name) {
  std::int32_t out = 0;
  ConvertToInteger(name, out, FindExisting(reader, name));
  return out;
}

bool ReadBool(const PropertyReaderInterface& reader, const std::string& name) {
  bool out = false;
  ConvertToBool(name, out, FindExisting(reader, name));
  return out;
}

std::string ReadString(const PropertyReaderInterface& reader, const std::string& name) {
  std::string out;
  ConvertToString(name, out, FindExisting(reader, name));
  return out;
}

PropertySetInterface& ReadPropertySet(const PropertyReaderInterface& reader,
                                      const std::string& name) {
  const PropertyValue& value = FindExisting(reader, name);
  ExpectKind(name, value, PropertySetValue);
  return *value.GetPropertySet(0);
}

EnumeratorPtr<PropertyReaderInterface> ReadPropertySetList(const PropertyReaderInterface& reader,
                                                           const std::string& name) {
  const PropertyValue& value = FindExisting(reader, name);
  if (value.Kind() == NullValue)
    return std::make_unique<Enumerator<PropertyReaderInterface>::EmptyEnumerator>();
  ExpectKind(name, value, PropertySetValue);
  return std::make_unique<
      Enumerator<PropertyReaderInterface>::EnumeratorAdapter<PropertySetEnumerator>>(value);
}

bool ConvertToInteger(const std::string& name, std::int32_t& out, const PropertyValue& value) {
  ExpectKind(name, value, IntegerValue);
  out = value.GetInteger(0);
  return true;
}

bool ConvertToBool(const std::string& name, bool& out, const PropertyValue& value) {
  ExpectKind(name, value, BoolValue);
  out = value.GetBool(0);
  return true;
}

bool ConvertToString(const std::string& name, std::string& out, const PropertyValue& value) {
  ExpectKind(name, value, StringValue);
  out = value.GetString(0);
  return true;
}

bool ConvertToSecureString(const std::string& name, SecureString& out, const PropertyValue& value) {
  ExpectKind(name, value, SecureStringValue);
  out = value.GetSecureString(0);
  return true;
}

bool ConvertToPropertySet(const std::string& name, PropertySetPtr& out,
                          const PropertyValue& value) {
  ExpectKind(name, value, PropertySetValue);
  out = value.GetPropertySet(0);
  return true;
}

bool TryReadStringList(const PropertyReaderInterface& reader, const std::string& name,
                       std::list<std::string>& out) {
  out.clear();
  const PropertyValue* value = reader.Find(name);
  if (value == nullptr) return false;
  if (value->Kind() == NullValue) return true;
  ExpectKind(name, *value, StringValue);
  for (std::uint64_t i = 0; i < value->Count(); ++i) out.push_back(value->GetString(i));
  return true;
}

void WriteInteger(PropertySetInterface& target, const std::string& name, std::int32_t value) {
  target.Set(name, PropertyValue(value));
}

void WriteBool(PropertySetInterface& target, const std::string& name, bool value) {
  target.Set(name, PropertyValue(value));
}

void WriteString(PropertySetInterface& target, const std::string& name, const std::string& value) {
  target.Set(name, PropertyValue(value));
}

void WritePropertySet(PropertySetInterface& target, const std::string& name, PropertySetPtr set) {
  target.Set(name, PropertyValue(std::move(set)));
}

void WritePropertySetList(PropertySetInterface& target, const std::string& name,
                          const PropertySetPtr* first, std::uint64_t count) {
  target.Set(name, PropertyValue(first, count));
}

PropertySetInterface& CreateChildPropertySet(PropertySetInterface& target,
                                             const std::string& name) {
  auto child = std::make_shared<InMemoryPropertySet>();
  InMemoryPropertySet& result = *child;
  target.Set(name, PropertyValue(PropertySetPtr(std::move(child))));
  return result;
}

void CopyProperties(const PropertyReaderInterface& source, PropertySetInterface& target) {
  auto entries = source.Enumerate();
  while (entries->MoveNext()) {
    const PropertyLocator& entry = entries->Current();
    target.Set(entry.name, entry.value);
  }
}

bool PropertySetsEqual(const PropertyReaderInterface& a, const PropertyReaderInterface& b) {
  auto collect = [](const PropertyReaderInterface& reader) {
    std::vector<std::pair<const std::string*, const PropertyValue*>> list;
    auto entries = reader.Enumerate();
    while (entries->MoveNext())
      list.emplace_back(&entries->Current().name, &entries->Current().value);
    std::sort(list.begin(), list.end(),
              [](const auto& x, const auto& y) { return *x.first < *y.first; });
    return list;
  };
  const auto left = collect(a);
  const auto right = collect(b);
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (*left[i].first != *right[i].first || !(*left[i].second == *right[i].second)) return false;
  }
  return true;
}

}  // namespace patterns
