#pragma once

#include <string>

#include "patterns/dns_interface.h"
#include "patterns/sockets_interface.h"

namespace patterns {

// Name resolution through the resolver calls of a SocketsInterface.
class SocketsDNS : public DNSInterface {
 public:
  // The sockets are not owned and must outlive this object.
  explicit SocketsDNS(SocketsInterface& sockets) : sockets_(sockets) {}

  // Throws VI18NError 117/8383 when the name cannot be resolved.
  std::string GetHostName(const std::string& address, bool fullyQualified) override;
  // Forward look-up only: an address is listed whether or not it has a
  // reverse (PTR) name. Throws std::runtime_error when the look-up fails.
  Enumerator<const std::string>::Ptr GetAddress(const std::string& hostName) override;

 private:
  SocketsInterface& sockets_;
};

}  // namespace patterns
