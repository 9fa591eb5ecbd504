#include "messaging/tls_protocol.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "messaging/passthrough_protocol.h"
#include "messaging/tvo_error.h"
#include "messaging/zmq_message.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace tavro {

namespace {

constexpr int kReasonUnexpectedRecord = 245;
constexpr int kReasonBlockCipherPad = 129;
constexpr int kReasonUnknownAlert = 246;
// Room for what a receive decrypts beyond its own bytes (the rest of a
// record an earlier receive began), before the block has to grow.
constexpr std::size_t kPlainSlack = 16 * 1024 + 256;

// The plaintext of one receive, in a block from std::malloc that a
// ZMQMessage can take over.
struct PlainBlock {
  explicit PlainBlock(std::size_t expected) : capacity(expected + kPlainSlack) {
    data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr) throw std::bad_alloc();
  }
  PlainBlock(const PlainBlock&) = delete;
  PlainBlock& operator=(const PlainBlock&) = delete;
  ~PlainBlock() { std::free(data); }

  char* Free() {
    if (size == capacity) {
      const std::size_t larger = capacity * 2;
      char* grown = static_cast<char*>(std::realloc(data, larger));
      if (grown == nullptr) throw std::bad_alloc();
      data = grown;
      capacity = larger;
    }
    return data + size;
  }
  int FreeSize() const {
    return static_cast<int>(
        std::min<std::size_t>(capacity - size, std::numeric_limits<int>::max()));
  }
  void Filled(int count) { size += static_cast<std::size_t>(count); }
  // A block mostly filled is taken over; a small plaintext in a block
  // mostly empty is copied, so that no message holds much unused memory.
  std::shared_ptr<MessageInterface> Message() {
    if (size < capacity / 2) return std::make_shared<ZMQMessage>(data, size);
    return std::make_shared<ZMQMessage>(ZMQMessage::Adopt(std::exchange(data, nullptr), size));
  }

  char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

}  // namespace

TLSProtocol::TLSProtocol(OpenSSLContext& context, patterns::XLogWriterInterface& xlog,
                         patterns::TraceWriterInterface& trace)
    : context_(context), xlog_(xlog), trace_(trace) {
  ERR_clear_error();
  session_.reset(SSL_new(context.handle()));
  if (!session_) ThrowTvoText("Failed to create open SSL session state.; " + GetErrorString());
  std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new(BIO_s_mem()), &BIO_free);
  if (!input) ThrowTvoText("Failed to create open SSL read BIO; " + GetErrorString());
  std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), &BIO_free);
  if (!output) ThrowTvoText("Failed to create open SSL write BIO; " + GetErrorString());
  networkInput_ = input.get();
  networkOutput_ = output.get();
  // The session owns the buffers from here on.
  SSL_set_bio(session_.get(), input.release(), output.release());
  if (context.type() == OpenSSLContext::CLIENT) {
    SSL_set_connect_state(session_.get());
    SSL_do_handshake(session_.get());
    ERR_clear_error();
  } else {
    SSL_set_accept_state(session_.get());
  }
}

TLSProtocol::~TLSProtocol() = default;

void TLSProtocol::Free::operator()(ssl_st* session) const noexcept { SSL_free(session); }

void TLSProtocol::WriteMessage(MessageInterface& message) {
  auto copy = CopyMessage(message);
  std::lock_guard<std::mutex> guard(lock_);
  outgoingBytes_ += static_cast<std::size_t>(copy->Size());
  outgoing_.push_back(std::move(copy));
}

void TLSProtocol::TakeMessage(std::shared_ptr<MessageInterface> message) {
  std::lock_guard<std::mutex> guard(lock_);
  outgoingBytes_ += static_cast<std::size_t>(message->Size());
  outgoing_.push_back(std::move(message));
}

std::shared_ptr<MessageInterface> TLSProtocol::ReadMessage() {
  std::lock_guard<std::mutex> guard(lock_);
  return PopFront(incoming_);
}

std::shared_ptr<MessageInterface> TLSProtocol::GetDataToSend() {
  std::lock_guard<std::mutex> guard(lock_);
  if (BIO_ctrl_pending(networkOutput_) == 0 && !outgoing_.empty()) {
    const MessageInterface& front = *outgoing_.front();
    if (front.Size() == 0) {
      // TLS cannot carry an empty write; there is nothing to deliver.
      outgoing_.pop_front();
    } else {
      ERR_clear_error();
      const int written = SSL_write(session_.get(), front.Data(), static_cast<int>(front.Size()));
      switch (SSL_get_error(session_.get(), written)) {
        case SSL_ERROR_NONE:
          outgoingBytes_ -= static_cast<std::size_t>(front.Size());
          outgoing_.pop_front();
          break;
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
          break;
        case SSL_ERROR_SSL:
          ThrowTvoText("SSL_write failed; " + GetErrorString());
        case SSL_ERROR_SYSCALL:
          ThrowTvoText("SSL_write failed due to a system error; " + GetErrorString());
        default:
          ThrowTvoText("SSL_write returned an unexpected result; " + GetErrorString());
      }
    }
  }
  const std::size_t pending = BIO_ctrl_pending(networkOutput_);
  if (pending == 0) return {};
  auto chunk = std::make_shared<ZMQMessage>(pending);
  BIO_read(networkOutput_, chunk->Data(), static_cast<int>(pending));
  if (BIO_reset(networkOutput_) != 1) throw std::runtime_error("Failed to reset memory BIO.");
  return chunk;
}

bool TLSProtocol::ReceiveData(MessageInterface& data) {
  std::lock_guard<std::mutex> guard(lock_);
  struct FirstReceiveEnds {
    bool& flag;
    ~FirstReceiveEnds() { flag = false; }
  } ends{firstReceive_};

  ERR_clear_error();
  if (data.Size() != 0) BIO_write(networkInput_, data.Data(), static_cast<int>(data.Size()));
  // Decrypted straight into the block the message keeps: a large message is
  // not copied again, and its block is not grown piece by piece.
  PlainBlock plain(static_cast<std::size_t>(data.Size()));
  int read = 0;
  for (;;) {
    char* room = plain.Free();
    if ((read = SSL_read(session_.get(), room, plain.FreeSize())) <= 0) break;
    plain.Filled(read);
  }
  if (plain.size != 0) {
    incoming_.push_back(plain.Message());
    return true;
  }
  switch (SSL_get_error(session_.get(), read)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return true;
    case SSL_ERROR_SSL:
      Diagnose(data);
      return false;
    case SSL_ERROR_SYSCALL:
      Report(MakeTvoText("SSL_read failed due to a system error."));
      return false;
    default:
      Report(MakeTvoText("SSL_read returned an unexpected result; " + GetErrorString()));
      return false;
  }
}

void TLSProtocol::Diagnose(const MessageInterface& data) {
  const unsigned long code = ERR_peek_error();
  const std::string text = GetErrorString();
  const auto* bytes = static_cast<const unsigned char*>(data.Data());
  const std::uint64_t size = bytes == nullptr ? 0 : data.Size();
  if (size > 5 && bytes[0] == 22 && bytes[5] == 1) {
    trace_.Trace(3, "Received an unexpected SSL handshake ClientHello message.");
  } else if (firstReceive_ && context_.type() == OpenSSLContext::SERVER) {
    Report(MakeTvoError(msg::kUnexpectedMessageForm, kSeverityWarning));
    trace_.Trace(3, "Client failed to properly initiate TLS session");
  } else if (code != 0 && ERR_GET_REASON(code) == kReasonUnexpectedRecord) {
    trace_.Trace(3, "Received an unexpected SSL application record.");
  } else if (code != 0 && ERR_GET_REASON(code) == kReasonBlockCipherPad && size > 0 &&
             bytes[0] == 21) {
    trace_.Trace(3, "Received an unexpected unencrypted SSL alert record.");
  } else if (code != 0 && ERR_GET_REASON(code) == kReasonUnknownAlert) {
    trace_.Trace(3, "Received an unexpected encrypted SSL alert record.");
  } else {
    Report(MakeTvoError(msg::kTlsDataUnreadable, kSeverityInformation, {text}));
  }
}

bool TLSProtocol::Established() {
  std::lock_guard<std::mutex> guard(lock_);
  return SSL_is_init_finished(session_.get()) == 1;
}

std::size_t TLSProtocol::PendingBytes() {
  std::lock_guard<std::mutex> guard(lock_);
  return outgoingBytes_ + BIO_ctrl_pending(networkOutput_);
}

void TLSProtocol::ReportFaultsTo(FaultSink sink) {
  std::lock_guard<std::mutex> guard(lock_);
  faultSink_ = std::move(sink);
}

void TLSProtocol::Report(const VI18NError& error) {
  if (faultSink_) {
    faultSink_(error);
  } else {
    xlog_.Write(*error.GetMessage());
  }
}

std::string TLSProtocol::GetErrorString() {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  ERR_print_errors(bio);
  char* start = nullptr;
  const long length = BIO_get_mem_data(bio, &start);
  std::string raw(start == nullptr ? "" : start, length > 0 ? static_cast<std::size_t>(length) : 0);
  BIO_free(bio);
  while (!raw.empty() && (raw.back() == '\n')) raw.pop_back();
  std::string text;
  for (char c : raw) {
    if (c == '\n') {
      text += " - ";
    } else if (c != '\r') {
      text += c;
    }
  }
  return text;
}

}  // namespace tavro
