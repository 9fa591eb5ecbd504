#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "messaging/broker_interface.h"
#include "messaging/tavro_export.h"

namespace tavro {

class BrokerServiceObserverInterface;

// The message broker. Thread-safe.
class TAVRO_API BrokerServiceInterface {
 public:
  BrokerServiceInterface() = default;
  // A new broker connection to the in-process endpoint (usable before Start).
  virtual std::shared_ptr<BrokerInterface> CreateLocalConnection() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Attach(const std::weak_ptr<BrokerServiceObserverInterface>& observer) = 0;
  virtual void Detach(const std::weak_ptr<BrokerServiceObserverInterface>& observer) = 0;
  // Empty when no client has that identity.
  virtual std::string GetClientSystemUUID(const std::string& clientId) = 0;

 protected:
  ~BrokerServiceInterface() = default;
};

// Connection notices run on the message pump's thread, publication notices
// on the thread pool. clientId is empty in connection notices; address is
// "<ip>:<port>".
class TAVRO_API BrokerServiceObserverInterface {
 public:
  BrokerServiceObserverInterface() = default;
  virtual void OnClientConnected(BrokerServiceInterface& service, const std::string& clientId,
                                 const std::string& address) = 0;
  virtual void OnClientDisconnected(BrokerServiceInterface& service, const std::string& clientId,
                                    const std::string& address) = 0;
  virtual void OnServicePublished(BrokerServiceInterface& service, const std::string& clientId,
                                  const std::string& serviceName) = 0;

 protected:
  ~BrokerServiceObserverInterface() = default;
};

struct TAVRO_API BrokerServiceConfiguration {
  // Dotted IPv4 address; empty: every interface.
  std::string address;
  // -1: in-process clients only.
  std::int32_t port = -1;
  // Milliseconds; a client whose connection was reset and that stays silent
  // this long is forgotten.
  std::int32_t clientTimeout = 0;
  // Milliseconds a TCP client has to finish its TLS handshake before it is
  // forgotten with everything the broker holds for it.
  std::int32_t handshakeTimeout = 20000;
  // Bytes the broker may hold for one client (plaintext waiting for its
  // session, records not yet sent); past it the client is reset.
  std::int64_t clientBacklogLimit = std::int64_t{16} << 20;
  // Milliseconds: a fault a peer can cause at will is logged once per peer
  // and kind in this interval, then counted.
  std::int32_t faultLogInterval = 60000;
  std::int32_t minimumVersion = 0x0806;
  std::int32_t maximumVersion = 0x0806;
};

}  // namespace tavro
