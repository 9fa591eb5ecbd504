#pragma once

#include <cstdint>
#include <string>

namespace wmi {

// The platform's text of an HRESULT followed by " (0x<hex>)".
std::string GetErrorText(std::int32_t hr);

}  // namespace wmi
