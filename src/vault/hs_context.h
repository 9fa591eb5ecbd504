#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vault/net_transport.h"

class EncryptedTransport;
class HandShake;
struct SsSession;

// The client's side of a handshake: what it announces and the protection
// it asks for. The password is wiped with the object.
class ClientInfo {
 public:
  static constexpr const char* kClientVersion = "8.60.8791";
  // securityMode values
  static constexpr int32_t kNoEncryption = 0;
  static constexpr int32_t kEncryption = 2;
  static constexpr int32_t kTls = 3;

  ClientInfo() = default;
  virtual ~ClientInfo();
  ClientInfo(const ClientInfo&) = delete;
  ClientInfo& operator=(const ClientInfo&) = delete;

  std::string version = kClientVersion;
  std::string address;  // the local IPv4 address of the connection, or empty
  std::string account;
  std::string userName;
  std::string password;  // in clear
  int32_t securityMode = kNoEncryption;
};

// What the handshake objects of one connection share.
class HSContext {
 public:
  explicit HSContext(std::shared_ptr<VSocket> socket) : socket(std::move(socket)) {}
  virtual ~HSContext() = default;
  HSContext(const HSContext&) = delete;
  HSContext& operator=(const HSContext&) = delete;

  std::shared_ptr<VSocket> socket;
  HandShake* handshake = nullptr;  // the running one, set before each step
};

class ClientHSContext : public HSContext {
 public:
  // The current transport starts as the session's encrypting transport.
  ClientHSContext(std::shared_ptr<VSocket> socket, ClientInfo* clientInfo, SsSession* session);

  EncryptedTransport* transport;  // owned by the session
  ClientInfo* clientInfo;         // not owned
  SsSession* session;             // not owned
};
