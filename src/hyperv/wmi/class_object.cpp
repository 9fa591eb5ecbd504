#include "hyperv/wmi/class_object.h"

#include "csl/message_ids.h"
#include "csl/utf8.h"
#include "hyperv/wmi/error_text.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/plib_error.h"
#include "platform/ascii_case.h"

namespace wmi {

namespace class_object {

bool IsPathName(const std::string& name) { return platform::EqualsIgnoringCase(name, "__path"); }

int TypeNumber(platform::VARTYPE type) { return static_cast<int>(type); }

}  // namespace class_object

void ClassObject::GetValue(const std::string& name, platform::Variant& value) const {
  value.Clear();
  const platform::HRESULT hr = instance()->Get(name, 0, value);
  if (platform::Failed(hr)) {
    value.Clear();
    // Reading the path itself must not recurse into GetPath.
    const std::string path = class_object::IsPathName(name) ? std::string() : GetPath();
    patterns::ThrowError(kHypvFacility, msg::kWmiPropertyReadFailed, {path, name});
  }
}

platform::Variant ClassObject::Coerced(const std::string& name, platform::VARTYPE type) const {
  platform::Variant value;
  GetValue(name, value);
  const platform::VARTYPE actual = value.vt;
  if (platform::Failed(platform::VariantChangeType(value, type))) {
    patterns::ThrowError(
        kHypvFacility, msg::kWmiPropertyWrongType,
        {name, GetPath(), class_object::TypeNumber(actual), class_object::TypeNumber(type)});
  }
  return value;
}

bool ClassObject::GetBool(const std::string& name) const {
  return Coerced(name, platform::VT_BOOL).boolVal;
}

std::int32_t ClassObject::GetInt32(const std::string& name) const {
  return Coerced(name, platform::VT_I4).lVal;
}

std::uint64_t ClassObject::GetUInt64(const std::string& name) const {
  return Coerced(name, platform::VT_UI8).ullVal;
}

std::string ClassObject::GetString(const std::string& name) const {
  platform::Variant value;
  GetValue(name, value);
  if (value.vt == platform::VT_NULL) return std::string();
  if (value.vt != platform::VT_BSTR) {
    patterns::ThrowError(kHypvFacility, msg::kWmiPropertyWrongType,
                         {name, GetPath(), class_object::TypeNumber(value.vt),
                          class_object::TypeNumber(platform::VT_BSTR)});
  }
  if (!csl::isValidUtf8(value.bstrVal))
    patterns::ThrowError(kHypvFacility, msg::kWmiTextNotUtf8, {name, GetPath()});
  return value.bstrVal;
}

std::vector<std::string> ClassObject::GetStringArray(const std::string& name) const {
  platform::Variant value;
  GetValue(name, value);
  std::vector<std::string> items;
  if (value.vt == platform::VT_NULL) return items;
  constexpr platform::VARTYPE kStringArray = platform::VT_ARRAY | platform::VT_BSTR;
  if (value.vt != kStringArray) {
    patterns::ThrowError(kHypvFacility, msg::kWmiPropertyWrongType,
                         {name, GetPath(), class_object::TypeNumber(value.vt),
                          class_object::TypeNumber(kStringArray)});
  }
  for (std::int32_t index = 0;; ++index) {
    std::string item;
    const platform::HRESULT hr = platform::SafeArrayGetElement(value, index, item);
    if (hr == platform::DISP_E_BADINDEX) break;
    if (platform::Failed(hr))
      patterns::ThrowError(kHypvFacility, msg::kUnexpectedError, {"SafeArrayGetElement"});
    if (!csl::isValidUtf8(item))
      patterns::ThrowError(kHypvFacility, msg::kWmiTextNotUtf8, {name, GetPath()});
    items.push_back(std::move(item));
  }
  return items;
}

ClassObject ClassObject::GetEmbeddedObject(const std::string& name) const {
  platform::Variant value;
  GetValue(name, value);
  if (value.vt != platform::VT_UNKNOWN && value.vt != platform::VT_DISPATCH) {
    patterns::ThrowError(kHypvFacility, msg::kWmiPropertyWrongType,
                         {name, GetPath(), class_object::TypeNumber(value.vt),
                          class_object::TypeNumber(platform::VT_UNKNOWN)});
  }
  auto object = std::dynamic_pointer_cast<platform::WbemClassObjectInterface>(value.punkVal);
  if (!object) patterns::ThrowError(kHypvFacility, msg::kWmiNoEmbeddedObject, {name, GetPath()});
  ClassObject result(std::move(object));
  CopySecurityTo(result);
  return result;
}

std::string ClassObject::GetPath() const {
  platform::Variant value;
  GetValue("__PATH", value);
  if (value.vt != platform::VT_BSTR || value.bstrVal.empty() || !csl::isValidUtf8(value.bstrVal)) {
    return std::string();
  }
  return value.bstrVal;
}

std::string ClassObject::GetText() const {
  std::shared_ptr<platform::WbemContextInterface> context;
  platform::HRESULT hr = platform::CreateWbemContext(context);
  if (platform::Failed(hr)) {
    patterns::ThrowError(kHypvFacility, msg::kWmiObjectTextFailed,
                         {"CLSID_WbemContext", GetErrorText(hr)});
  }
  std::shared_ptr<platform::WbemObjectTextSourceInterface> source;
  hr = platform::CreateWbemObjectTextSource(source);
  if (platform::Failed(hr)) {
    patterns::ThrowError(kHypvFacility, msg::kWmiObjectTextFailed,
                         {"CLSID_WbemObjectTextSrc", GetErrorText(hr)});
  }
  std::string text;
  hr = source->GetText(0, *instance(), platform::WMI_OBJ_TEXT_CIM_DTD_2_0, context.get(), text);
  // No text to read: callers treat an empty text as an object without values.
  if (platform::Failed(hr)) return std::string();
  if (!csl::isValidUtf8(text))
    patterns::ThrowError(kHypvFacility, msg::kWmiTextNotUtf8, {"GetText", GetPath()});
  return text;
}

ClassObject ClassObject::GetMethod(const std::string& name) const {
  std::shared_ptr<platform::WbemClassObjectInterface> inSignature;
  const platform::HRESULT hr = instance()->GetMethod(name, 0, inSignature);
  if (platform::Failed(hr))
    patterns::ThrowError(kHypvFacility, msg::kWmiMethodSignatureUnreadable, {name, GetPath()});
  ClassObject result(std::move(inSignature));
  if (result.instance()) CopySecurityTo(result);
  return result;
}

void ClassObject::SetProperty(const std::string& name, const std::string& value) {
  if (!csl::isValidUtf8(value)) {
    patterns::ThrowError(kHypvFacility, msg::kUnexpectedError,
                         {"wmi::ClassObject::SetProperty ovccl::Encoding::toWideChar()"});
  }
  platform::Variant variant;
  variant.vt = platform::VT_BSTR;
  variant.bstrVal = value;
  const platform::HRESULT hr = instance()->Put(name, 0, variant, 0);
  if (platform::Failed(hr)) {
    patterns::ThrowError(kHypvFacility, msg::kWmiPropertyWriteFailed,
                         {name, GetPath(), GetErrorText(hr)});
  }
}

}  // namespace wmi
