#include "system/helpers/ole_variant.h"

#include <atomic>
#include <new>

namespace {
std::atomic<bool> g_failAllocations{false};
}  // namespace

VARIANT::VARIANT(const VARIANT& other)
    : vt(other.vt),
      lVal(other.lVal),
      ulVal(other.ulVal),
      iVal(other.iVal),
      boolVal(other.boolVal),
      bVal(other.bVal),
      bstrVal(other.bstrVal),
      parray(other.parray ? std::make_unique<SAFEARRAY>(*other.parray) : nullptr) {}

VARIANT& VARIANT::operator=(const VARIANT& other) {
  if (this != &other) {
    VARIANT copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VARIANT::~VARIANT() = default;

void VariantInit(VARIANT* value) {
  if (value != nullptr) *value = VARIANT();
}

void VariantClear(VARIANT* value) {
  if (value != nullptr) *value = VARIANT();
}

std::unique_ptr<SAFEARRAY> SafeArrayCreateVector(VARTYPE elementType, int32_t lowerBound,
                                                 uint32_t count) {
  if (g_failAllocations) return nullptr;
  try {
    auto array = std::make_unique<SAFEARRAY>();
    array->elementType = elementType;
    array->lowerBound = lowerBound;
    array->elements.resize(count);
    return array;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace ole::testing {
void SetSafeArrayAllocationFailure(bool failing) { g_failAllocations = failing; }
}  // namespace ole::testing

std::string variantToText(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return value.bstrVal;
    case VT_I4:
      return std::to_string(value.lVal);
    case VT_UI4:
      return std::to_string(value.ulVal);
    case VT_I2:
      return std::to_string(value.iVal);
    case VT_UI1:
      return std::to_string(value.bVal);
    default:
      return {};
  }
}
