#pragma once
// The few OLE Automation types the registry helpers exchange values in: a
// VARIANT holding a number, a text (BSTR) or a one-dimensional SAFEARRAY of
// VARIANTs. Texts are UTF-8. Copies are deep.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

using BSTR = std::string;

struct SAFEARRAY;

struct VARIANT {
  VARIANT() = default;
  VARIANT(const VARIANT& other);
  VARIANT& operator=(const VARIANT& other);
  VARIANT(VARIANT&&) noexcept = default;
  VARIANT& operator=(VARIANT&&) noexcept = default;
  ~VARIANT();

  VARTYPE vt = VT_EMPTY;
  int32_t lVal = 0;                   // VT_I4; the code of VT_ERROR
  uint32_t ulVal = 0;                 // VT_UI4
  int16_t iVal = 0;                   // VT_I2
  int16_t boolVal = 0;                // VT_BOOL
  uint8_t bVal = 0;                   // VT_UI1
  BSTR bstrVal;                       // VT_BSTR
  std::unique_ptr<SAFEARRAY> parray;  // VT_ARRAY | element type
};

// One dimension, the elements in order.
struct SAFEARRAY {
  VARTYPE elementType = VT_VARIANT;
  int32_t lowerBound = 0;
  std::vector<VARIANT> elements;
};

void VariantInit(VARIANT* value);
// Back to VT_EMPTY, releasing a text or an array.
void VariantClear(VARIANT* value);
// A number or text value as text (numbers in decimal); empty for others.
std::string variantToText(const VARIANT& value);
// Null when the array cannot be allocated.
std::unique_ptr<SAFEARRAY> SafeArrayCreateVector(VARTYPE elementType, int32_t lowerBound,
                                                 uint32_t count);

namespace ole::testing {
// While set, every SafeArrayCreateVector fails as if memory ran out; for
// tests (osutils::testing scoped installer).
void SetSafeArrayAllocationFailure(bool failing);
}  // namespace ole::testing
