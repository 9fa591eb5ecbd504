#pragma once
// Helpers shared by the readers and writers of the configuration records.

#include <cstdint>
#include <string>
#include <utility>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/property_set.h"
#include "platform/ascii_case.h"

namespace agent::coordinator {

// Converts the key into the field when it is present; the framework's type
// error when it holds another kind. True when the key was there.
template <typename T, typename Convert>
bool readIfPresent(const patterns::PropertyReaderInterface& reader, const std::string& key,
                   T& field, Convert convert) {
  const patterns::PropertyValue* value = reader.Find(key);
  if (value == nullptr) return false;
  convert(key, field, *value);
  return true;
}

inline bool readInteger(const patterns::PropertyReaderInterface& r, const std::string& key,
                        std::int32_t& f) {
  return readIfPresent(r, key, f, patterns::ConvertToInteger);
}
inline bool readBool(const patterns::PropertyReaderInterface& r, const std::string& key, bool& f) {
  return readIfPresent(r, key, f, patterns::ConvertToBool);
}
inline bool readString(const patterns::PropertyReaderInterface& r, const std::string& key,
                       std::string& f) {
  return readIfPresent(r, key, f, patterns::ConvertToString);
}
// A secret stored under another machine key (kept as stored, read as
// null) fails with a text that says so rather than with the type error.
inline bool readSecureString(const patterns::PropertyReaderInterface& r, const std::string& key,
                             patterns::SecureString& f) {
  if (const patterns::PropertyValue* value = r.Find(key); value != nullptr && value->Kept())
    throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                     VI18NError::Parameter("The stored '" + key +
                                           "' cannot be deciphered with this machine's key: it "
                                           "was stored under another key, and is kept as stored."));
  return readIfPresent(r, key, f, patterns::ConvertToSecureString);
}

// The records' spelling of the shared ASCII case rules.
inline std::string asciiUpper(std::string text) { return platform::UpperAscii(std::move(text)); }
inline bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return platform::EqualsIgnoringCase(a, b);
}

// Calls visit(element) for every element of an array of nested sets; an
// element of another kind fails the element check (std::logic_error). A
// null value has no elements.
template <typename Visit>
void forEachNestedSet(const patterns::PropertyValue& value, Visit visit) {
  if (value.Kind() == patterns::NullValue) return;
  for (std::uint64_t i = 0; i < value.Count(); ++i) {
    value.CheckElement(patterns::PropertySetValue, i);
    visit(*value.GetPropertySet(i));
  }
}

}  // namespace agent::coordinator
