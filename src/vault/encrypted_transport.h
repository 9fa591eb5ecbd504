#pragma once

#include <memory>
#include <string>

#include "vault/net_transport.h"

namespace Encryption {
class Algorithm;
}

// Enciphers every byte of a packet after the length prefix with a cipher and
// hands the packet to an inner transport. Neither the inner transport nor
// the cipher is owned.
class EncryptedTransport : public NetTransport {
 public:
  EncryptedTransport(NetTransport* inner, Encryption::Algorithm* cipher)
      : inner_(inner), cipher_(cipher) {}
  ~EncryptedTransport() override;
  EncryptedTransport(const EncryptedTransport&) = delete;
  EncryptedTransport& operator=(const EncryptedTransport&) = delete;

  // Enciphers a copy (the caller's packet stays clear for a resend). Fewer
  // than 4 bytes: TransportError 100; a short inner send: 107.
  int tcpSend(const void* data, int length) override;
  // Deciphers in place after the prefix; fewer than 4 bytes: 104.
  int tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) override;
  int tcpRecvPacket(ReceiveRoom& into, int maxLength, int timeoutSeconds) override;
  int setSocket(std::shared_ptr<VSocket> socket) override {
    return inner_->setSocket(std::move(socket));
  }
  VSocket* getSocket() override { return inner_->getSocket(); }
  bool isSecure() override { return inner_->isSecure(); }
  NetTransport* baseTransport() override { return inner_->baseTransport(); }

  // Re-keys the cipher from the text unless it is the one held; 0.
  int setKey(const std::string& text);
  const std::string& keyText() const { return key_; }
  // The transport the packets go through, in clear.
  NetTransport* inner() const { return inner_; }

 private:
  NetTransport* inner_;
  Encryption::Algorithm* cipher_;
  std::string key_;
};
