// Base support of the generated management unit: the runtime's global
// namespace table, the namespace tables, the base64 value's own members and
// the boolean serializer.

#include "management/schema/base_support.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "soapH.h"

namespace vorm {

#define OSTRAVEL_SOAP_BASE_ENTRIES                                                               \
  {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", \
   nullptr},                                                                                     \
      {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/",                                  \
       "http://www.w3.org/*/soap-encoding", nullptr},                                            \
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance",                                       \
       "http://www.w3.org/*/XMLSchema-instance", nullptr},                                       \
      {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr}, {   \
    "agentdata", "urn:agent-management-data-structures", nullptr, nullptr                        \
  }

const struct Namespace managementNamespaces[] = {
    OSTRAVEL_SOAP_BASE_ENTRIES,
    {"vorm", "urn:pelmar-management", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const struct Namespace notificationNamespaces[] = {
    OSTRAVEL_SOAP_BASE_ENTRIES,
    {"vorn", "urn:pelmar-notification", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace vorm

// The runtime names this table when a context is initialised; contexts of the
// system replace it with their own table.
SOAP_NMAC struct Namespace namespaces[] = {
    OSTRAVEL_SOAP_BASE_ENTRIES,
    {"vorm", "urn:pelmar-management", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

#undef OSTRAVEL_SOAP_BASE_ENTRIES

// ---- xsd__base64Binary -----------------------------------------------------

namespace base64_support {

// Bytes live in the context when there is one, else on the heap of the object.
unsigned char* AllocateBytes(struct soap* soap, int size) {
  if (size <= 0) return nullptr;
  if (soap) return static_cast<unsigned char*>(soap_malloc(soap, static_cast<size_t>(size)));
  return static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
}

void ReleaseBytes(struct soap* soap, unsigned char* bytes) {
  if (!bytes) return;
  if (soap)
    soap_dealloc(soap, bytes);
  else
    std::free(bytes);
}

}  // namespace base64_support

xsd__base64Binary::xsd__base64Binary() : __ptr(nullptr), __size(0), soap(nullptr) {}

xsd__base64Binary::xsd__base64Binary(const xsd__base64Binary& other)
    : __ptr(nullptr), __size(0), soap(other.soap) {
  copyBase64Binary(this, &other);
}

xsd__base64Binary& xsd__base64Binary::operator=(const xsd__base64Binary& other) {
  if (this == &other) return *this;
  if (!soap) soap = other.soap;
  copyBase64Binary(this, &other);
  return *this;
}

xsd__base64Binary::~xsd__base64Binary() {
  // Context-owned bytes die with the context.
  if (!soap) base64_support::ReleaseBytes(nullptr, __ptr);
}

void copyBase64Binary(xsd__base64Binary* target, const xsd__base64Binary* source) {
  if (target == source) return;
  // Copy first: the source may share the target's buffer.
  unsigned char* bytes = nullptr;
  int size = 0;
  if (source->__ptr && source->__size > 0) {
    bytes = base64_support::AllocateBytes(target->soap, source->__size);
    if (!bytes) throw std::bad_alloc();
    std::memcpy(bytes, source->__ptr, static_cast<size_t>(source->__size));
    size = source->__size;
  }
  base64_support::ReleaseBytes(target->soap, target->__ptr);
  target->__ptr = bytes;
  target->__size = size;
}

// ---- xsd__boolean ----------------------------------------------------------

namespace boolean_support {

bool TypeAccepted(const char* given, const char* expected) {
  if (!given || !*given) return true;
  if (expected && !std::strcmp(given, expected)) return true;
  std::string_view text(given);
  constexpr std::string_view kSuffix = ":boolean";
  return text.size() >= kSuffix.size() && text.substr(text.size() - kSuffix.size()) == kSuffix;
}

// "true", "false", or a whole decimal integer whose value is 0 or 1, white
// space around it allowed. Anything else, the empty text included, fails.
bool ParseBoolean(const char* text, bool* value) {
  std::string_view s = text ? text : "";
  while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
  if (s == "true") return *value = true, true;
  if (s == "false") return *value = false, true;
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits == "0") return *value = false, true;
  if (digits == "1" && s.front() != '-') return *value = true, true;
  return false;
}

}  // namespace boolean_support

SOAP_FMAC1 void SOAP_FMAC2 soap_default_xsd__boolean(struct soap*, bool* a) { *a = false; }

SOAP_FMAC3S const char* SOAP_FMAC4S soap_xsd__boolean2s(struct soap*, bool value) {
  return value ? "true" : "false";
}

SOAP_FMAC3S int SOAP_FMAC4S soap_s2xsd__boolean(struct soap* soap, const char* text, bool* value) {
  if (!boolean_support::ParseBoolean(text, value)) return soap->error = SOAP_TYPE;
  return SOAP_OK;
}

SOAP_FMAC1 int SOAP_FMAC2 soap_out_xsd__boolean(struct soap* soap, const char* tag, int id,
                                                const bool* a, const char* type) {
  if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_xsd__boolean),
                             type) ||
      soap_send(soap, *a ? "true" : "false"))
    return soap->error;
  return soap_element_end_out(soap, tag);
}

SOAP_FMAC1 bool* SOAP_FMAC2 soap_in_xsd__boolean(struct soap* soap, const char* tag, bool* a,
                                                 const char* type) {
  // Nil is refused only under strict validation (the runtime's nil check).
  if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;
  if (!boolean_support::TypeAccepted(soap->type, type)) {
    soap->error = SOAP_TYPE;
    return nullptr;
  }
  if (!a) {
    a = static_cast<bool*>(soap_malloc(soap, sizeof(bool)));
    if (!a) return nullptr;
    *a = false;
  }
  if (!soap->body) return a;  // self-closing: the value stays
  if (soap->null) {           // nil with content: the value stays too
    if (soap_element_end_in(soap, tag)) return nullptr;
    return a;
  }
  const char* text = soap_value(soap);
  if (!text) return nullptr;
  bool value = false;
  if (soap_s2xsd__boolean(soap, text, &value)) return nullptr;
  if (soap_element_end_in(soap, tag)) return nullptr;
  *a = value;
  return a;
}

// ---- hook faults -----------------------------------------------------------

void recordOutputFault(struct soap* soap, const char* text) {
  if (soap) soap_receiver_fault(soap, text, nullptr);
}
