#include "legacy/direct_console.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/schema/management_service.h"
#include "messaging/tls_identity.h"
#include "platform/atomic_file.h"
#include "soapH.h"

namespace {

constexpr const char* kListenerFacility = "VADI";
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kServerPem = "server.pem";
constexpr int kBacklog = 100;

void Log(int number, int severity, I18NMessage::Parameter p1, I18NMessage::Parameter p2) {
  I18NMessage::LogMessage(number, kListenerFacility, severity, p1, p2);
}

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

// A known listener mode by its name in the configuration ("SSL_LOCAL_AUTH").
I18NMessage::Parameter ModeName(int mode) {
  return I18NMessage::Parameter(vorm::ListenerMode::to_str(mode));
}

// A connection the listener accepted, on its way to its serving thread: the
// socket and what the runtime learnt of the peer. `tls` holds a reference
// of its own to the listener's TLS context (null for plain HTTP).
struct AcceptedConnection {
  int socket = -1;
  decltype(soap::peer) peer{};
  std::size_t peerlen = 0;
  unsigned int ip = 0;
  int port = 0;
  std::string host;
  SSL_CTX* tls = nullptr;
  unsigned short sslFlags = 0;
};

AcceptedConnection TakeAccepted(struct soap* listener) {
  AcceptedConnection accepted;
  accepted.socket = listener->socket;
  listener->socket = SOAP_INVALID_SOCKET;
  accepted.peer = listener->peer;
  accepted.peerlen = listener->peerlen;
  accepted.ip = listener->ip;
  accepted.port = listener->port;
  accepted.host = listener->host;
  if (listener->ctx != nullptr && SSL_CTX_up_ref(listener->ctx) == 1) {
    accepted.tls = listener->ctx;
    accepted.sslFlags = listener->ssl_flags;
  }
  return accepted;
}

// How long, and how much, a closing connection still reads of what its
// client sends after the last answer: enough for a body the agent stopped
// reading early, little enough that a slow client cannot hold a slot.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kLingerBytes = 4u * 1024u * 1024u;
// The longest request header the listener reads before refusing it.
constexpr std::size_t kMaxHeaderBytes = 64u * 1024u;
constexpr const char* kHeaderTooLong = "a header longer than 64 KiB";
// The longest header line the runtime reads, without its line end: its
// buffer less room for the end. It fails a longer line as a server error.
constexpr std::size_t kMaxHeaderLine = SOAP_HDRLEN - 2;
static_assert(kMaxHeaderLine == 8190, "the refusal names it");
constexpr const char* kHeaderLineTooLong = "a header line longer than 8190 bytes";
// Blank lines a request may have before its request line: HTTP allows a
// few, and a client streaming them must not hold a serving thread.
constexpr int kMaxBlankLines = 16;
constexpr const char* kTooManyBlankLines = "more than 16 blank lines before its request line";
constexpr const char* kLoneCarriageReturn = "a carriage return not followed by a line feed";

// Where the listener stands in one request's bytes. The runtime is handed
// one request at a time, as HTTP/1.1 frames them: the header, then exactly
// Content-Length body bytes, then an end; what follows is the next request.
enum class Framing {
  kHeader,    // gathering or handing on the header
  kBody,      // handing on the body
  kDone,      // the request's bytes are all handed on
  kUntilEnd,  // chunked, its last chunk not yet read: handed on as read
  kRefused,   // the length cannot be known; answered 400, then closed
};

// Follows a chunked body through the bytes that arrive, to find where it
// ends: after its last chunk (size 0) and the empty line that closes its
// trailer. Lenient as the runtime's own reader is: anything before a size's
// first hex digit is skipped, and what follows its digits up to the line's
// end (an extension) is ignored.
class ChunkedBodyEnd {
 public:
  // How many of the bytes belong to the body: all of them, or those up to
  // its end when it ends among them.
  std::size_t Scan(const char* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && state_ != State::kEnded) {
      const char c = data[i];
      switch (state_) {
        case State::kBeforeSize:
          if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            state_ = State::kSize;
            continue;
          }
          break;
        case State::kSize:
          if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            // More digits than any body the listener hands on: it never ends.
            if (size_ > (kNeverEnds >> 4))
              size_ = kNeverEnds;
            else
              size_ = size_ * 16 + HexValue(c);
          } else {
            state_ = State::kSizeLine;
            continue;
          }
          break;
        case State::kSizeLine:
          if (c == '\n') state_ = size_ == 0 ? State::kTrailerLineStart : State::kData;
          break;
        case State::kData: {
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size_, size - i));
          size_ -= n;
          i += n;
          if (size_ == 0) state_ = State::kBeforeSize;
          continue;
        }
        case State::kTrailerLineStart:
          if (c == '\n')
            state_ = State::kEnded;
          else if (c != '\r')
            state_ = State::kTrailerLine;
          break;
        case State::kTrailerLine:
          if (c == '\n') state_ = State::kTrailerLineStart;
          break;
        case State::kEnded:
          break;
      }
      ++i;
    }
    return i;
  }
  bool Ended() const { return state_ == State::kEnded; }
  void Reset() { *this = ChunkedBodyEnd(); }

 private:
  enum class State {
    kBeforeSize,
    kSize,
    kSizeLine,
    kData,
    kTrailerLineStart,
    kTrailerLine,
    kEnded
  };
  static constexpr std::uint64_t kNeverEnds = UINT64_MAX;
  static std::uint64_t HexValue(char c) {
    return static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  State state_ = State::kBeforeSize;
  std::uint64_t size_ = 0;
};

// The hooks of one serving thread's connection. Waiting for and reading a
// request, and sending its answer, each get the connection's time-out as a
// deadline. The runtime itself would read past a request's end and take the
// bytes there for its body, or wait for them, so it receives only through
// the framing. The runtime sends nothing for a body that ends before its
// envelope (it takes the end for a peer that left) nor for one whose root
// is not an envelope (it takes it for a plain POST), and then either closes
// or waits for the next request; so such a request is noted as owed, the
// connection is held past its close, and the listener answers the fault
// itself. The rule leans on when the runtime calls its send hook: a request
// counts as answered once it does (StartSend), as it does for its own HEAD
// and OPTIONS answers too.
struct RequestBounds {
  legacy::ConsoleConnections::Connection* connection = nullptr;
  std::chrono::seconds timeout{0};
  // Per request.
  bool readPastBody = false;
  bool parsed = false;
  bool answered = false;
  bool clientKeepAlive = false;
  // The framing: bytes read from the socket and not handed on, the header
  // bytes among them still to hand on, and the body bytes not handed on
  // (in `pending` or still to come).
  Framing framing = Framing::kHeader;
  std::string pending;
  std::size_t headerLeft = 0;
  ULONG64 bodyLeft = 0;
  const char* refusal = nullptr;
  // A chunked body is framed once its end is read; its answer closes the
  // connection all the same.
  bool chunked = false;
  ChunkedBodyEnd chunkedEnd;
  // Per connection.
  int requestsBegun = 0;
  bool held = false;
  int faultKeepAlive = 0;  // requests the fault's header announces; 0: close
  int (*parse)(struct soap*) = nullptr;
  size_t (*recv)(struct soap*, char*, size_t) = nullptr;
  int (*initRecv)(struct soap*) = nullptr;
  int (*finalRecv)(struct soap*) = nullptr;
  int (*initSend)(struct soap*) = nullptr;
  int (*finalSend)(struct soap*) = nullptr;
  int (*close)(struct soap*) = nullptr;
  int (*response)(struct soap*, int, ULONG64) = nullptr;
  int (*poll)(struct soap*) = nullptr;
};
thread_local RequestBounds* activeBounds = nullptr;

void StartDeadline(RequestBounds& bounds) {
  bounds.connection->SetDeadline(legacy::ConsoleConnections::Clock::now() + bounds.timeout);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The runtime ends a line at a carriage return and drops the byte after
// it, so "Content\rX-Length" reads to it as "Content-Length". The line
// comes with its carriage return, without its line feed.
bool HoldsLoneCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.find('\r') != std::string_view::npos;
}

// Whether the runtime takes a header of this name for one of the framing
// headers, by its own comparison of names: any byte matches a '-', and a
// name ends at a '"' ("Content_Length", "Content-Length\"x").
bool RuntimeReadsAsFraming(std::string_view name) {
  const std::string key(name);
  return soap_tag_cmp(key.c_str(), "Content-Length") == 0 ||
         soap_tag_cmp(key.c_str(), "Transfer-Encoding") == 0;
}

// Reads the framing of a request from its header (the lines after the
// request line): the body's length, or why it cannot be known. Lengths
// that disagree, or a length beside a transfer coding, are refused: the
// client and any proxy between could each split the bytes differently.
// So is a header the runtime would read otherwise than the listener.
void FrameFromHeader(RequestBounds& bounds, std::string_view header) {
  bool sawLength = false;
  ULONG64 length = 0;
  std::string_view lastCoding;
  bool sawCoding = false;
  std::size_t start = header.find('\n');
  if (HoldsLoneCarriageReturn(header.substr(0, start))) {
    bounds.refusal = kLoneCarriageReturn;
    return;
  }
  while (start != std::string_view::npos && start + 1 < header.size()) {
    const std::size_t end = header.find('\n', start + 1);
    std::string_view line = header.substr(start + 1, end - start - 1);
    start = end;
    const bool loneReturn = HoldsLoneCarriageReturn(line);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line.size() > kMaxHeaderLine) {
      bounds.refusal = kHeaderLineTooLong;
      return;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      bounds.refusal = "a header line folded onto the next";
      return;
    }
    if (loneReturn) {
      bounds.refusal = kLoneCarriageReturn;
      return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    const bool isLength = SameName(Trim(name), "Content-Length");
    const bool isCoding = SameName(Trim(name), "Transfer-Encoding");
    if (!isLength && !isCoding && RuntimeReadsAsFraming(name)) {
      bounds.refusal = "a header name that is read as Content-Length or Transfer-Encoding";
      return;
    }
    if ((isLength || isCoding) && Trim(name).size() != name.size()) {
      bounds.refusal = "white space before the colon of a length header";
      return;
    }
    std::string_view rest = value;
    while (isLength || isCoding) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = Trim(rest.substr(0, comma));
      if (isCoding) {
        if (!item.empty()) lastCoding = item;
        sawCoding = true;
      } else {
        ULONG64 number = 0;
        if (item.empty() || item.size() > 18 ||
            !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          bounds.refusal = "a Content-Length that is not a number of at most 18 digits";
          return;
        }
        for (const char c : item) number = number * 10 + static_cast<ULONG64>(c - '0');
        if (sawLength && number != length) {
          bounds.refusal = "Content-Length headers that disagree";
          return;
        }
        sawLength = true;
        length = number;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (sawLength && sawCoding) {
    bounds.refusal = "both a Content-Length and a Transfer-Encoding";
    return;
  }
  if (sawCoding && !SameName(lastCoding, "chunked")) {
    bounds.refusal = "a Transfer-Encoding that does not end in chunked";
    return;
  }
  // Without either, a request has no body.
  bounds.bodyLeft = sawLength ? length : 0;
  bounds.framing = sawCoding ? Framing::kUntilEnd : Framing::kBody;
  bounds.chunked = sawCoding;
  bounds.chunkedEnd.Reset();
}

// Takes the chunked body's bytes that `pending` holds past its header into
// the search for the body's end; once found, the request is framed as one
// with a length.
void FrameChunkedBody(RequestBounds& bounds) {
  const std::size_t body = bounds.pending.size() - bounds.headerLeft;
  const std::size_t taken = bounds.chunkedEnd.Scan(bounds.pending.data() + bounds.headerLeft, body);
  if (!bounds.chunkedEnd.Ended()) return;
  bounds.framing = Framing::kBody;
  bounds.bodyLeft = taken;
}

// Checks a header, whole or cut short by the client's end, and frames its
// request: every header handed on to the runtime passes here.
bool CheckHeader(RequestBounds& bounds, std::size_t size) {
  if (size > kMaxHeaderBytes)
    bounds.refusal = kHeaderTooLong;
  else
    FrameFromHeader(bounds, std::string_view(bounds.pending).substr(0, size));
  if (bounds.refusal == nullptr) {
    if (bounds.framing == Framing::kUntilEnd) FrameChunkedBody(bounds);
    return true;
  }
  bounds.framing = Framing::kRefused;
  return false;
}

// Drops the blank lines at the front of `pending`, in one pass, counting
// them into `blankLines`. False past the bound: the request is refused.
bool SkipBlankLines(RequestBounds& bounds, int& blankLines) {
  std::size_t start = 0;
  while (start < bounds.pending.size()) {
    if (bounds.pending[start] == '\n')
      start += 1;
    else if (bounds.pending.compare(start, 2, "\r\n") == 0)
      start += 2;
    else
      break;
    if (++blankLines > kMaxBlankLines) {
      bounds.refusal = kTooManyBlankLines;
      bounds.framing = Framing::kRefused;
      return false;
    }
  }
  bounds.pending.erase(0, start);
  return true;
}

// Reads until `pending` holds a whole header and frames its request. False
// at the connection's end before any byte of a request, or when refused.
bool GatherHeader(struct soap* soap, RequestBounds& bounds) {
  std::size_t scanned = 0;
  int blankLines = 0;
  for (;;) {
    // Blank lines before a request line are skipped, as HTTP allows; once
    // a request line starts, `scanned` is past it.
    if (scanned == 0 && !SkipBlankLines(bounds, blankLines)) return false;
    for (std::size_t line = bounds.pending.find('\n', scanned); line != std::string::npos;
         line = bounds.pending.find('\n', line + 1)) {
      // An empty line, with or without its carriage return, ends the header.
      const std::size_t next = line + 1;
      const bool blank = bounds.pending.compare(next, 1, "\n") == 0 ||
                         bounds.pending.compare(next, 2, "\r\n") == 0;
      if (!blank) continue;
      bounds.headerLeft = next + (bounds.pending[next] == '\n' ? 1 : 2);
      return CheckHeader(bounds, bounds.headerLeft);
    }
    // The last line may still be whole up to a carriage return.
    scanned = bounds.pending.size() > 2 ? bounds.pending.size() - 2 : 0;
    if (bounds.pending.size() > kMaxHeaderBytes) {
      bounds.refusal = kHeaderTooLong;
      bounds.framing = Framing::kRefused;
      return false;
    }
    char chunk[16384];
    const std::size_t got = bounds.recv(soap, chunk, sizeof chunk);
    if (got == 0) {
      if (bounds.pending.empty()) return false;
      // A header cut short by the client's end: the runtime may still find
      // an end in it where the listener found none (a "\r\r\n" line), so
      // it is checked as a whole one is; the runtime answers the rest as it
      // answers any broken header.
      if (!CheckHeader(bounds, bounds.pending.size())) return false;
      bounds.headerLeft = bounds.pending.size();
      bounds.bodyLeft = 0;
      bounds.framing = Framing::kBody;
      return true;
    }
    bounds.pending.append(chunk, got);
  }
}

// Hands on what `pending` holds, at most `limit` bytes.
size_t TakePending(RequestBounds& bounds, char* data, size_t limit) {
  const size_t n = std::min(limit, bounds.pending.size());
  std::memcpy(data, bounds.pending.data(), n);
  bounds.pending.erase(0, n);
  return n;
}

size_t FramedRecv(struct soap* soap, char* data, size_t size) {
  RequestBounds& bounds = *activeBounds;
  switch (bounds.framing) {
    case Framing::kHeader: {
      if (bounds.headerLeft == 0 && !GatherHeader(soap, bounds)) return 0;
      const size_t n = TakePending(bounds, data, std::min(size, bounds.headerLeft));
      bounds.headerLeft -= n;
      return n;
    }
    case Framing::kBody: {
      if (bounds.headerLeft > 0) {
        const size_t n = TakePending(bounds, data, std::min(size, bounds.headerLeft));
        bounds.headerLeft -= n;
        return n;
      }
      if (bounds.bodyLeft == 0) {
        bounds.framing = Framing::kDone;
        bounds.readPastBody = true;
        return 0;
      }
      const size_t limit = static_cast<size_t>(std::min<ULONG64>(size, bounds.bodyLeft));
      const size_t got = bounds.pending.empty() ? bounds.recv(soap, data, limit)
                                                : TakePending(bounds, data, limit);
      bounds.bodyLeft -= got;
      return got;
    }
    case Framing::kUntilEnd: {
      // What `pending` holds was searched for the body's end with the header.
      if (!bounds.pending.empty()) {
        const size_t n = TakePending(bounds, data, size);
        bounds.headerLeft -= std::min(bounds.headerLeft, n);
        return n;
      }
      const size_t got = bounds.recv(soap, data, size);
      const size_t body = bounds.chunkedEnd.Scan(data, got);
      if (bounds.chunkedEnd.Ended()) {
        // What follows the body is kept, as after a body of known length.
        bounds.pending.assign(data + body, got - body);
        bounds.framing = Framing::kBody;
        bounds.bodyLeft = 0;
      }
      return body;
    }
    case Framing::kDone:
      bounds.readPastBody = true;
      return 0;
    case Framing::kRefused:
      return 0;
  }
  return 0;
}

// Whether every byte of the request has arrived: only then can its answer
// leave the connection open, the next bytes being the next request's.
bool WholeRequestReceived(const RequestBounds& bounds) {
  if (bounds.framing == Framing::kUntilEnd || bounds.framing == Framing::kRefused) return false;
  return bounds.bodyLeft <= bounds.pending.size() - bounds.headerLeft;
}

// Whether the connection may serve the client's next request once this
// one is answered.
bool ConnectionMayGoOn(const RequestBounds& bounds) {
  return WholeRequestReceived(bounds) && !bounds.chunked;
}

// Drops what the runtime did not take of the request before the next one.
// False when the connection cannot go on.
bool NextRequest(struct soap* soap, RequestBounds& bounds) {
  if (!ConnectionMayGoOn(bounds)) return false;
  const std::size_t rest = bounds.headerLeft + static_cast<std::size_t>(bounds.bodyLeft);
  bounds.pending.erase(0, rest);
  bounds.headerLeft = 0;
  bounds.bodyLeft = 0;
  bounds.framing = Framing::kHeader;
  // What the runtime read of the last body and left unparsed.
  soap->bufidx = soap->buflen;
  return true;
}

// Ends the connection as HTTP servers do: stops sending, then reads and
// drops what the client still sends for a bounded time and size, so that
// a client still sending its body reads its answer instead of a reset. A
// stop ends the reading at once.
void Linger(struct soap* soap, RequestBounds& bounds) {
  if (!soap_valid_socket(soap->socket)) return;
  const auto until = legacy::ConsoleConnections::Clock::now() + kLingerTime;
  bounds.connection->SetDeadline(until);
  ::shutdown(soap->socket, SHUT_WR);
  std::size_t left = kLingerBytes;
  while (left > 0 && bounds.connection->AwaitRequest()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        until - legacy::ConsoleConnections::Clock::now());
    pollfd readable{soap->socket, POLLIN, 0};
    if (wait.count() <= 0 || ::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) break;
    char sink[16384];
    const ssize_t got = ::recv(soap->socket, sink, std::min(left, sizeof sink), MSG_DONTWAIT);
    if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) break;
    if (got > 0) left -= static_cast<std::size_t>(got);
  }
  bounds.connection->ClearDeadline();
}

// Whether the client may still be sending as its connection closes: its
// request was refused or answered before it all arrived, or bytes of a next
// request were read. A client that sent a whole request and waits for its
// answer gets the close at once, and its slot comes free.
bool ClientMaySend(const RequestBounds& bounds) {
  if (!WholeRequestReceived(bounds)) return true;
  const std::size_t end = bounds.headerLeft + static_cast<std::size_t>(bounds.bodyLeft);
  // A stray line end after a body starts no request.
  return bounds.pending.find_first_not_of("\r\n", end) != std::string::npos;
}

void CloseConnection(struct soap* soap, RequestBounds& bounds) {
  if (soap->ssl != nullptr && SSL_is_init_finished(soap->ssl) == 1) {
    // The close notice goes now; the runtime's close then waits for none
    // (it would wait for the client's, holding the slot).
    SSL_shutdown(soap->ssl);
    SSL_set_quiet_shutdown(soap->ssl, 1);
  }
  if (bounds.requestsBegun > 0 && ClientMaySend(bounds)) Linger(soap, bounds);
  if (bounds.close != nullptr) bounds.close(soap);
}

int BoundedParse(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  const int result = bounds.parse(soap);
  bounds.parsed = result == SOAP_OK;
  // What the client asked of the connection, before any fault changes it.
  bounds.clientKeepAlive = soap->keep_alive != 0;
  return result;
}

int StartRecv(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  if (bounds.parsed && !bounds.answered) {
    // The runtime went on to the next request without answering this one.
    bounds.held = true;
    soap->keep_alive = 0;
    return SOAP_STOP;
  }
  bounds.readPastBody = false;
  bounds.parsed = false;
  bounds.answered = false;
  bounds.clientKeepAlive = false;
  // Once stopping, the connection ends where it would wait for a request.
  if (!bounds.connection->AwaitRequest() || !NextRequest(soap, bounds)) return SOAP_EOF;
  ++bounds.requestsBegun;
  StartDeadline(bounds);
  return bounds.initRecv != nullptr ? bounds.initRecv(soap) : SOAP_OK;
}

int EndRecv(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  bounds.connection->ClearDeadline();
  bounds.connection->RequestRead();
  return bounds.finalRecv != nullptr ? bounds.finalRecv(soap) : SOAP_OK;
}

// The owed-request rule leans on the runtime calling this hook before every
// answer it writes, its own answers to HEAD and OPTIONS included: an answer
// written past it would count as none, and its request would get a fault
// as a second answer.
int StartSend(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  bounds.answered = true;
  StartDeadline(bounds);
  return bounds.initSend != nullptr ? bounds.initSend(soap) : SOAP_OK;
}

int EndSend(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  bounds.connection->ClearDeadline();
  return bounds.finalSend != nullptr ? bounds.finalSend(soap) : SOAP_OK;
}

// The runtime closes a connection after a request it left unanswered; the
// listener still owes that request its fault, or a refused request its 400.
int CloseUnlessOwed(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  if (bounds.held || bounds.framing == Framing::kRefused ||
      (bounds.parsed && !bounds.answered && (bounds.readPastBody || soap->error >= SOAP_STOP))) {
    if (bounds.framing != Framing::kRefused) bounds.held = true;
    return SOAP_OK;
  }
  CloseConnection(soap, bounds);
  return SOAP_OK;
}

// The runtime marks every fault as the connection's last answer; the
// listener's own fault keeps the connection the client asked for. An answer
// sent before its request's end arrived is the connection's last.
int RespondKeepingAlive(struct soap* soap, int status, ULONG64 count) {
  RequestBounds& bounds = *activeBounds;
  if (bounds.faultKeepAlive > 0) soap->keep_alive = bounds.faultKeepAlive;
  if (!ConnectionMayGoOn(bounds)) soap->keep_alive = 0;
  return bounds.response(soap, status, count);
}

// The runtime sends no fault once the peer has ended its side; a client
// that half-closes after its request still reads the answer.
int PeerMayRead(struct soap*) { return SOAP_OK; }

class BoundsScope {
 public:
  BoundsScope(struct soap* soap, RequestBounds& bounds) : soap_(soap), bounds_(bounds) {
    bounds.parse = soap->fparse;
    bounds.recv = soap->frecv;
    bounds.initRecv = soap->fprepareinitrecv;
    bounds.finalRecv = soap->fpreparefinalrecv;
    bounds.initSend = soap->fprepareinitsend;
    bounds.finalSend = soap->fpreparefinalsend;
    bounds.close = soap->fclose;
    bounds.response = soap->fresponse;
    bounds.poll = soap->fpoll;
    soap->fparse = BoundedParse;
    soap->frecv = FramedRecv;
    soap->fprepareinitrecv = StartRecv;
    soap->fpreparefinalrecv = EndRecv;
    soap->fprepareinitsend = StartSend;
    soap->fpreparefinalsend = EndSend;
    soap->fclose = CloseUnlessOwed;
    soap->fresponse = RespondKeepingAlive;
    soap->fpoll = PeerMayRead;
    activeBounds = &bounds;
  }
  ~BoundsScope() {
    soap_->fparse = bounds_.parse;
    soap_->frecv = bounds_.recv;
    soap_->fprepareinitrecv = bounds_.initRecv;
    soap_->fpreparefinalrecv = bounds_.finalRecv;
    soap_->fprepareinitsend = bounds_.initSend;
    soap_->fpreparefinalsend = bounds_.finalSend;
    soap_->fclose = bounds_.close;
    soap_->fresponse = bounds_.response;
    soap_->fpoll = bounds_.poll;
    activeBounds = nullptr;
  }
  BoundsScope(const BoundsScope&) = delete;
  BoundsScope& operator=(const BoundsScope&) = delete;

 private:
  struct soap* soap_;
  RequestBounds& bounds_;
};

// Answers an owed request with a Client fault. True when the connection
// then serves the client's next request: the client asked to keep it, and
// the whole request arrived, so the next bytes are the next request's.
bool AnswerOwedRequest(struct soap* soap, RequestBounds& bounds) {
  bounds.held = false;
  bounds.parsed = false;
  bounds.readPastBody = false;
  // The runtime answers one request more than its maximum.
  const int requestsLeft = vorm::kManagementRequestsPerConnection - bounds.requestsBegun;
  const bool goOn = bounds.clientKeepAlive && ConnectionMayGoOn(bounds) && requestsLeft > 1;
  if (soap->version == 0) soap->version = 1;
  soap_sender_fault(soap, "The request body is not a SOAP envelope", nullptr);
  bounds.faultKeepAlive = goOn ? requestsLeft - 1 : 0;
  const int sent = soap_send_fault(soap);
  bounds.faultKeepAlive = 0;
  if (!goOn || sent != SOAP_FAULT || !soap_valid_socket(soap->socket)) {
    if (soap_valid_socket(soap->socket)) CloseConnection(soap, bounds);
    return false;
  }
  soap_destroy(soap);
  soap_end(soap);
  soap->error = SOAP_OK;
  soap->max_keep_alive = requestsLeft - 1;
  return true;
}

// Answers a request whose framing was refused, naming why, and closes.
void RefuseRequest(struct soap* soap, RequestBounds& bounds) {
  if (soap_valid_socket(soap->socket)) {
    const std::string reason = std::string("The request has ") + bounds.refusal + ".\n";
    const std::string answer =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(reason.size()) + "\r\nConnection: close\r\n\r\n" + reason;
    StartDeadline(bounds);
    soap->fsend(soap, answer.data(), answer.size());
    bounds.connection->ClearDeadline();
  }
  // Still refused as it closes: the rest of the request may be on its way.
  CloseConnection(soap, bounds);
  bounds.framing = Framing::kDone;
}

// One connection on its own service object: the handshake, then its
// requests.
void ServeConnection(Agent& agent, AcceptedConnection accepted, bool tls,
                     DirectConsoleMode::values mode,
                     legacy::ConsoleConnections::Connection& connection) {
  std::shared_ptr<ZAD::VormSoapObjectWrapper> wrapper;
  try {
    wrapper = agent.CreateVormSoapObjectWrapper(ZAD::DirectConnection, mode);
  } catch (...) {
    I18NMessage::LogMessage(msg::kUnexpectedError, kListenerFacility, csl::kSeverityError,
                            I18NMessage::Parameter("Agent::DirectConsoleThread"));
  }
  if (!wrapper) {
    ::close(accepted.socket);
    if (accepted.tls != nullptr) SSL_CTX_free(accepted.tls);
    return;
  }
  struct soap* soap = wrapper.get();
  const int timeout = agent.network().directConsoleTimeoutInSeconds;
  vorm::SetupManagementContext(soap, timeout);
  soap->socket = accepted.socket;
  soap->peer = accepted.peer;
  soap->peerlen = accepted.peerlen;
  soap->ip = accepted.ip;
  soap->port = accepted.port;
  std::snprintf(soap->host, sizeof soap->host, "%s", accepted.host.c_str());
  // The runtime releases the context with the service object.
  soap->ctx = accepted.tls;
  soap->ssl_flags = accepted.sslFlags;
  RequestBounds bounds;
  bounds.connection = &connection;
  bounds.timeout = std::chrono::seconds(timeout);
  {
    BoundsScope scope(soap, bounds);
    StartDeadline(bounds);
    // A refused handshake (no client certificate, an old protocol) ends this
    // connection only.
    if (!tls || soap_ssl_accept(soap) == SOAP_OK) {
      connection.ClearDeadline();
      do {
        vorm::ServeGuarded(*wrapper);
      } while (bounds.held && AnswerOwedRequest(soap, bounds));
      if (bounds.framing == Framing::kRefused) RefuseRequest(soap, bounds);
    }
  }
  wrapper->destroy();
  soap_closesock(soap);
}

void CloseListener(struct soap* listener) {
  soap_destroy(listener);
  soap_end(listener);
  soap_free(listener);
}

}  // namespace

namespace legacy {

std::vector<ListenerPlan> PlanListeners(const std::vector<std::string>& addresses, int port,
                                        int mode, const AgentNetworkSettings& network) {
  bool loopbackOnly = false;
  ListenerPlan shape;
  switch (mode) {
    case DirectConsoleMode::SSL_LOCAL:
      loopbackOnly = true;
      break;
    case DirectConsoleMode::SSL_LOCAL_AUTH:
      loopbackOnly = true;
      shape.clientCertificate = true;
      break;
    case DirectConsoleMode::SSL_AUTH:
      shape.clientCertificate = true;
      break;
    case DirectConsoleMode::PLAIN_LOCAL:
      loopbackOnly = true;
      shape.tls = false;
      break;
    case DirectConsoleMode::SSL:
    case DirectConsoleMode::PLAIN:
      shape.tls = mode == DirectConsoleMode::SSL;
      if (!network.allowUnauthenticatedDirectConsole) {
        Log(msg::kDirectConsoleLoopbackOnly, csl::kSeverityWarning, ModeName(mode),
            I18NMessage::Parameter(port));
        loopbackOnly = true;
      }
      break;
    case DirectConsoleMode::PLAIN_LOCAL_AUTH:
    case DirectConsoleMode::PLAIN_AUTH:
      // Plain HTTP carries no client certificate, and no other credential
      // is defined for these modes.
      Log(msg::kDirectConsolePlainAuthRefused, csl::kSeverityError, ModeName(mode),
          I18NMessage::Parameter(port));
      return {};
    default:
      Log(msg::kDirectConsoleModeUnknown, csl::kSeverityWarning, I18NMessage::Parameter(mode),
          I18NMessage::Parameter(port));
      loopbackOnly = true;
      break;
  }
  if (shape.clientCertificate && network.directConsoleClientCAFile.empty()) {
    Log(msg::kDirectConsoleAuthWithoutCa, csl::kSeverityError, ModeName(mode),
        I18NMessage::Parameter(port));
    return {};
  }

  std::set<std::string> hosts;
  for (const std::string& address : addresses) {
    const std::string host = address == "0.0.0.0" ? std::string() : address;
    if (!loopbackOnly) {
      hosts.insert(host);
    } else if (host.empty() || IsLoopback(host)) {
      hosts.insert(host.empty() ? kLoopback : host);
    }
  }
  // Every interface covers loopback, and Linux refuses the second bind.
  if (hosts.count("") != 0) hosts = {""};
  std::vector<ListenerPlan> plans;
  for (const std::string& host : hosts) {
    ListenerPlan plan = shape;
    plan.host = host;
    plans.push_back(plan);
  }
  return plans;
}

std::string EnsureServerPem(const std::string& agentFolder) {
  const std::string path = agentFolder + kServerPem;
  // A kill between writing the identity and its rename leaves a temporary.
  platform::SweepFolderOnceOf(path);
  std::ifstream existing(path);
  if (existing) return path;
  // The names a local console connects by.
  tavro::TlsIdentity identity =
      tavro::GenerateTlsIdentity("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
  std::string both = identity.privateKeyPem + identity.certificatePem;
  const int error = platform::WriteFileAtomically(path, both);
  OPENSSL_cleanse(both.data(), both.size());
  OPENSSL_cleanse(identity.privateKeyPem.data(), identity.privateKeyPem.size());
  if (error != 0) {
    throw VI18NError(3, msg::kDirectConsoleCertificateFailed, csl::kSeverityError,
                     I18NMessage::Parameter(path),
                     I18NMessage::Parameter(std::string(std::strerror(error))));
  }
  return path;
}

RefusalLog::RefusalLog(int port, int bound, Clock::duration period)
    : port_(port), bound_(bound), period_(period) {}

void RefusalLog::Refused(const std::string& peer, Clock::time_point now) {
  if (pending_ == 0 && now >= quietUntil_) {
    I18NMessage::LogMessage(msg::kDirectConsoleConnectionRefused, kListenerFacility,
                            csl::kSeverityWarning, I18NMessage::Parameter(peer),
                            I18NMessage::Parameter(port_), I18NMessage::Parameter(bound_));
    quietUntil_ = now + period_;
    return;
  }
  ++pending_;
  Tick(now);
}

void RefusalLog::Tick(Clock::time_point now) {
  if (pending_ > 0 && now >= quietUntil_) Flush(now);
}

int RefusalLog::WaitMs(Clock::time_point now) const {
  if (pending_ == 0) return -1;
  if (now >= quietUntil_) return 0;
  // Rounded up: a wake before the count is due would only wait again.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(quietUntil_ - now);
  return static_cast<int>(left.count());
}

void RefusalLog::Flush(Clock::time_point now) {
  if (pending_ == 0) return;
  I18NMessage::LogMessage(msg::kDirectConsoleConnectionsRefused, kListenerFacility,
                          csl::kSeverityWarning, I18NMessage::Parameter(pending_),
                          I18NMessage::Parameter(port_), I18NMessage::Parameter(bound_));
  pending_ = 0;
  quietUntil_ = now + period_;
}

ConsoleConnections::ConsoleConnections(std::size_t bound)
    : bound_(bound), stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConsoleConnections::~ConsoleConnections() {
  Stop();
  Join();
  if (stopEvent_ >= 0) ::close(stopEvent_);
}

void ConsoleConnections::Connection::SetDeadline(Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(owner_.lock_);
  deadline = std::min(deadline, owner_.stopDeadline_);
  slot_.deadline = deadline;
  // Every request sets and clears deadlines: the watch wakes only when it
  // would otherwise sleep past this one.
  if (deadline < owner_.nextWake_) {
    owner_.nextWake_ = deadline;
    owner_.deadlineChanged_.notify_all();
  }
}

void ConsoleConnections::Connection::RequestRead() {
  std::lock_guard<std::mutex> lock(owner_.lock_);
  slot_.inCall = true;
}

bool ConsoleConnections::Connection::AwaitRequest() {
  std::lock_guard<std::mutex> lock(owner_.lock_);
  slot_.inCall = false;
  return !owner_.stopping_;
}

bool ConsoleConnections::Start(int socket, std::function<void(Connection&)> serve) {
  std::lock_guard<std::mutex> lock(lock_);
  Reap();
  if (stopping_ || slots_.size() >= bound_) return false;
  try {
    if (!deadlineWatch_.joinable()) deadlineWatch_ = std::thread([this] { WatchDeadlines(); });
  } catch (const std::system_error&) {
    return false;
  }
  const int watch = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (watch < 0) return false;
  Slot& slot = slots_.emplace_back();
  slot.watch = watch;
  try {
    slot.thread = std::thread([this, &slot, serve = std::move(serve)] {
      // A peer that closed first must cost only its connection, in any host
      // process: the TLS library writes with write(2). The signal stays
      // pending on this thread and ends with it.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      Connection connection(*this, slot);
      try {
        serve(connection);
      } catch (...) {
        I18NMessage::LogMessage(msg::kUnexpectedError, kListenerFacility, csl::kSeverityError,
                                I18NMessage::Parameter("ConsoleConnections::Start"));
      }
      std::lock_guard<std::mutex> done(lock_);
      // The last descriptor of the socket: the peer sees the close now.
      ::close(slot.watch);
      slot.watch = -1;
      slot.done = true;
      // The deadline watch ends with the last connection after a stop.
      if (stopping_) deadlineChanged_.notify_all();
    });
  } catch (const std::system_error&) {
    ::close(watch);
    slots_.pop_back();
    return false;
  }
  return true;
}

void ConsoleConnections::Stop() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!stopping_) {
    stopping_ = true;
    stopDeadline_ = Clock::now() + kStopGrace;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
  }
  for (Slot& slot : slots_) {
    if (slot.watch < 0) continue;
    // A call cut short by the stop still owes its console an answer.
    if (slot.inCall)
      slot.deadline = std::min(slot.deadline, stopDeadline_);
    else
      ::shutdown(slot.watch, SHUT_RDWR);
  }
  deadlineChanged_.notify_all();
}

void ConsoleConnections::Join() {
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // The slots stay where they are: the deadline watch still serves them.
      for (Slot& slot : slots_) {
        if (!slot.thread.joinable()) continue;
        // Called from a serving thread (its connection's owner let go there):
        // that thread cannot wait for itself; it has left its slot and ends
        // once its body's closure is gone.
        if (slot.thread.get_id() == self) {
          slot.thread.detach();
          continue;
        }
        thread = std::move(slot.thread);
        break;
      }
    }
    if (!thread.joinable()) break;
    thread.join();
  }
  std::thread deadlineWatch;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) deadlineWatch = std::move(deadlineWatch_);
  }
  if (deadlineWatch.joinable()) deadlineWatch.join();
}

void ConsoleConnections::Reap() {
  for (auto slot = slots_.begin(); slot != slots_.end();) {
    if (!slot->done) {
      ++slot;
      continue;
    }
    // Join may have taken the thread already.
    if (slot->thread.joinable()) slot->thread.join();
    slot = slots_.erase(slot);
  }
}

void ConsoleConnections::WatchDeadlines() {
  std::unique_lock<std::mutex> lock(lock_);
  const auto serving = [this] {
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.watch >= 0; });
  };
  while (!stopping_ || serving()) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (Slot& slot : slots_) {
      if (slot.watch < 0) continue;
      if (slot.deadline <= now) {
        ::shutdown(slot.watch, SHUT_RDWR);
        slot.deadline = Clock::time_point::max();
      }
      next = std::min(next, slot.deadline);
    }
    nextWake_ = next;
    if (next == Clock::time_point::max())
      deadlineChanged_.wait(lock);
    else
      deadlineChanged_.wait_until(lock, next);
  }
}

}  // namespace legacy

void Agent::runHTTP() {
  std::vector<std::thread> listeners;
  try {
    const agentdata__PelmarConfiguration& configuration = *m_configuration;
    if (!configuration.useDirectConsole) return;
    const agentdata__DirectConsoleConnection& console = configuration.directConsoles.empty()
                                                            ? configuration.directConsole
                                                            : configuration.directConsoles.front();
    const auto mode = static_cast<DirectConsoleMode::values>(console.listenerModeCode);
    // 0 on the wire means the default port; tests give it in memory for a
    // port of the system's choice, which is logged.
    const int port = console.port;
    std::set<std::string> addressSet;
    vorm::GetBindingAddresses(*m_info, addressSet);
    const std::vector<std::string> addresses(addressSet.begin(), addressSet.end());
    const std::vector<legacy::ListenerPlan> plans =
        legacy::PlanListeners(addresses, port, mode, m_network);
    std::string serverPem;
    if (std::any_of(plans.begin(), plans.end(), [](const auto& p) { return p.tls; }))
      serverPem = legacy::EnsureServerPem(m_folder);
    for (const legacy::ListenerPlan& plan : plans) {
      listeners.emplace_back([this, plan, port, mode, serverPem] {
        DirectConsoleThread(plan, port, mode, serverPem);
      });
    }
  } catch (VI18NError& error) {
    error.Log();
  } catch (...) {
    I18NMessage::LogMessage(msg::kUnexpectedError, kListenerFacility, csl::kSeverityError,
                            I18NMessage::Parameter("Agent::runHTTP"));
  }
  for (std::thread& listener : listeners) listener.join();
}

void Agent::DirectConsoleThread(const legacy::ListenerPlan& plan, int port,
                                DirectConsoleMode::values mode, const std::string& serverPem) {
  const std::string shownHost = plan.host.empty() ? "*" : plan.host;
  struct soap* listener = soap_new();
  if (listener == nullptr) return;
  try {
    // The same modes as the connections', for the socket options accept sets.
    vorm::SetupManagementContext(listener, m_network.directConsoleTimeoutInSeconds);
    if (plan.tls) {
      // Only the configured CA admits a client: the system's store would
      // admit any publicly issued certificate.
      const int flags = SOAP_SSL_NO_DEFAULT_CA_PATH |
                        (plan.clientCertificate ? SOAP_SSL_REQUIRE_CLIENT_AUTHENTICATION
                                                : SOAP_SSL_NO_AUTHENTICATION);
      const char* caFile =
          plan.clientCertificate ? m_network.directConsoleClientCAFile.c_str() : nullptr;
      if (soap_ssl_server_context(listener, static_cast<unsigned short>(flags), serverPem.c_str(),
                                  nullptr, caFile, nullptr, nullptr, nullptr, nullptr) != SOAP_OK ||
          SSL_CTX_set_min_proto_version(listener->ctx, TLS1_2_VERSION) != 1) {
        const char** fault = soap_faultstring(listener);
        I18NMessage::LogMessage(
            msg::kDirectConsoleCertificateFailed, kListenerFacility, csl::kSeverityError,
            I18NMessage::Parameter(serverPem),
            I18NMessage::Parameter(std::string(fault && *fault ? *fault : "TLS set-up failed")));
        CloseListener(listener);
        return;
      }
    }
    listener->bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(
            soap_bind(listener, plan.host.empty() ? nullptr : plan.host.c_str(), port, kBacklog))) {
      I18NMessage::LogMessage(msg::kDirectConsoleBindFailed, kListenerFacility, csl::kSeverityError,
                              I18NMessage::Parameter(shownHost), I18NMessage::Parameter(port),
                              I18NMessage::Parameter(std::string(std::strerror(listener->errnum))));
      CloseListener(listener);
      return;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    int boundPort = port;
    if (::getsockname(listener->master, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
      boundPort = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    {
      std::lock_guard<std::mutex> lock(m_listeningLock);
      m_listening[plan.host] = boundPort;
    }
    legacy::RefusalLog refusals(boundPort, static_cast<int>(m_network.directConsoleMaxConnections));
    while (!stopped()) {
      // The stop event ends the wait at once, whatever the time-outs; a
      // count of refusals that comes due ends it too.
      pollfd waits[2] = {{listener->master, POLLIN, 0},
                         {m_consoleConnections->StopEvent(), POLLIN, 0}};
      if (::poll(waits, 2, refusals.WaitMs(legacy::RefusalLog::Clock::now())) < 0 && errno != EINTR)
        break;
      refusals.Tick(legacy::RefusalLog::Clock::now());
      if (stopped() || waits[1].revents != 0) break;
      if (waits[0].revents == 0) continue;
      if (!soap_valid_socket(soap_accept(listener))) {
        // A peer that left before it was accepted costs nothing.
        if (listener->errnum == 0 || listener->errnum == ECONNABORTED ||
            listener->errnum == EAGAIN || listener->errnum == EINTR)
          continue;
        if (!stopped()) {
          I18NMessage::LogMessage(
              msg::kDirectConsoleBindFailed, kListenerFacility, csl::kSeverityError,
              I18NMessage::Parameter(shownHost), I18NMessage::Parameter(boundPort),
              I18NMessage::Parameter(std::string(std::strerror(listener->errnum))));
        }
        break;
      }
      AcceptedConnection accepted = TakeAccepted(listener);
      const int socket = accepted.socket;
      SSL_CTX* tls = accepted.tls;
      const std::string peer = accepted.host;
      const bool started = m_consoleConnections->Start(
          socket, [this, accepted = std::move(accepted), useTls = plan.tls,
                   mode](legacy::ConsoleConnections::Connection& connection) mutable {
            ServeConnection(*this, std::move(accepted), useTls, mode, connection);
          });
      if (!started) {
        ::close(socket);
        if (tls != nullptr) SSL_CTX_free(tls);
        if (!stopped()) refusals.Refused(peer, legacy::RefusalLog::Clock::now());
      }
    }
    refusals.Flush(legacy::RefusalLog::Clock::now());
    {
      std::lock_guard<std::mutex> lock(m_listeningLock);
      m_listening.erase(plan.host);
    }
  } catch (VI18NError& error) {
    error.Log();
  } catch (...) {
    I18NMessage::LogMessage(msg::kUnexpectedError, kListenerFacility, csl::kSeverityError,
                            I18NMessage::Parameter("Agent::DirectConsoleThread"));
  }
  CloseListener(listener);
}

std::map<std::string, int> Agent::ListeningPorts() const {
  std::lock_guard<std::mutex> lock(m_listeningLock);
  return m_listening;
}
