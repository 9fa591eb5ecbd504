#include "patterns/sockets_dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "patterns/plib_error.h"

namespace patterns {

namespace {

// Frees an address list through the same sockets that made it.
struct AddrInfoDeleter {
  SocketsInterface* sockets;
  void operator()(addrinfo* list) const { sockets->FreeAddrInfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

}  // namespace

std::string SocketsDNS::GetHostName(const std::string& address, bool fullyQualified) {
  addrinfo* found = nullptr;
  const int looked = sockets_.GetAddrInfo(address.c_str(), nullptr, nullptr, &found);
  if (looked != 0) {
    ThrowPlibText("Failed to get address information for '" + address + "' (error code " +
                  std::to_string(looked) + ").");
  }
  AddrInfoList list(found, AddrInfoDeleter{&sockets_});
  char host[NI_MAXHOST] = {};
  const int named = sockets_.GetNameInfo(list->ai_addr, list->ai_addrlen, host, sizeof host,
                                         nullptr, 0, fullyQualified ? 0 : NI_NOFQDN);
  if (named != 0) {
    ThrowPlibText("Failed to get name informaion for '" + address + "' (error code " +
                  std::to_string(named) + ").");
  }
  std::string name(host);
  for (auto& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

Enumerator<const std::string>::Ptr SocketsDNS::GetAddress(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int looked = sockets_.GetAddrInfo(hostName.c_str(), nullptr, &hints, &found);
  if (looked != 0) {
    throw std::runtime_error("getaddrinfo failed with error code=" + std::to_string(looked) +
                             " in SocketsDNS::GetAddress");
  }
  AddrInfoList list(found, AddrInfoDeleter{&sockets_});
  auto addresses = std::make_shared<std::vector<std::string>>();
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    const void* raw = nullptr;
    if (entry->ai_family == AF_INET) {
      raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    } else if (entry->ai_family == AF_INET6) {
      raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
    } else {
      throw std::runtime_error("Unrecognized address family in SocketsDNS::GetAddress");
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(entry->ai_family, raw, text, sizeof text) == nullptr) {
      throw std::runtime_error("inet_ntop failed in SocketsDNS::GetAddress");
    }
    addresses->emplace_back(text);
  }
  return std::make_unique<Enumerator<const std::string>::STLEnumerator<std::vector<std::string>>>(
      std::move(addresses));
}

}  // namespace patterns
