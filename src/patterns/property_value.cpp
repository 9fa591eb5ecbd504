#include "patterns/property_value.h"

#include <stdexcept>
#include <utility>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "patterns/plib_error.h"
#include "patterns/property_set.h"

namespace patterns {

std::string PropertyValueKindName(std::int32_t kind) {
  switch (kind) {
    case NullValue:
      return "NullValue";
    case IntegerValue:
      return "IntegerValue";
    case BoolValue:
      return "BoolValue";
    case StringValue:
      return "StringValue";
    case SecureStringValue:
      return "SecureStringValue";
    case BlobValue:
      return "BlobValue";
    case PropertySetValue:
      return "PropertySetValue";
  }
  ThrowError(facility::kOstv, msg::kFreeText, {"Invalid enumeration value"});
}

template <typename T>
void PropertyValue::Assign(std::int32_t kind, const T* first, std::uint64_t count) {
  // Built completely before it replaces anything, so a failed allocation
  // leaves no partial value behind.
  auto array = std::make_unique<T[]>(count);
  for (std::uint64_t i = 0; i < count; ++i) array[i] = first[i];
  elements_ = std::move(array);
  kind_ = kind;
  count_ = count;
}

template <typename T>
T& PropertyValue::Element(std::int32_t kind, std::uint64_t index) const {
  CheckElement(kind, index);
  return std::get<std::unique_ptr<T[]>>(elements_)[index];
}

PropertyValue::PropertyValue(std::int32_t value) { Assign(IntegerValue, &value, 1); }
PropertyValue::PropertyValue(bool value) { Assign(BoolValue, &value, 1); }
PropertyValue::PropertyValue(const char* value) : PropertyValue(std::string(value)) {}
PropertyValue::PropertyValue(const std::string& value) { Assign(StringValue, &value, 1); }
PropertyValue::PropertyValue(std::string&& value) {
  auto array = std::make_unique<std::string[]>(1);
  array[0] = std::move(value);
  elements_ = std::move(array);
  kind_ = StringValue;
  count_ = 1;
}
PropertyValue::PropertyValue(const SecureString& value) { Assign(SecureStringValue, &value, 1); }
PropertyValue::PropertyValue(const Blob& value) { Assign(BlobValue, &value, 1); }
PropertyValue::PropertyValue(PropertySetPtr value) { Assign(PropertySetValue, &value, 1); }
PropertyValue::PropertyValue(const std::int32_t* first, std::uint64_t count) {
  Assign(IntegerValue, first, count);
}
PropertyValue::PropertyValue(const bool* first, std::uint64_t count) {
  Assign(BoolValue, first, count);
}
PropertyValue::PropertyValue(const std::string* first, std::uint64_t count) {
  Assign(StringValue, first, count);
}
PropertyValue::PropertyValue(const SecureString* first, std::uint64_t count) {
  Assign(SecureStringValue, first, count);
}
PropertyValue::PropertyValue(const Blob* first, std::uint64_t count) {
  Assign(BlobValue, first, count);
}
PropertyValue::PropertyValue(const PropertySetPtr* first, std::uint64_t count) {
  Assign(PropertySetValue, first, count);
}

PropertyValue PropertyValue::KeptSecret(std::vector<SecureString> stored) {
  PropertyValue value;
  value.kept_ = std::make_shared<const std::vector<SecureString>>(std::move(stored));
  return value;
}

PropertyValue::PropertyValue(const PropertyValue& other) : kept_(other.kept_) {
  std::visit(
      [this, &other](const auto& array) {
        using Ptr = std::decay_t<decltype(array)>;
        if constexpr (!std::is_same_v<Ptr, std::monostate>)
          Assign(other.kind_, array.get(), other.count_);
      },
      other.elements_);
}

PropertyValue::PropertyValue(PropertyValue&& other) noexcept
    : kind_(std::exchange(other.kind_, NullValue)),
      elements_(std::exchange(other.elements_, std::monostate{})),
      count_(std::exchange(other.count_, 0)),
      kept_(std::move(other.kept_)) {}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
  if (this != &other) *this = PropertyValue(other);
  return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  kind_ = std::exchange(other.kind_, NullValue);
  elements_ = std::exchange(other.elements_, std::monostate{});
  count_ = std::exchange(other.count_, 0);
  kept_ = std::move(other.kept_);
  return *this;
}

void PropertyValue::Clear() noexcept {
  elements_ = std::monostate{};
  kind_ = NullValue;
  count_ = 0;
  kept_.reset();
}

void PropertyValue::CheckElement(std::int32_t kind, std::uint64_t index) const {
  if (kind != kind_) {
    throw std::logic_error("Property has the wrong type (expected " + PropertyValueKindName(kind) +
                           ", actual " + PropertyValueKindName(kind_) + ")");
  }
  if (index >= count_) {
    throw std::logic_error("Property index is out of range (requested index " +
                           std::to_string(index) + ", count " + std::to_string(count_) + ")");
  }
}

std::int32_t& PropertyValue::GetInteger(std::uint64_t i) {
  return Element<std::int32_t>(IntegerValue, i);
}
bool& PropertyValue::GetBool(std::uint64_t i) { return Element<bool>(BoolValue, i); }
std::string& PropertyValue::GetString(std::uint64_t i) {
  return Element<std::string>(StringValue, i);
}
SecureString& PropertyValue::GetSecureString(std::uint64_t i) {
  return Element<SecureString>(SecureStringValue, i);
}
Blob& PropertyValue::GetBlob(std::uint64_t i) { return Element<Blob>(BlobValue, i); }
PropertySetPtr& PropertyValue::GetPropertySet(std::uint64_t i) {
  return Element<PropertySetPtr>(PropertySetValue, i);
}
const std::int32_t& PropertyValue::GetInteger(std::uint64_t i) const {
  return Element<std::int32_t>(IntegerValue, i);
}
const bool& PropertyValue::GetBool(std::uint64_t i) const { return Element<bool>(BoolValue, i); }
const std::string& PropertyValue::GetString(std::uint64_t i) const {
  return Element<std::string>(StringValue, i);
}
const SecureString& PropertyValue::GetSecureString(std::uint64_t i) const {
  return Element<SecureString>(SecureStringValue, i);
}
const Blob& PropertyValue::GetBlob(std::uint64_t i) const { return Element<Blob>(BlobValue, i); }
const PropertySetPtr& PropertyValue::GetPropertySet(std::uint64_t i) const {
  return Element<PropertySetPtr>(PropertySetValue, i);
}

bool PropertyValue::operator==(const PropertyValue& other) const {
  if (kind_ != other.kind_ || count_ != other.count_) return false;
  if (count_ == 0) return true;
  for (std::uint64_t i = 0; i < count_; ++i) {
    bool same = true;
    switch (kind_) {
      case IntegerValue:
        same = GetInteger(i) == other.GetInteger(i);
        break;
      case BoolValue:
        same = GetBool(i) == other.GetBool(i);
        break;
      case StringValue:
        same = GetString(i) == other.GetString(i);
        break;
      case SecureStringValue:
        same = GetSecureString(i) == other.GetSecureString(i);
        break;
      case BlobValue:
        same = GetBlob(i) == other.GetBlob(i);
        break;
      case PropertySetValue: {
        const auto& a = GetPropertySet(i);
        const auto& b = other.GetPropertySet(i);
        same = (a && b) ? PropertySetsEqual(*a, *b) : a == b;
      } break;
    }
    if (!same) return false;
  }
  return true;
}

}  // namespace patterns
