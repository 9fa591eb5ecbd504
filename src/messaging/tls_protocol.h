#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/message_protocol_interface.h"
#include "messaging/openssl_context.h"
#include "messaging/peer_session_interface.h"
#include "messaging/tavro_export.h"

struct ssl_st;

namespace patterns {
class XLogWriterInterface;
class TraceWriterInterface;
}  // namespace patterns

namespace tavro {

// A TLS session over buffers in memory: no socket is touched. Records are
// read where the received chunk holds them and written into the block that
// leaves as the next chunk. The client
// role starts its handshake at construction; the server role answers. Each
// chunk from GetDataToSend carries the records of at most one application
// message, and ReceiveData turns everything one chunk decrypts into one
// message.
class TAVRO_API TLSProtocol : public MessageProtocolInterface, public PeerSessionInterface {
 public:
  // The context must outlive the protocol.
  TLSProtocol(OpenSSLContext& context, patterns::XLogWriterInterface& xlog,
              patterns::TraceWriterInterface& trace);
  TLSProtocol(const TLSProtocol&) = delete;
  TLSProtocol& operator=(const TLSProtocol&) = delete;

  void WriteMessage(MessageInterface& message) override;
  void TakeMessage(std::shared_ptr<MessageInterface> message) override;
  std::shared_ptr<MessageInterface> ReadMessage() override;
  std::shared_ptr<MessageInterface> GetDataToSend() override;
  bool ReceiveData(MessageInterface& data) override;
  virtual ~TLSProtocol();

  bool Established() override;
  std::size_t PendingBytes() override;
  void ReportFaultsTo(FaultSink sink) override;

 private:
  static std::string GetErrorString();
  void Diagnose(const MessageInterface& data);
  void Report(const VI18NError& error);

  OpenSSLContext& context_;
  patterns::XLogWriterInterface& xlog_;
  patterns::TraceWriterInterface& trace_;
  std::mutex lock_;
  std::deque<std::shared_ptr<MessageInterface>> outgoing_;
  // The bytes in outgoing_.
  std::size_t outgoingBytes_ = 0;
  FaultSink faultSink_;
  std::deque<std::shared_ptr<MessageInterface>> incoming_;
  class Wire;
  // The session's input and output; outlives the session, which reads and
  // writes through it.
  std::unique_ptr<Wire> wire_;
  struct Free {
    void operator()(ssl_st* session) const noexcept;
  };
  std::unique_ptr<ssl_st, Free> session_;
  bool firstReceive_ = true;
};

}  // namespace tavro
