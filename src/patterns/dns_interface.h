#pragma once

#include <string>

#include "patterns/enumerator.h"

namespace patterns {

// Name resolution. Thread-safe.
class DNSInterface {
 public:
  // The host name of an address or name, lower case; without its domain part
  // when fullyQualified is false.
  virtual std::string GetHostName(const std::string& address, bool fullyQualified) = 0;
  // The addresses of a host name as text (IPv4 and IPv6, in the resolver's
  // order); the caller owns the enumerator.
  virtual Enumerator<const std::string>::Ptr GetAddress(const std::string& hostName) = 0;

 protected:
  ~DNSInterface() = default;
};

}  // namespace patterns
