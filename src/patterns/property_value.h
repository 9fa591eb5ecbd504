#pragma once
// A named property's typed value: an array of elements of one kind.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "patterns/secure_string.h"

namespace patterns {

class PropertySetInterface;

enum PropertyValueKind : std::int32_t {
  NullValue = 0,
  IntegerValue = 1,
  BoolValue = 2,
  StringValue = 3,
  SecureStringValue = 4,
  BlobValue = 5,
  PropertySetValue = 6,
};

using Blob = std::vector<std::uint8_t>;
using PropertySetPtr = std::shared_ptr<PropertySetInterface>;

// Raises the facility 116 "Invalid enumeration value" error for unknown kinds.
std::string PropertyValueKindName(std::int32_t kind);

class PropertyValue {
 public:
  PropertyValue() noexcept = default;
  PropertyValue(std::int32_t value);
  PropertyValue(bool value);
  PropertyValue(const char* value);
  PropertyValue(const std::string& value);
  PropertyValue(std::string&& value);
  PropertyValue(const SecureString& value);
  PropertyValue(const Blob& value);
  PropertyValue(PropertySetPtr value);
  // Arrays: the elements are copied in order (nested sets are shared).
  PropertyValue(const std::int32_t* first, std::uint64_t count);
  PropertyValue(const bool* first, std::uint64_t count);
  PropertyValue(const std::string* first, std::uint64_t count);
  PropertyValue(const SecureString* first, std::uint64_t count);
  PropertyValue(const Blob* first, std::uint64_t count);
  PropertyValue(const PropertySetPtr* first, std::uint64_t count);

  PropertyValue(const PropertyValue& other);
  PropertyValue(PropertyValue&& other) noexcept;
  PropertyValue& operator=(const PropertyValue& other);
  PropertyValue& operator=(PropertyValue&& other) noexcept;
  ~PropertyValue() = default;

  // A NullValue that still carries the stored form of secrets that could
  // not be deciphered: readers see NullValue, and writing it back stores the
  // stored form unchanged instead of a null. Any other value replaces it.
  static PropertyValue KeptSecret(std::vector<SecureString> stored);
  // The stored form kept by KeptSecret, or null.
  const std::vector<SecureString>* Kept() const noexcept { return kept_.get(); }

  void Clear() noexcept;
  std::int32_t Kind() const noexcept { return kind_; }
  std::uint64_t Count() const noexcept { return count_; }

  std::int32_t& GetInteger(std::uint64_t index);
  bool& GetBool(std::uint64_t index);
  std::string& GetString(std::uint64_t index);
  SecureString& GetSecureString(std::uint64_t index);
  Blob& GetBlob(std::uint64_t index);
  PropertySetPtr& GetPropertySet(std::uint64_t index);
  const std::int32_t& GetInteger(std::uint64_t index) const;
  const bool& GetBool(std::uint64_t index) const;
  const std::string& GetString(std::uint64_t index) const;
  const SecureString& GetSecureString(std::uint64_t index) const;
  const Blob& GetBlob(std::uint64_t index) const;
  const PropertySetPtr& GetPropertySet(std::uint64_t index) const;

  // Logic error when the kind differs (tested first) or the index is out of range.
  void CheckElement(std::int32_t kind, std::uint64_t index) const;

  bool operator==(const PropertyValue& other) const;

 private:
  using Elements =
      std::variant<std::monostate, std::unique_ptr<std::int32_t[]>, std::unique_ptr<bool[]>,
                   std::unique_ptr<std::string[]>, std::unique_ptr<SecureString[]>,
                   std::unique_ptr<Blob[]>, std::unique_ptr<PropertySetPtr[]>>;
  template <typename T>
  void Assign(std::int32_t kind, const T* first, std::uint64_t count);
  template <typename T>
  T& Element(std::int32_t kind, std::uint64_t index) const;

  std::int32_t kind_ = NullValue;
  Elements elements_;
  std::uint64_t count_ = 0;
  std::shared_ptr<const std::vector<SecureString>> kept_;
};

}  // namespace patterns
