#include "agent/config/exchange_mapi_paths.h"

#include "agent/config/management_helpers.h"

namespace vorm {
namespace {

constexpr char kMapiRoot[] = "$EXCHMAPI$:";

std::string ConvertMapiPath(const std::string& path, std::string (*convert)(const std::string&)) {
  const std::string prefix = kMapiRoot;
  if (path.empty() || path.compare(0, prefix.size(), prefix) != 0) return path;
  std::string result = prefix + "\\";
  size_t start = path.find('\\');
  while (start != std::string::npos) {
    const size_t end = path.find('\\', start + 1);
    const std::string token =
        path.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (!token.empty()) result += convert(token) + "\\";
    start = end;
  }
  return result;
}

}  // namespace

std::string encodeExchangeMapiPath(const std::string& path) {
  return ConvertMapiPath(path, &hexEncode);
}

std::string decodeExchangeMapiPath(const std::string& path) {
  return ConvertMapiPath(path, &hexDecode);
}

}  // namespace vorm
