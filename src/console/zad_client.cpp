#include "console/zad_client.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "console/zad_registration_mode.h"
#include "console/zad_soap_transport.h"
#include "console/zad_trace.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "patterns/steady_clock.h"

namespace ZAD {

namespace zad_client {

constexpr const char* kVadi = "VADI";
constexpr int kError = 3;
constexpr std::uint8_t kMaxVersion = 7;

bool isResponse(Message& message) {
  if (message.msgType == SOAP_RESPONSE) return true;
  return message.msgType == GZIP_MESSAGE &&
         static_cast<GzipMessage&>(message).getcontainedmessagetype() == SOAP_RESPONSE;
}

}  // namespace zad_client

ZadClient::ZadClient(ZadTlsTrust trust, ZadTimings timings)
    : trust_(std::move(trust)),
      timings_(timings),
      lastReceived_(timings_.Clock().Now()),
      keepAliveLengths_(std::random_device{}()) {}

ZadClient::~ZadClient() {
  manager_.reset();
  release();
  for (evp_pkey_st* key : retiredKeys_) EVP_PKEY_free(key);
  for (x509_st* certificate : retiredCertificates_) X509_free(certificate);
}

void ZadClient::addClient(ZADConfiguration configuration, SoapObjectWrapper& wrapper,
                          std::vector<ZadReconnection> schedule) {
  std::lock_guard<RecursiveTimedLock> lock(lock_);
  wrapper.bind(*this, outgoing_);
  if (configured_) return;
  configuration_ = std::move(configuration);
  agentid_ = configuration_.agentid;
  manager_ = std::make_unique<ZadConnectionManager>(std::move(schedule), configuration_.address,
                                                    configuration_.port, trust_, timings_);
  stopTarget_.store(manager_.get(), std::memory_order_release);
  configured_ = true;
}

NetworkStatus ZadClient::connecttoampserver(evp_pkey_st* privateKey, x509_st* certificate) {
  std::lock_guard<RecursiveTimedLock> lock(lock_);
  if (connected_) return Ok;
  if (manager_ == nullptr) return Failed;
  adopt(privateKey, certificate);
  const NetworkStatus result =
      manager_->connect(agentid_, privateKey_, certificate_, 0, "", 0, zad_client::kMaxVersion);
  if (result == Ok) connected_ = true;
  return result;
}

void ZadClient::adopt(evp_pkey_st* privateKey, x509_st* certificate) {
  if (privateKey_ == nullptr && privateKey != nullptr && EVP_PKEY_up_ref(privateKey) == 1)
    privateKey_ = privateKey;
  if (certificate_ == nullptr && certificate != nullptr && X509_up_ref(certificate) == 1)
    certificate_ = certificate;
}

void ZadClient::release() {
  EVP_PKEY_free(privateKey_);
  X509_free(certificate_);
  privateKey_ = nullptr;
  certificate_ = nullptr;
}

void ZadClient::initialize(evp_pkey_st* privateKey, x509_st* certificate) {
  std::lock_guard<RecursiveTimedLock> lock(lock_);
  if (privateKey_ != nullptr) retiredKeys_.push_back(privateKey_);
  if (certificate_ != nullptr) retiredCertificates_.push_back(certificate_);
  privateKey_ = nullptr;
  certificate_ = nullptr;
  adopt(privateKey, certificate);
}

int ZadClient::pumpMessage() {
  std::lock_guard<RecursiveTimedLock> lock(lock_);
  return pumpLocked();
}

void ZadClient::flushMessages() {
  while (std::unique_ptr<Message> message = outgoing_.getnextmessage()) {
    if (manager_->sendampmessage(agentid_, *message, false) != 0) throw Failed;
  }
}

int ZadClient::reconnectBroken() {
  const NetworkStatus result = manager_->reconnect(agentid_, privateKey_, certificate_, 0);
  keepAlivePending_ = false;
  lastReceived_ = timings_.Clock().Now();
  return result;
}

int ZadClient::pumpLocked() {
  if (!connected_ || manager_ == nullptr) return -1;
  flushMessages();
  std::unique_ptr<Message> message;
  try {
    message = manager_->getnextampmessage(agentid_);
    if (message == nullptr) {
      const auto now = timings_.Clock().Now();
      if (keepAlivePending_) {
        if (now - keepAliveSent_ > timings_.keepAliveAnswer) {
          zadTrace(__FILE__, "ZAD::ZadClient::pumpMessage", __LINE__,
                   "keep alive unanswered; reconnecting");
          return reconnectBroken();
        }
      } else if (now - lastReceived_ > timings_.keepAliveIdle) {
        const auto length = static_cast<std::size_t>(keepAliveLengths_() % kMaxKeepAliveBytes) + 1;
        const KeepAliveReqMessage keepAlive(std::vector<std::uint8_t>(length, 0));
        if (manager_->sendampmessage(agentid_, keepAlive, false) != 0) return reconnectBroken();
        keepAliveSent_ = now;
        keepAlivePending_ = true;
      }
      return 0;
    }
  } catch (NetworkStatus) {
    return reconnectBroken();
  }
  lastReceived_ = timings_.Clock().Now();
  keepAlivePending_ = false;
  return route(std::move(message));
}

int ZadClient::route(std::unique_ptr<Message> message) {
  switch (message->msgType) {
    case KEEP_ALIVE_REQ:
    case SOAP_REQUEST:
      requests_.addmessage(std::move(message));
      return 0;
    case SOAP_RESPONSE:
      responses_.addmessage(std::move(message));
      return 0;
    case GZIP_MESSAGE:
      if (static_cast<GzipMessage&>(*message).getcontainedmessagetype() == SOAP_RESPONSE)
        responses_.addmessage(std::move(message));
      else
        requests_.addmessage(std::move(message));
      return 0;
    case BYE:
      return manager_->reconnect(agentid_, privateKey_, certificate_,
                                 static_cast<ByeMessage&>(*message).delay);
    case IP_ADDRESS_REDIRECT:
    case HOST_NAME_REDIRECT:
      return static_cast<RedirectMessage&>(*message).handle(*manager_, agentid_, privateKey_,
                                                            certificate_);
    case FAILURE:
      I18NMessage::LogMessage(msg::kZadFailureReceived, zad_client::kVadi, zad_client::kError);
      if (isRegistrationMode()) {
        manager_->sendampmessage(agentid_, *ByeMessage::build(0), false);
        keepAlivePending_ = false;
        return -1;
      }
      return 0;
    default:
      return 0;
  }
}

int ZadClient::handleIncoming(SoapObjectWrapper& wrapper) {
  const int result = pumpMessage();
  if (result != 0) return result;
  // Served outside the client lock, so that calls can pump meanwhile.
  if (std::unique_ptr<Message> request = requests_.getnextmessage()) request->handle(wrapper);
  return 0;
}

int ZadClient::handleOutgoing(SoapObjectWrapper& wrapper) {
  for (int pass = 0; pass < kResponsePasses; ++pass) {
    int result = 0;
    {
      // A reconnecting pump holds the lock without bound: a call gives up
      // after the send wait instead of holding its thread.
      std::unique_lock<RecursiveTimedLock> lock(lock_, std::defer_lock);
      if (!lock.try_lock_for(timings_.sendWait)) {
        I18NMessage::LogMessage(
            msg::kZadCallLockTimedOut, zad_client::kVadi, zad_client::kError,
            I18NMessage::Parameter(static_cast<int>(timings_.sendWait.count())));
        return Failed;
      }
      result = pumpLocked();
    }
    if (result != 0) return result;
    if (std::unique_ptr<Message> response = responses_.getnextmessage()) {
      if (response->handle(wrapper) == Message::Ok && zad_client::isResponse(*response)) return 0;
    }
    timings_.Clock().SleepFor(timings_.responsePass);
  }
  return Failed;
}

void ZadClient::shutdown() {
  std::lock_guard<RecursiveTimedLock> lock(lock_);
  if (!connected_) return;
  connected_ = false;
  outgoing_.clear();
  manager_->shutdown(agentid_);
}

void ZadClient::stop() {
  // The manager is made once and lives as long as the client; stop only
  // sets its atomic flag.
  if (ZadConnectionManager* manager = stopTarget_.load(std::memory_order_acquire)) manager->stop();
}

bool ZadClient::connected() const {
  std::lock_guard<RecursiveTimedLock> lock(lock_);
  return connected_;
}

std::string ZadClient::agentid() const {
  std::lock_guard<RecursiveTimedLock> lock(lock_);
  return agentid_;
}

}  // namespace ZAD
