#pragma once
// Messages of the console tunnel and their frames.
//
// Frame (all integers big-endian):
//   offset 0  4 bytes       length: 1 (the type byte) + payload size
//   offset 4  1 byte        type
//   offset 5  length - 1    payload
// A length of FF FF FF FF is never sent and means "no message". A received
// payload is stored with one zero byte after it, so its last string is always
// terminated.
//
// Payloads: FAILURE = 26-byte token field (token cut to 25, zero padded),
// signed reason at 26, text string from 30; BYE = 32-bit delay at 0; OKAY =
// text; AMPERROR = 32-bit code at 0, text string from 4; GZIP_MESSAGE =
// 32-bit inner frame size at 0, then a zlib stream of the inner frame;
// IP_ADDRESS_REDIRECT = 4 address bytes, 16-bit port at 4; HOST_NAME
// REDIRECT = host name string, 16-bit port after its zero byte.
//
// Message objects hold no locks and are used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/zad_network_status.h"

struct evp_pkey_st;
struct x509_st;

namespace ZAD {

class SoapObjectWrapper;
class ZadConnectionManager;

enum MessageType : std::uint8_t {
  NO_OP = 0,
  KEEP_ALIVE_REQ = 1,
  KEEP_ALIVE_RESP = 2,
  SOAP_REQUEST = 3,
  SOAP_RESPONSE = 4,
  FAILURE = 5,
  BYE = 6,
  CONNECT = 7,
  REGISTER = 8,
  OKAY = 9,
  AMPERROR = 10,
  GZIP_MESSAGE = 11,
  IP_ADDRESS_REDIRECT = 12,
  HOST_NAME_REDIRECT = 13,
  INCOMPLETE_MSG = 255,
};

// The name of a type ("HOST_NAME REDIRECT" for 13), "UNKNOWN" for others.
const char* messageTypeName(std::uint8_t type);

// The largest frame length and inner-frame size accepted from the proxy;
// anything larger is refused before any allocation.
inline constexpr std::uint32_t kMaxFrameLength = 64u << 20;
// The FAILURE token field.
inline constexpr std::size_t kFailureTokenField = 26;

class Message {
 public:
  enum Status : std::int32_t { Ok = 0, Failed = -1 };

  Message(std::uint8_t type, std::vector<std::uint8_t> payload);
  virtual ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // What a received message does on the tunnel; nothing here.
  virtual Status handle(SoapObjectWrapper& wrapper);

  // Queues a FAILURE on the send queue of the wrapper's client.
  static void sendampfailure(SoapObjectWrapper& wrapper, const std::string& token,
                             std::int32_t reason, const std::string& errorstring);

  // The factory: the class of the type with a copy of the payload. FAILURE
  // and BYE are decoded when their payload is not empty, redirects always
  // (std::runtime_error for a malformed one).
  static std::unique_ptr<Message> createmessage(std::uint8_t type,
                                                const std::vector<std::uint8_t>& payload);
  // The same, taking the payload over.
  static std::unique_ptr<Message> createmessage(std::uint8_t type,
                                                std::vector<std::uint8_t>&& payload);

  std::uint8_t msgType;
  std::vector<std::uint8_t> msgPayload;
};

class KeepAliveReqMessage : public Message {
 public:
  explicit KeepAliveReqMessage(std::vector<std::uint8_t> payload)
      : Message(KEEP_ALIVE_REQ, std::move(payload)) {}
  // Queues a KEEP_ALIVE_RESP echoing the payload as received.
  Status handle(SoapObjectWrapper& wrapper) override;
};

class KeepAliveRespMessage : public Message {
 public:
  explicit KeepAliveRespMessage(std::vector<std::uint8_t> payload)
      : Message(KEEP_ALIVE_RESP, std::move(payload)) {}
};

class SoapRequestMessage : public Message {
 public:
  explicit SoapRequestMessage(std::vector<std::uint8_t> payload)
      : Message(SOAP_REQUEST, std::move(payload)) {}
  // Checks the five strings (a FAILURE and Failed when one is missing) and
  // serves the request on the wrapper. Throws std::runtime_error when the
  // wrapper is busy with another call.
  Status handle(SoapObjectWrapper& wrapper) override;
};

class SoapResponseMessage : public Message {
 public:
  explicit SoapResponseMessage(std::vector<std::uint8_t> payload)
      : Message(SOAP_RESPONSE, std::move(payload)) {}
  // Stores the response of the wrapper's waiting call: Ok. Failed for a
  // malformed response (with a FAILURE), another call's token, the token of
  // a call that gave up, or no call waiting.
  Status handle(SoapObjectWrapper& wrapper) override;
};

class FailureMessage : public Message {
 public:
  explicit FailureMessage(std::vector<std::uint8_t> payload)
      : Message(FAILURE, std::move(payload)) {}
  ~FailureMessage() override;

  // A FAILURE as the agent sends it.
  static std::unique_ptr<FailureMessage> build(const std::string& token, std::int32_t reason,
                                               const std::string& errorstring);

  // Reason and text from the payload; a payload shorter than 30 bytes keeps
  // both as they are.
  void procpayload();
  std::string geterrorstring() const { return errorstring; }

  std::int32_t reason = 0;
  std::string errorstring;
};

class ByeMessage : public Message {
 public:
  explicit ByeMessage(std::vector<std::uint8_t> payload) : Message(BYE, std::move(payload)) {}
  // A BYE asking for a reconnect after `delay` seconds.
  static std::unique_ptr<ByeMessage> build(std::int32_t delay);
  // The delay from the payload; fewer than 4 bytes keep it.
  void procpayload();

  std::int32_t delay = 0;
};

class ConnectMessage : public Message {
 public:
  explicit ConnectMessage(std::vector<std::uint8_t> payload)
      : Message(CONNECT, std::move(payload)) {}
};

class OkayMessage : public Message {
 public:
  explicit OkayMessage(std::vector<std::uint8_t> payload) : Message(OKAY, std::move(payload)) {}
};

class ZadErrorMessage : public Message {
 public:
  explicit ZadErrorMessage(std::vector<std::uint8_t> payload)
      : Message(AMPERROR, std::move(payload)) {}
  // The code at offset 0 (0 for a shorter payload) and the text after it.
  std::uint32_t code() const;
  std::string text() const;
};

class GzipMessage : public Message {
 public:
  explicit GzipMessage(std::vector<std::uint8_t> payload = {})
      : Message(GZIP_MESSAGE, std::move(payload)) {}
  ~GzipMessage() override;

  // Packs a complete inner frame (consumed) as the payload: its size, then
  // one zlib stream at level 6 with a 15-bit window. std::runtime_error when
  // the stream does not finish.
  void compressMsg(std::vector<std::uint8_t>& frame);
  // The inner frame, unpacked on the first call only. std::runtime_error
  // for a payload shorter than 4 bytes, a declared size below 5 or above
  // kMaxFrameLength, or a stream that does not end exactly at that size.
  std::vector<std::uint8_t> uncompressMsg();
  std::uint8_t getcontainedmessagetype();
  // Handles the inner message with the wrapper: its result.
  Status handle(SoapObjectWrapper& wrapper) override;

 private:
  std::vector<std::uint8_t> inner_;
};

class RedirectMessage : public Message {
 public:
  using Message::handle;
  // Drops the agent's connection and connects to the redirect target (delay
  // 0, maximum version 7); the connect's status.
  virtual NetworkStatus handle(ZadConnectionManager& manager, std::string& agentid,
                               evp_pkey_st* privateKey, x509_st* certificate);
  // Fills address and port; std::runtime_error when malformed.
  virtual void procpayload() = 0;

  std::string address;
  std::uint16_t port = 0;

 protected:
  RedirectMessage(std::uint8_t type, std::vector<std::uint8_t> payload)
      : Message(type, std::move(payload)) {}
};

class IPAddressRedirectMessage : public RedirectMessage {
 public:
  explicit IPAddressRedirectMessage(std::vector<std::uint8_t> payload)
      : RedirectMessage(IP_ADDRESS_REDIRECT, std::move(payload)) {}
  void procpayload() override;
};

class HostNameRedirectMessage : public RedirectMessage {
 public:
  explicit HostNameRedirectMessage(std::vector<std::uint8_t> payload)
      : RedirectMessage(HOST_NAME_REDIRECT, std::move(payload)) {}
  // A host name that does not resolve sends the agent back to its current
  // server with maximum version 5, where the proxy redirects by address.
  NetworkStatus handle(ZadConnectionManager& manager, std::string& agentid, evp_pkey_st* privateKey,
                       x509_st* certificate) override;
  void procpayload() override;
};

// The whole frame of a message: length, type, payload.
std::vector<std::uint8_t> frameBytes(std::uint8_t type, const std::vector<std::uint8_t>& payload);

// The payload up to its first zero byte (all of it when there is none).
std::string payloadText(const std::vector<std::uint8_t>& payload, std::size_t offset = 0);

// Where the frame reader takes its bytes: the connection manager's raw
// receive, or a buffer.
class FrameSource {
 public:
  virtual bool stopping() const = 0;
  // Exactly `length` bytes: 0 when read (or when stopping), 1 when a polling
  // read (waitAll clear) got nothing. Throws NetworkStatus Failed.
  virtual int receive(std::uint8_t* buffer, int length, bool waitAll) = 0;

 protected:
  ~FrameSource() = default;
};

// A frame length the reader refuses (0, or above kMaxFrameLength).
class FrameLengthError : public std::runtime_error {
 public:
  explicit FrameLengthError(std::uint32_t length);
  std::uint32_t length() const { return length_; }

 private:
  std::uint32_t length_;
};

// The next message, or none (stopping, nothing to read, length FF FF FF FF).
// Throws FrameLengthError, what the source throws and what the factory
// throws.
std::unique_ptr<Message> readFrame(FrameSource& source);

}  // namespace ZAD
