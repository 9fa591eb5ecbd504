#include "vault/encrypted_transport.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "cipher/algorithm.h"

// The key text is key material.
EncryptedTransport::~EncryptedTransport() { OPENSSL_cleanse(key_.data(), key_.size()); }

int EncryptedTransport::tcpSend(const void* data, int length) {
  if (length < 4) throw TransportError(100, 0, length);
  std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                  static_cast<const unsigned char*>(data) + length);
  cipher_->encrypt(copy.data() + 4, static_cast<uint32_t>(length - 4));
  const int sent = inner_->tcpSend(copy.data(), length);
  if (sent != length) throw TransportError(107, sent, length);
  return sent;
}

int EncryptedTransport::tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) {
  const int n = inner_->tcpRecv(buffer, bufferLength, timeoutSeconds);
  if (n < 4) throw TransportError(104, 0, n);
  cipher_->decrypt(static_cast<unsigned char*>(buffer) + 4, static_cast<uint32_t>(n - 4));
  return n;
}

namespace encrypted_transport {
// Remembers the room the inner transport filled, to decipher it in place.
class RememberedRoom final : public ReceiveRoom {
 public:
  explicit RememberedRoom(ReceiveRoom& outer) : outer_(outer) {}
  unsigned char* room(int totalLength) override { return given = outer_.room(totalLength); }
  unsigned char* given = nullptr;

 private:
  ReceiveRoom& outer_;
};
}  // namespace encrypted_transport

int EncryptedTransport::tcpRecvPacket(ReceiveRoom& into, int maxLength, int timeoutSeconds) {
  encrypted_transport::RememberedRoom room(into);
  const int n = inner_->tcpRecvPacket(room, maxLength, timeoutSeconds);
  if (n < 4 || room.given == nullptr) throw TransportError(104, 0, n);
  cipher_->decrypt(room.given + 4, static_cast<uint32_t>(n - 4));
  return n;
}

int EncryptedTransport::setKey(const std::string& text) {
  if (text == key_) return 0;
  OPENSSL_cleanse(key_.data(), key_.size());
  key_ = text;
  (void)cipher_->setPassphrase(key_.c_str());
  return 0;
}
