#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/linux/stand_in_modules.h"
#include "platform/service_control.h"

namespace platform::standin {
namespace {

std::string hostName() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

// The canonical name the resolver gives the host name, as "hostname -f".
std::string fullyQualifiedName(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return host;
  std::string name = result->ai_canonname != nullptr ? result->ai_canonname : host;
  ::freeaddrinfo(result);
  return name;
}

}  // namespace

bool GetComputerNameExW(int format, char* buffer, uint32_t* size) {
  constexpr int kErrorInvalidParameter = 87;
  if (size == nullptr || format < exports::kComputerNameNetBios ||
      format > exports::kComputerNamePhysicalDnsFullyQualified) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // The physical names are the same names: there is no cluster virtual name.
  const int kind = format >= exports::kComputerNamePhysicalNetBios ? format - 4 : format;
  const std::string host = hostName();
  const std::string shortName = host.substr(0, host.find('.'));
  std::string name;
  if (kind == exports::kComputerNameNetBios) {
    name = shortName.substr(0, 15);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (kind == exports::kComputerNameDnsHostname) {
    name = shortName;
  } else {
    const std::string full = fullyQualifiedName(host);
    const size_t dot = full.find('.');
    name = kind == exports::kComputerNameDnsFullyQualified ? full
           : dot == std::string::npos                      ? std::string()
                                                           : full.substr(dot + 1);
  }
  if (buffer == nullptr || *size <= name.size()) {
    *size = static_cast<uint32_t>(name.size() + 1);
    SetLastError(static_cast<int>(exports::kErrorMoreData));
    return false;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<uint32_t>(name.size());
  return true;
}

}  // namespace platform::standin
