#include "console/zad_message.h"

#include <netdb.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "console/zad_connection_manager.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"

namespace ZAD {

namespace zad_message {

constexpr const char* kCompressError =
    "There was a problem compressing the message using the zlib library";
constexpr const char* kUncompressError =
    "There was a problem uncompressing the message using the zlib library";
constexpr const char* kMalformedIp = "Malformed IP Address Redirect Message";
constexpr const char* kMalformedHost = "Malformed Host Name Redirect Message";
constexpr std::uint8_t kMaxRedirectVersion = 7;
constexpr std::uint8_t kFallbackVersion = 5;
// The most a frame's payload buffer grows by before its bytes have come.
constexpr std::uint32_t kReadChunk = 1u << 20;

std::uint32_t readUint32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

void appendUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace zad_message

const char* messageTypeName(std::uint8_t type) {
  static const char* const kNames[] = {"NO_OP",
                                       "KEEP_ALIVE_REQ",
                                       "KEEP_ALIVE_RESP",
                                       "SOAP_REQUEST",
                                       "SOAP_RESPONSE",
                                       "FAILURE",
                                       "BYE",
                                       "CONNECT",
                                       "REGISTER",
                                       "OKAY",
                                       "AMPERROR",
                                       "GZIP_MESSAGE",
                                       "IP_ADDRESS_REDIRECT",
                                       "HOST_NAME REDIRECT"};
  if (type < std::size(kNames)) return kNames[type];
  return type == INCOMPLETE_MSG ? "INCOMPLETE_MSG" : "UNKNOWN";
}

Message::Message(std::uint8_t type, std::vector<std::uint8_t> payload)
    : msgType(type), msgPayload(std::move(payload)) {}

Message::~Message() = default;

Message::Status Message::handle(SoapObjectWrapper&) { return Ok; }

std::unique_ptr<Message> Message::createmessage(std::uint8_t type,
                                                const std::vector<std::uint8_t>& payload) {
  return createmessage(type, std::vector<std::uint8_t>(payload));
}

std::unique_ptr<Message> Message::createmessage(std::uint8_t type,
                                                std::vector<std::uint8_t>&& payload) {
  const bool decode = !payload.empty();
  switch (type) {
    case KEEP_ALIVE_REQ:
      return std::make_unique<KeepAliveReqMessage>(std::move(payload));
    case KEEP_ALIVE_RESP:
      return std::make_unique<KeepAliveRespMessage>(std::move(payload));
    case SOAP_REQUEST:
      return std::make_unique<SoapRequestMessage>(std::move(payload));
    case SOAP_RESPONSE:
      return std::make_unique<SoapResponseMessage>(std::move(payload));
    case FAILURE: {
      auto message = std::make_unique<FailureMessage>(std::move(payload));
      if (decode) message->procpayload();
      return message;
    }
    case BYE: {
      auto message = std::make_unique<ByeMessage>(std::move(payload));
      if (decode) message->procpayload();
      return message;
    }
    case CONNECT:
      return std::make_unique<ConnectMessage>(std::move(payload));
    case OKAY:
      return std::make_unique<OkayMessage>(std::move(payload));
    case AMPERROR:
      return std::make_unique<ZadErrorMessage>(std::move(payload));
    case GZIP_MESSAGE:
      return std::make_unique<GzipMessage>(std::move(payload));
    case IP_ADDRESS_REDIRECT: {
      auto message = std::make_unique<IPAddressRedirectMessage>(std::move(payload));
      message->procpayload();
      return message;
    }
    case HOST_NAME_REDIRECT: {
      auto message = std::make_unique<HostNameRedirectMessage>(std::move(payload));
      message->procpayload();
      return message;
    }
    default:
      return std::make_unique<Message>(type, std::move(payload));
  }
}

FailureMessage::~FailureMessage() = default;

std::unique_ptr<FailureMessage> FailureMessage::build(const std::string& token, std::int32_t reason,
                                                      const std::string& errorstring) {
  // A fixed token field keeps the reason at offset 26 whatever the token.
  std::vector<std::uint8_t> payload(kFailureTokenField, 0);
  std::copy_n(token.begin(), std::min(token.size(), kFailureTokenField - 1), payload.begin());
  zad_message::appendUint32(payload, static_cast<std::uint32_t>(reason));
  payload.insert(payload.end(), errorstring.begin(), errorstring.end());
  payload.push_back(0);
  auto message = std::make_unique<FailureMessage>(std::move(payload));
  message->reason = reason;
  message->errorstring = errorstring;
  return message;
}

void FailureMessage::procpayload() {
  if (msgPayload.size() < kFailureTokenField + 4) return;
  reason = static_cast<std::int32_t>(zad_message::readUint32(&msgPayload[kFailureTokenField]));
  errorstring = payloadText(msgPayload, kFailureTokenField + 4);
}

std::unique_ptr<ByeMessage> ByeMessage::build(std::int32_t delay) {
  std::vector<std::uint8_t> payload;
  zad_message::appendUint32(payload, static_cast<std::uint32_t>(delay));
  auto message = std::make_unique<ByeMessage>(std::move(payload));
  message->delay = delay;
  return message;
}

void ByeMessage::procpayload() {
  if (msgPayload.size() < 4) return;
  delay = static_cast<std::int32_t>(zad_message::readUint32(msgPayload.data()));
}

std::uint32_t ZadErrorMessage::code() const {
  return msgPayload.size() < 4 ? 0 : zad_message::readUint32(msgPayload.data());
}

std::string ZadErrorMessage::text() const { return payloadText(msgPayload, 4); }

GzipMessage::~GzipMessage() = default;

void GzipMessage::compressMsg(std::vector<std::uint8_t>& frame) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error(zad_message::kCompressError);
  const uLong size = static_cast<uLong>(frame.size());
  const uLong bound =
      std::max<uLong>(deflateBound(&stream, size), size + size / 4096 + size / 16384 + 11);
  std::vector<std::uint8_t> packed(4 + bound);
  stream.next_in = frame.data();
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = packed.data() + 4;
  stream.avail_out = static_cast<uInt>(bound);
  const int result = deflate(&stream, Z_FINISH);
  const uLong written = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error(zad_message::kCompressError);
  packed.resize(4 + written);
  packed[0] = static_cast<std::uint8_t>(size >> 24);
  packed[1] = static_cast<std::uint8_t>(size >> 16);
  packed[2] = static_cast<std::uint8_t>(size >> 8);
  packed[3] = static_cast<std::uint8_t>(size);
  msgPayload = std::move(packed);
  inner_.clear();
  frame.clear();
}

std::vector<std::uint8_t> GzipMessage::uncompressMsg() {
  if (!inner_.empty()) return inner_;
  if (msgPayload.size() < 4) throw std::runtime_error(zad_message::kUncompressError);
  const std::uint32_t declared = zad_message::readUint32(msgPayload.data());
  if (declared < 5 || declared > kMaxFrameLength)
    throw std::runtime_error(zad_message::kUncompressError);
  std::vector<std::uint8_t> inner(declared);
  z_stream stream{};
  if (inflateInit2(&stream, 15) != Z_OK) throw std::runtime_error(zad_message::kUncompressError);
  stream.next_in = msgPayload.data() + 4;
  stream.avail_in = static_cast<uInt>(msgPayload.size() - 4);
  stream.next_out = inner.data();
  stream.avail_out = declared;
  const int result = inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  // A stream that ends early would leave zero bytes the sender never wrote.
  if (result != Z_STREAM_END || produced != declared)
    throw std::runtime_error(zad_message::kUncompressError);
  inner_ = std::move(inner);
  return inner_;
}

std::uint8_t GzipMessage::getcontainedmessagetype() {
  if (inner_.empty()) uncompressMsg();
  return inner_[4];
}

NetworkStatus RedirectMessage::handle(ZadConnectionManager& manager, std::string& agentid,
                                      evp_pkey_st* privateKey, x509_st* certificate) {
  I18NMessage::LogMessage(msg::kZadRedirected, "VADI", 1, I18NMessage::Parameter(address),
                          I18NMessage::Parameter(static_cast<int>(port)));
  manager.drop_and_cleanup_ssl_connection(agentid);
  return manager.connect(agentid, privateKey, certificate, 0, address, port,
                         zad_message::kMaxRedirectVersion);
}

void IPAddressRedirectMessage::procpayload() {
  if (msgPayload.size() < 6) throw std::runtime_error(zad_message::kMalformedIp);
  address = std::to_string(msgPayload[0]) + "." + std::to_string(msgPayload[1]) + "." +
            std::to_string(msgPayload[2]) + "." + std::to_string(msgPayload[3]);
  port = static_cast<std::uint16_t>(msgPayload[4] << 8 | msgPayload[5]);
}

NetworkStatus HostNameRedirectMessage::handle(ZadConnectionManager& manager, std::string& agentid,
                                              evp_pkey_st* privateKey, x509_st* certificate) {
  I18NMessage::LogMessage(msg::kZadRedirected, "VADI", 1, I18NMessage::Parameter(address),
                          I18NMessage::Parameter(static_cast<int>(port)));
  manager.drop_and_cleanup_ssl_connection(agentid);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const bool resolves = getaddrinfo(address.c_str(), nullptr, &hints, &found) == 0;
  if (found != nullptr) freeaddrinfo(found);
  if (resolves) {
    return manager.connect(agentid, privateKey, certificate, 0, address, port,
                           zad_message::kMaxRedirectVersion);
  }
  const ServerEntry current = manager.currentServer();
  return manager.connect(agentid, privateKey, certificate, 0, current.host, current.port,
                         zad_message::kFallbackVersion);
}

void HostNameRedirectMessage::procpayload() {
  if (msgPayload.size() < 4) throw std::runtime_error(zad_message::kMalformedHost);
  const auto zero = std::find(msgPayload.begin(), msgPayload.end(), 0);
  if (zero == msgPayload.begin() || msgPayload.end() - zero < 3)
    throw std::runtime_error(zad_message::kMalformedHost);
  address.assign(msgPayload.begin(), zero);
  port = static_cast<std::uint16_t>(zero[1] << 8 | zero[2]);
}

std::vector<std::uint8_t> frameBytes(std::uint8_t type, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> frame;
  frame.reserve(5 + payload.size());
  zad_message::appendUint32(frame, static_cast<std::uint32_t>(payload.size() + 1));
  frame.push_back(type);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::string payloadText(const std::vector<std::uint8_t>& payload, std::size_t offset) {
  if (offset >= payload.size()) return {};
  const auto start = payload.begin() + static_cast<std::ptrdiff_t>(offset);
  return std::string(start, std::find(start, payload.end(), 0));
}

FrameLengthError::FrameLengthError(std::uint32_t length)
    : std::runtime_error("Refused ZAD frame length " + std::to_string(length)), length_(length) {}

std::unique_ptr<Message> readFrame(FrameSource& source) {
  if (source.stopping()) return nullptr;
  std::uint8_t lengthBytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // A read cut short by a stop leaves the length unread.
  if (source.receive(lengthBytes, 4, false) == WouldHaveBlocked || source.stopping())
    return nullptr;
  const std::uint32_t length = zad_message::readUint32(lengthBytes);
  if (length == 0xFFFFFFFFu) return nullptr;
  if (length == 0 || length > kMaxFrameLength) throw FrameLengthError(length);
  std::uint8_t type = 0;
  while (source.receive(&type, 1, true) == WouldHaveBlocked) {
  }
  if (source.stopping()) return nullptr;
  // The buffer grows with the bytes that arrive, so a length that lies
  // costs no more memory than the bytes sent.
  std::vector<std::uint8_t> payload;
  for (std::uint32_t have = 0; have < length - 1;) {
    const std::uint32_t chunk = std::min(length - 1 - have, zad_message::kReadChunk);
    payload.resize(have + chunk);
    while (source.receive(payload.data() + have, static_cast<int>(chunk), true) ==
           WouldHaveBlocked) {
    }
    if (source.stopping()) return nullptr;
    have += chunk;
  }
  // The stored zero byte: every string of the payload ends.
  payload.push_back(0);
  return Message::createmessage(type, std::move(payload));
}

}  // namespace ZAD
