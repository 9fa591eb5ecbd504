#pragma once

#include <string>

namespace vorm {

// Exchange MAPI selection paths travel to the console hex-encoded, one
// component a token: "$EXCHMAPI$:\AB" <-> "$EXCHMAPI$:\4142\". They are
// decoded before they reach job definitions. Other paths stay as they are.
std::string encodeExchangeMapiPath(const std::string& path);
std::string decodeExchangeMapiPath(const std::string& path);

}  // namespace vorm
