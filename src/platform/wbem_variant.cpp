// Variant coercions as the platform's VariantChangeType makes them for the
// types WMI delivers.

#include <cctype>
#include <limits>

#include "platform/wbem.h"
#include "platform/wbem_text.h"

namespace platform {

namespace wbem_variant {

// A decimal text (blanks around allowed) as a sign and a 64-bit magnitude.
bool ParseDecimal(const std::string& text, bool& negative, unsigned long long& magnitude) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::size_t digits = i;
  magnitude = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (i == digits) return false;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i == text.size();
}

}  // namespace wbem_variant

HRESULT VariantChangeType(Variant& value, VARTYPE type) {
  if (value.vt == type) return S_OK;
  if ((value.vt & VT_ARRAY) != 0 || value.vt == VT_NULL || value.vt == VT_EMPTY ||
      value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) {
    return DISP_E_TYPEMISMATCH;
  }
  // The source as a sign and magnitude.
  bool negative = false;
  unsigned long long magnitude = 0;
  switch (value.vt) {
    case VT_I4:
      negative = value.lVal < 0;
      magnitude = negative
                      ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(value.lVal))
                      : static_cast<unsigned long long>(value.lVal);
      break;
    case VT_BOOL:
      // VARIANT_TRUE is -1.
      negative = value.boolVal;
      magnitude = value.boolVal ? 1 : 0;
      break;
    case VT_UI8:
      magnitude = value.ullVal;
      break;
    case VT_BSTR:
      if (type == VT_BOOL && (platform::EqualsIgnoringCase(value.bstrVal, "true") ||
                              platform::EqualsIgnoringCase(value.bstrVal, "false"))) {
        const bool b = platform::EqualsIgnoringCase(value.bstrVal, "true");
        value.Clear();
        value.vt = VT_BOOL;
        value.boolVal = b;
        return S_OK;
      }
      if (!wbem_variant::ParseDecimal(value.bstrVal, negative, magnitude)) {
        // Digits beyond 64 bits overflow; anything else does not convert.
        const std::string& text = value.bstrVal;
        const std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        bool digits = text.size() > start;
        for (std::size_t i = start; i < text.size(); ++i)
          digits = digits && std::isdigit(static_cast<unsigned char>(text[i]));
        return digits ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
      }
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  Variant result;
  result.vt = type;
  switch (type) {
    case VT_BOOL:
      result.boolVal = magnitude != 0;
      break;
    case VT_I4:
      if (negative ? magnitude > 2147483648ULL : magnitude > 2147483647ULL) return DISP_E_OVERFLOW;
      result.lVal = negative ? static_cast<std::int32_t>(-static_cast<long long>(magnitude))
                             : static_cast<std::int32_t>(magnitude);
      break;
    case VT_UI8:
      if (negative && magnitude != 0) return DISP_E_OVERFLOW;
      result.ullVal = magnitude;
      break;
    case VT_BSTR:
      result.bstrVal = value.vt == VT_BOOL ? (value.boolVal ? "True" : "False")
                                           : (negative ? "-" : "") + std::to_string(magnitude);
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  value = std::move(result);
  return S_OK;
}

HRESULT SafeArrayGetElement(const Variant& array, std::int32_t index, std::string& element) {
  if ((array.vt & VT_ARRAY) == 0) return E_INVALIDARG;
  if (index < 0 || static_cast<std::size_t>(index) >= array.arrayVal.size()) return DISP_E_BADINDEX;
  element = array.arrayVal[static_cast<std::size_t>(index)];
  return S_OK;
}

HRESULT SetProxyBlanket(WbemUnknown& proxy, const SecurityBlanket& blanket,
                        const AuthIdentity* identity) {
  ClientSecurityInterface* security = proxy.QueryClientSecurity();
  if (security == nullptr) return E_NOINTERFACE;
  return security->SetBlanket(blanket, identity);
}

}  // namespace platform
