#include "vault/handshake_steps.h"

#include <string>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "vault/encrypted_transport.h"
#include "vault/handshake.h"
#include "vault/hs_context.h"
#include "vault/ss_session.h"
#include "vault/tls_transport.h"

namespace handshake_steps {

// The vault announces TLS after its Message2 from this version on, compared
// as text: the vault compares the same way, so a numeric rule would expect a
// TLS start that a vault "10.x" never makes.
constexpr const char* kFirstTlsVaultVersion = "7.50.0000";

ClientHandShake* runningHandshake(HSContext* context) {
  return context != nullptr ? dynamic_cast<ClientHandShake*>(context->handshake) : nullptr;
}

ClientHSContext* clientContext(HSContext* context) {
  return dynamic_cast<ClientHSContext*>(context);
}

// The first key text: the secret and bytes 8..19 of the greeting as sent.
std::string firstKeyText(ClientHandShake* handshake) {
  SecretKey key(handshake->message1.greeting.c_str());
  return key.keyText;
}

}  // namespace handshake_steps

// --- scenarios and the base step ----------------------------------------------

int32_t SenderScenario::run(HSStep* step) {
  if (step == nullptr) return 1;
  int32_t result = step->beforeSend();
  if (result != 1) return result;
  return step->send();
}

int32_t ReceiverScenario::run(HSStep* step) {
  if (step == nullptr) return 1;
  int32_t result = step->beforeReceive();
  if (result != 1) return result;
  result = step->receive();
  if (result != 1) return result;
  return step->afterReceive();
}

int32_t HSStep::run() { return scenario_ ? scenario_->run(this) : -1; }

int32_t HSStep::send() {
  DataBlock* message = getDataBlock();
  if (message == nullptr) return -1;
  return message->send() == 0 ? 1 : -1;
}

int32_t HSStep::receive() {
  DataBlock* message = getDataBlock();
  if (message == nullptr) return -1;
  switch (message->receive()) {
    case 0:
      return 1;
    case 3:
      return 0;
    default:
      return -1;
  }
}

// --- the client's steps ---------------------------------------------------------

int32_t ClientHandShakeStep1::beforeSend() {
  auto* message = dynamic_cast<Message1*>(getDataBlock());
  if (message == nullptr) return -1;
  message->generate(ClientInfo::kClientVersion);
  return 1;
}

int32_t ClientHandShakeStep2::beforeReceive() {
  DataBlock* message = getDataBlock();
  if (message == nullptr) return -1;
  ClientHandShake* handshake = handshake_steps::runningHandshake(context);
  if (handshake == nullptr) return -1;
  message->keyText = handshake_steps::firstKeyText(handshake);
  return 1;
}

int32_t ClientHandShakeStep2::afterReceive() {
  auto* message = dynamic_cast<Message2*>(getDataBlock());
  ClientHSContext* client = handshake_steps::clientContext(context);
  if (message == nullptr || client == nullptr || client->clientInfo == nullptr) return -1;
  ClientInfo& info = *client->clientInfo;
  if (info.securityMode == ClientInfo::kNoEncryption || info.securityMode == ClientInfo::kTls)
    return 1;
  if (message->text.compare(handshake_steps::kFirstTlsVaultVersion) < 0) return 1;
  SsSession* session = client->session;
  if (session == nullptr || !session->cipher) return -1;
  // The new transports are in place before the old ones go.
  auto tls = std::make_unique<TLSTransport>(client->socket, session->host,
                                            session->mgr.timings.tlsHandshakeWait);
  auto encrypted = std::make_unique<EncryptedTransport>(tls.get(), session->cipher.get());
  client->transport = encrypted.get();
  session->encryptedTransport = std::move(encrypted);
  session->transport = std::move(tls);
  info.securityMode = ClientInfo::kTls;
  return 1;
}

int32_t ClientHandShakeStep3::beforeSend() {
  auto* message = dynamic_cast<Message3*>(getDataBlock());
  if (message == nullptr) return -1;
  ClientHSContext* client = handshake_steps::clientContext(context);
  if (client == nullptr || client->clientInfo == nullptr) return -1;
  const ClientInfo& info = *client->clientInfo;
  message->generate(info.version.c_str(), info.address.c_str(), info.account.c_str(),
                    info.userName.c_str(), info.password.c_str(), info.securityMode);
  ClientHandShake* handshake = handshake_steps::runningHandshake(context);
  if (handshake == nullptr) return -1;
  message->keyText = handshake_steps::firstKeyText(handshake);
  return 1;
}

int32_t ClientHandShakeStep4::beforeReceive() {
  DataBlock* message = getDataBlock();
  if (message == nullptr) return -1;
  ClientHSContext* client = handshake_steps::clientContext(context);
  if (handshake_steps::runningHandshake(context) == nullptr || client == nullptr ||
      client->clientInfo == nullptr) {
    return -1;
  }
  // The vault enciphers this message under the whole password.
  message->keyText = client->clientInfo->password;
  if (message->keyText.empty() &&
      (client->transport == nullptr || !client->transport->isSecure())) {
    I18NMessage::LogMessage(msg::kHandshakePasswordInClear, GetFacilityName(facility::kBrtp),
                            csl::kSeverityWarning);
  }
  return 1;
}

int32_t ClientHandShakeStep4::afterReceive() {
  auto* message = dynamic_cast<Message4*>(getDataBlock());
  ClientHandShake* handshake = handshake_steps::runningHandshake(context);
  if (message == nullptr || handshake == nullptr || message->sessionKey.empty()) return -1;
  wipeText(handshake->sessionKey);
  handshake->sessionKey = message->sessionKey;
  return 1;
}

int32_t ClientHandShakeStep5::beforeSend() {
  auto* message = dynamic_cast<Message5*>(getDataBlock());
  ClientHandShake* handshake = handshake_steps::runningHandshake(context);
  if (message == nullptr || handshake == nullptr) return -1;
  message->generate(handshake->message4.challenge.c_str());
  message->keyText = handshake->sessionKey;
  return 1;
}

int32_t ClientHandShakeStep6::beforeReceive() {
  DataBlock* message = getDataBlock();
  ClientHandShake* handshake = handshake_steps::runningHandshake(context);
  if (message == nullptr || handshake == nullptr) return -1;
  message->keyText = handshake->sessionKey;
  return 1;
}

int32_t ClientHandShakeStep6::afterReceive() {
  auto* message = dynamic_cast<Message6*>(getDataBlock());
  ClientHandShake* handshake = handshake_steps::runningHandshake(context);
  if (message == nullptr || handshake == nullptr) return -1;
  if (message->text != handshake->message3.challenge) return 0;
  handshake->result = message->encryptionChoice;
  return 1;
}
