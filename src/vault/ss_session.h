#pragma once

#include <memory>
#include <string>

#include "vault/cipher/algorithm.h"
#include "vault/encrypted_transport.h"
#include "vault/net_transport.h"

// The storage-server session of one vault connection: so far the transports
// it owns. Replacing one of them destroys the previous object; the
// encrypting transport is declared last so that it goes before the byte
// transport and the cipher it uses.
struct SsSession {
  // The host name or address the connection is made to; a TLS transport
  // checks the vault's certificate against it.
  std::string host;
  // A TcpTransport or a TLSTransport.
  std::unique_ptr<NetTransport> transport;
  // A Blowfish128 when the handshake starts.
  std::unique_ptr<Encryption::Algorithm> cipher;
  // Over `transport` and `cipher`.
  std::unique_ptr<EncryptedTransport> encryptedTransport;
};
