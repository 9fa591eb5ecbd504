#include "vault/session/vsmp_interface.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "cipher/algorithm.h"
#include "cipher/cipher_settings.h"
#include "cipher/enc_dispatch.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/operator_request.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "vault/random_generator.h"
#include "vault/rpc_client.h"
#include "vault/rpc_msg.h"
#include "vault/session/ss_codecs.h"
#include "vault/socket_helpers.h"

namespace vsmp_interface {

using Parameter = I18NMessage::Parameter;

constexpr int32_t kKeyCipherId = 4;
constexpr int32_t kChallengeMin = 10;
constexpr int32_t kChallengeSpan = 20;
constexpr size_t kKeyFieldCount = 3;
constexpr const char* kKeyExchangeContext = "getTempSessionKey(): ";

const char* vsmp() { return GetFacilityName(facility::kVsmp); }

[[noreturn]] void raise(int number) {
  throw VI18NError(facility::kClnt, number, Parameter(std::string(kKeyExchangeContext)));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The three counted fields of a deciphered key-exchange reply: each a length
// in four hexadecimal characters (blanks around the digits ignored), then
// that many characters.
std::vector<std::string> keyFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (fields.size() < kKeyFieldCount) {
    if (at + 4 > text.size()) raise(msg::kKeyExchangeShortReply);
    size_t first = at;
    size_t last = at + 4;
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    if (first == last) {
      throw VI18NError(facility::kClnt, msg::kKeyExchangeBadLength);
    }
    size_t length = 0;
    for (size_t i = first; i < last; ++i) {
      const int digit = hexDigit(text[i]);
      if (digit < 0) throw VI18NError(facility::kClnt, msg::kKeyExchangeBadLength);
      length = length * 16 + static_cast<size_t>(digit);
    }
    at += 4;
    if (at + length > text.size()) raise(msg::kKeyExchangeShortReply);
    fields.push_back(text.substr(at, length));
    at += length;
  }
  return fields;
}

bool isLoopback(const sockaddr_in& address) {
  return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// The operator dialogue's channel over the service client.
class VsmpChannel : public csl::OperatorRequestChannel {
 public:
  explicit VsmpChannel(const csl::OperatorRequestConnection& connection)
      : vsmp_(VsmpConnection{connection.host, connection.protocol, connection.port,
                             connection.serviceName}) {}
  int Connect() override { return vsmp_.Connect(); }
  void Disconnect() override { vsmp_.Disconnect(); }
  int SetOperatorRequest(const csl::OperatorRequest& request) override {
    VSMPSetOperReqParam param;
    param.requesterId = request.processId;
    param.request.number = request.requestId;
    param.request.code = request.kind;
    param.request.question = request.text;
    param.request.answers = request.answers;
    param.request.value = request.defaultIndex;
    param.request.value2 = request.reserved;
    return vsmp_.SetOperatorRequest(param);
  }
  int GetOperatorResult(int32_t processId, std::string& answer) override {
    return vsmp_.GetOperatorAnswer(processId, answer);
  }

 private:
  VSMPInterface vsmp_;
};

}  // namespace vsmp_interface

bool xdr_VSMPGetVerReply(XdrStream* xdrs, VSMPGetVerReply* reply) {
  return xdr_int32(xdrs, &reply->first) && xdr_int32(xdrs, &reply->version) &&
         xdr_int32(xdrs, &reply->status);
}

bool xdr_VSMPDisconnectReply(XdrStream* xdrs, VSMPDisconnectReply* reply) {
  return xdr_VDateTime(xdrs, &reply->time) && xdr_int32(xdrs, &reply->status);
}

bool xdr_VSMPOperRequest(XdrStream* xdrs, VSMPOperRequest* request) {
  if (!(xdr_int32(xdrs, &request->number) && xdr_int32(xdrs, &request->code) &&
        xdr_VSharedString(xdrs, &request->question) && xdr_VSharedString(xdrs, &request->answers) &&
        xdr_int32(xdrs, &request->value)))
    return false;
  if (xdrs->vers >= kVsmpSecondValueVersion) return xdr_int32(xdrs, &request->value2);
  if (xdrs->x_op == XDR_DECODE) request->value2 = 0;
  return true;
}

bool xdr_VSMPSetOperReqParam(XdrStream* xdrs, VSMPSetOperReqParam* param) {
  return xdr_int32(xdrs, &param->requesterId) && xdr_VSMPOperRequest(xdrs, &param->request);
}

bool xdr_VSMPSetOperReqReply(XdrStream* xdrs, VSMPSetOperReqReply* reply) {
  return xdr_int32(xdrs, &reply->status);
}

bool xdr_VSMPOperAnswerReply(XdrStream* xdrs, VSMPOperAnswerReply* reply) {
  return xdr_VSharedString(xdrs, &reply->answer) && xdr_int32(xdrs, &reply->status);
}

void reportVsmpError(int32_t status) {
  I18NMessage::LogMessage(msg::kStorageCallFailed, vsmp_interface::vsmp(), csl::kSeverityError,
                          makeRpcStatusParameter(status));
}

VSMPInterface::VSMPInterface(VsmpConnection descriptor) : descriptor_(std::move(descriptor)) {
  if (netxxx_loadwinsock(socketLibrary_, sizeof socketLibrary_) < 1) {
    logSocketError();
    I18NMessage::LogMessage(msg::kOperatorServiceSocketsUnavailable, vsmp_interface::vsmp(),
                            csl::kSeverityError);
    return;
  }
  socketLibraryLoaded_ = true;
}

VSMPInterface::~VSMPInterface() {
  Disconnect();
  destroyHandle();
  if (socketLibraryLoaded_) netxxx_unloadwinsock();
}

void VSMPInterface::destroyHandle() {
  if (handle_ == nullptr) return;
  clnt_destroy(handle_);
  handle_ = nullptr;
}

void VSMPInterface::abandon() {
  Disconnect();
  // Nothing stays connected after a failed connection.
  destroyHandle();
}

int32_t VSMPInterface::call(uint32_t procedure, xdrproc_t encode, void* args, xdrproc_t decode,
                            void* results) {
  lastStatus_ = handle_ == nullptr
                    ? kRpcFailed
                    : clnt_sockcall(handle_, procedure, encode, args, decode, results);
  if (lastStatus_ != kRpcSuccess) reportVsmpError(lastStatus_);
  return lastStatus_;
}

int VSMPInterface::Connect() {
  using Parameter = I18NMessage::Parameter;
  if (handle_ != nullptr) return -1;
  const auto refuse = [this] {
    I18NMessage::LogMessage(msg::kOperatorServiceConnectFailed, vsmp_interface::vsmp(),
                            csl::kSeverityError, Parameter(descriptor_.host),
                            Parameter(static_cast<int>(descriptor_.port)));
    abandon();
    return -1;
  };
  sockaddr_in address{};
  if (netxxx_svcaddr(descriptor_.host.c_str(), descriptor_.serviceName.c_str(), descriptor_.port,
                     &address) < 1 ||
      !vsmp_interface::isLoopback(address))
    return refuse();
  const ServiceDescriptor service{descriptor_.protocol.c_str(), kStreamService, nullptr};
  handle_ = clnt_create(&service, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                        kVsmpProgram, kVsmpVersion, 0);
  if (handle_ == nullptr) return refuse();
  lastStatus_ = kRpcSuccess;

  unsigned char settings[kClientSettingsSize] = {};
  clnt_control(handle_, settings, nullptr, 0);
  clnt_control(handle_, &sendSize_, nullptr, 4);
  clnt_control(handle_, &recvSize_, nullptr, 3);
  largestPayload_ = sendSize_ - (sendSize_ > 4095 ? 512 : 128);

  int32_t first = 0;
  int32_t version = 0;
  if (GetRPCVersion(&first, &version) <= 0) {
    abandon();
    return -1;
  }
  clnt_setvers(handle_, version);
  serviceVersion_ = version;
  if (version < kVsmpKeyExchangeVersion) return 1;
  if (getTempSessionKey() == 1) return 1;
  abandon();
  return -1;
}

int VSMPInterface::Disconnect() {
  if (lastStatus_ == kRpcSuccess && handle_ != nullptr) {
    VSMPDisconnectReply reply;
    if (call(kVsmpDisconnect, nullptr, nullptr,
             reinterpret_cast<xdrproc_t>(xdr_VSMPDisconnectReply), &reply) != kRpcSuccess)
      return -1;
    if (reply.status <= 0) {
      I18NMessage::LogMessage(msg::kDisconnectFailed, vsmp_interface::vsmp(), csl::kSeverityError);
      return -1;
    }
  }
  destroyHandle();
  return 1;
}

int VSMPInterface::GetRPCVersion(int32_t* first, int32_t* version) {
  VSMPGetVerReply reply;
  if (call(kVsmpGetVersion, nullptr, nullptr, reinterpret_cast<xdrproc_t>(xdr_VSMPGetVerReply),
           &reply) != kRpcSuccess)
    return -1;
  if (first != nullptr) *first = reply.first;
  if (version != nullptr) *version = reply.version;
  return reply.status;
}

int VSMPInterface::GetOperatorAnswer(int32_t requesterId, std::string& answer) {
  VSMPOperAnswerReply reply;
  if (call(kVsmpGetOperatorAnswer, reinterpret_cast<xdrproc_t>(xdr_int32), &requesterId,
           reinterpret_cast<xdrproc_t>(xdr_VSMPOperAnswerReply), &reply) != kRpcSuccess)
    return -1;
  answer = reply.answer.ToStdString();
  return reply.status;
}

int VSMPInterface::SetOperatorRequest(VSMPSetOperReqParam& param) {
  VSMPSetOperReqReply reply;
  if (call(kVsmpSetOperatorRequest, reinterpret_cast<xdrproc_t>(xdr_VSMPSetOperReqParam), &param,
           reinterpret_cast<xdrproc_t>(xdr_VSMPSetOperReqReply), &reply) != kRpcSuccess)
    return -1;
  return reply.status;
}

int VSMPInterface::getTempSessionKey() {
  using namespace vsmp_interface;
  const std::string secret = Encryption::cipherSettings()->sessionKeySecret;
  try {
    std::unique_ptr<RandomGenerator> generator = generatorSource_ ? generatorSource_() : nullptr;
    if (!generator) generator = std::make_unique<RandomGenerator>();
    const int32_t n = scaledDraw(generator->next(), kChallengeMin, kChallengeSpan);
    std::string challenge(static_cast<size_t>(n), '\0');
    generator->fillBytes(challenge.data(), n);
    char text[4 + kChallengeMin + kChallengeSpan + 1] = {};
    std::snprintf(text, sizeof text, "%4x%s", static_cast<unsigned>(n), challenge.c_str());
    std::vector<unsigned char> request(text, text + std::strlen(text) + 1);

    std::unique_ptr<Encryption::Algorithm> cipher = enc_open(kKeyCipherId, 0);
    if (!cipher || cipher->open(1, secret.c_str()) == 0) raise(msg::kKeyExchangeCipherOpen);
    if (cipher->crypt(request.data(), static_cast<uint32_t>(request.size())) == 0)
      raise(msg::kKeyExchangeEncipher);

    KeyExchangeBody body;
    body.bytes = request.data();
    body.length = request.size();
    KeyExchangeBody reply;
    const int32_t status =
        call(kVsmpKeyExchange, reinterpret_cast<xdrproc_t>(xdr_key_exchange_body), &body,
             reinterpret_cast<xdrproc_t>(xdr_key_exchange_body), &reply);
    std::unique_ptr<unsigned char[]> replyBytes(reply.bytes);
    if (status != kRpcSuccess)
      throw VI18NError(facility::kClnt, msg::kStorageCallFailed, makeRpcStatusParameter(status));
    // The reply has a buffer of 257 bytes with room for a terminator.
    if (reply.length > kVsmpKeyReplyMax) raise(msg::kKeyExchangeDecipher);
    unsigned char buffer[kVsmpKeyReplyMax + 1] = {};
    if (reply.length > 0) std::memcpy(buffer, reply.bytes, reply.length);

    if (cipher->open(0, secret.c_str()) == 0) raise(msg::kKeyExchangeDecipherOpen);
    if (reply.length > 0 && cipher->crypt(buffer, static_cast<uint32_t>(reply.length)) == 0)
      raise(msg::kKeyExchangeDecipher);
    const std::string clear(reinterpret_cast<const char*>(buffer));
    const std::vector<std::string> fields = keyFields(clear);
    if (fields[1] != challenge) raise(msg::kKeyExchangeWrongEcho);
    if (clnt_setcipher(handle_, fields[2].c_str()) != 1) raise(msg::kKeyExchangeFailed);
    return 1;
  } catch (VI18NError& error) {
    error.Log();
    VI18NError(facility::kClnt, msg::kKeyExchangeFailed,
               Parameter(std::string(kKeyExchangeContext)))
        .Log();
    if (handle_ != nullptr) clnt_clearcipher(handle_);
    return 0;
  }
}

void installOperatorRequestChannel() {
  csl::SetOperatorRequestChannelFactory([](const csl::OperatorRequestConnection& connection) {
    return std::unique_ptr<csl::OperatorRequestChannel>(
        new vsmp_interface::VsmpChannel(connection));
  });
}

void removeOperatorRequestChannel() { csl::SetOperatorRequestChannelFactory(nullptr); }
