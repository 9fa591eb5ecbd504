#include "messaging/tls_protocol.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "messaging/block_message.h"
#include "messaging/message_frame.h"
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

// A block mostly filled is kept, its room in front included; a small
// plaintext in a block mostly empty is copied, so that no message holds
// much unused memory.
std::shared_ptr<MessageInterface> Kept(std::shared_ptr<BlockMessage> plain, std::size_t capacity) {
  if (plain->Size() < capacity / 2)
    return std::make_shared<ZMQMessage>(plain->Data(), static_cast<std::size_t>(plain->Size()));
  return plain;
}

// Room for the records' own bytes (header, nonce, tag, padding) when a
// message of n bytes is written: at most 128 for each record of 16 KiB.
std::size_t WithRecordOverhead(std::size_t n) { return n + (n / 16384 + 1) * 128; }

}  // namespace

// The session's network side, in place of OpenSSL's memory buffers, which
// copy every record in and again out and zero their memory as they fill:
// records are read straight from the bytes being received, and written
// straight into the block that leaves as the next chunk.
class TLSProtocol::Wire {
 public:
  // Bytes of the receive in progress, read in place until Keep.
  void Receive(const void* data, std::size_t size) {
    input_ = static_cast<const char*>(data);
    inputSize_ = size;
  }
  // Whatever the session left unread waits, copied, for the next receive.
  void Keep() {
    if (inputSize_ != 0) carried_.append(input_, inputSize_);
    input_ = nullptr;
    inputSize_ = 0;
  }
  std::size_t Readable() const { return carried_.size() - carriedRead_ + inputSize_; }

  // The next write should find room for this many bytes in one block.
  void Expect(std::size_t size) { expected_ = size; }
  std::size_t Written() const { return output_ ? static_cast<std::size_t>(output_->Size()) : 0; }
  // The ciphertext written so far, as one message.
  std::shared_ptr<MessageInterface> Take() {
    std::unique_ptr<BlockMessage> output = std::move(output_);
    const auto size = static_cast<std::size_t>(output->Size());
    // A block mostly empty is not kept by a message for long.
    if (size < output->FreeSize()) return std::make_shared<ZMQMessage>(output->Data(), size);
    return std::make_shared<ZMQMessage>(output->Release(output->Bytes()));
  }

  static BIO* NewBio(Wire& wire) {
    static BIO_METHOD* const method = [] {
      BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tavro wire");
      if (made != nullptr) {
        BIO_meth_set_write(made, &Wire::Write);
        BIO_meth_set_read(made, &Wire::Read);
        BIO_meth_set_ctrl(made, &Wire::Control);
      }
      return made;
    }();
    BIO* bio = method == nullptr ? nullptr : BIO_new(method);
    if (bio != nullptr) {
      BIO_set_data(bio, &wire);
      BIO_set_init(bio, 1);
    }
    return bio;
  }

 private:
  static int Read(BIO* bio, char* out, int size) {
    auto& wire = *static_cast<Wire*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const char* from = wire.input_;
    std::size_t available = wire.inputSize_;
    if (wire.carriedRead_ < wire.carried_.size()) {
      from = wire.carried_.data() + wire.carriedRead_;
      available = wire.carried_.size() - wire.carriedRead_;
    }
    if (available == 0 || size <= 0) {
      BIO_set_retry_read(bio);
      return -1;
    }
    const std::size_t n = std::min(available, static_cast<std::size_t>(size));
    std::memcpy(out, from, n);
    if (from == wire.input_) {
      wire.input_ += n;
      wire.inputSize_ -= n;
    } else if ((wire.carriedRead_ += n) == wire.carried_.size()) {
      wire.carried_.clear();
      wire.carriedRead_ = 0;
    }
    return static_cast<int>(n);
  }

  static int Write(BIO* bio, const char* data, int size) {
    auto& wire = *static_cast<Wire*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0) return 0;
    try {
      if (!wire.output_) {
        // Sized for the message being written when it is known, so a small
        // message leaves in its own block rather than a copy of it.
        const std::size_t expected = wire.expected_ != 0 ? wire.expected_ : kMinimumOutput;
        wire.output_ =
            std::make_unique<BlockMessage>(0, std::max(expected, static_cast<std::size_t>(size)));
        wire.expected_ = 0;
      }
      for (std::size_t done = 0; done < static_cast<std::size_t>(size);) {
        char* free = wire.output_->Free();
        const std::size_t n = std::min(wire.output_->FreeSize(), size - done);
        std::memcpy(free, data + done, n);
        wire.output_->Filled(n);
        done += n;
      }
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return size;
  }

  static long Control(BIO* bio, int command, long, void*) {
    auto& wire = *static_cast<Wire*>(BIO_get_data(bio));
    switch (command) {
      case BIO_CTRL_PENDING:
        return static_cast<long>(wire.Readable());
      case BIO_CTRL_WPENDING:
        return static_cast<long>(wire.Written());
      case BIO_CTRL_FLUSH:
        return 1;
      default:
        return 0;
    }
  }

  static constexpr std::size_t kMinimumOutput = 4096;

  const char* input_ = nullptr;
  std::size_t inputSize_ = 0;
  std::string carried_;
  std::size_t carriedRead_ = 0;
  std::unique_ptr<BlockMessage> output_;
  std::size_t expected_ = 0;
};

TLSProtocol::TLSProtocol(OpenSSLContext& context, patterns::XLogWriterInterface& xlog,
                         patterns::TraceWriterInterface& trace)
    : context_(context), xlog_(xlog), trace_(trace), wire_(std::make_unique<Wire>()) {
  ERR_clear_error();
  session_.reset(SSL_new(context.handle()));
  if (!session_) ThrowTvoText("Failed to create open SSL session state.; " + GetErrorString());
  BIO* wire = Wire::NewBio(*wire_);
  if (wire == nullptr) ThrowTvoText("Failed to create open SSL read BIO; " + GetErrorString());
  // The session owns the one BIO it reads and writes through.
  SSL_set_bio(session_.get(), wire, wire);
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
  if (wire_->Written() == 0 && !outgoing_.empty()) {
    const MessageInterface& front = *outgoing_.front();
    if (front.Size() == 0) {
      // TLS cannot carry an empty write; there is nothing to deliver.
      outgoing_.pop_front();
    } else {
      ERR_clear_error();
      wire_->Expect(WithRecordOverhead(static_cast<std::size_t>(front.Size())));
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
  if (wire_->Written() == 0) return {};
  return wire_->Take();
}

bool TLSProtocol::ReceiveData(MessageInterface& data) {
  std::lock_guard<std::mutex> guard(lock_);
  struct FirstReceiveEnds {
    bool& flag;
    ~FirstReceiveEnds() { flag = false; }
  } ends{firstReceive_};

  ERR_clear_error();
  wire_->Receive(data.Data(), static_cast<std::size_t>(data.Size()));
  struct KeepsUnread {
    Wire& wire;
    ~KeepsUnread() { wire.Keep(); }
  } keepsUnread{*wire_};
  // Decrypted straight into the block the message keeps: a large message is
  // not copied again, and its block is not grown piece by piece. The room in
  // front lets the broker put its envelope there.
  // Plaintext is never longer than the ciphertext the wire holds; only the
  // rest of a record whose start the session took in an earlier receive
  // can exceed it, and then the block grows.
  const std::size_t capacity = std::max<std::size_t>(wire_->Readable(), 1);
  auto plain = std::make_shared<BlockMessage>(kEnvelopeRoom, capacity);
  int read = 0;
  for (;;) {
    char* free = plain->Free();
    const int room =
        static_cast<int>(std::min<std::size_t>(plain->FreeSize(), std::numeric_limits<int>::max()));
    if ((read = SSL_read(session_.get(), free, room)) <= 0) break;
    plain->Filled(static_cast<std::size_t>(read));
  }
  if (plain->Size() != 0) {
    incoming_.push_back(Kept(std::move(plain), capacity));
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
  return outgoingBytes_ + wire_->Written();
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
