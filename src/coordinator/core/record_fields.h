#pragma once
// Helpers shared by the readers and writers of the configuration records.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/property_set.h"
#include "platform/ascii_case.h"
#include "platform/data_protection.h"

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

// The stored form of a secret that did not decipher with this machine's key.
using KeptSecret = std::shared_ptr<const std::vector<patterns::SecureString>>;

// The one reader of a secret that a record keeps while it cannot be
// deciphered: such a secret is read as empty and its stored form goes to
// `kept`, so that the record writes it back unchanged (secretValue) until a
// new one is set. True when the key was there.
inline bool readSecretOrKept(const patterns::PropertyReaderInterface& r, const std::string& key,
                             patterns::SecureString& secret, KeptSecret& kept) {
  kept.reset();
  if (const patterns::PropertyValue* value = r.Find(key); value != nullptr && value->Kept()) {
    secret.clear();
    kept = std::make_shared<const std::vector<patterns::SecureString>>(*value->Kept());
    return true;
  }
  return readSecureString(r, key, secret);
}

// What a record stores for a secret read by readSecretOrKept.
inline patterns::PropertyValue secretValue(const patterns::SecureString& secret,
                                           const KeptSecret& kept) {
  return kept ? patterns::PropertyValue::KeptSecret(*kept) : patterns::PropertyValue(secret);
}

// The failure of a call that needs a password kept in its stored form.
// `whose` names what the password belongs to, `setAnew` how a console
// replaces it.
inline VI18NError keptPasswordError(const std::string& whose, const std::string& setAnew) {
  return VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                    VI18NError::Parameter(
                        "The password of " + whose +
                        " was stored under another machine key and cannot be deciphered with "
                        "the one in '" +
                        platform::DataProtection::Machine().KeyFolder() +
                        "'; run the agent with the key it was stored under, or " + setAnew + "."));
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
