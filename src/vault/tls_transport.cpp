#include "vault/tls_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "csl/agent_registry.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "vault/tcp_transport.h"

namespace tls_transport {

constexpr int kFacilityBrtp = 79;
constexpr int kMaxReceiveTimeoutMs = 45000;
constexpr const char* kCaFileSetting = "VaultTlsCaFile";
constexpr const char* kPinnedSetting = "VaultTlsPinnedCertificates";
constexpr const char* kAllowUnverifiedSetting = "VaultTlsAllowUnverified";

std::string normalisedFingerprint(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0)
      out += static_cast<char>(std::tolower(c));
  }
  return out;
}

// The pinned fingerprints reach the verification callback through the
// session's application data.
int verifyWithPins(int preverified, X509_STORE_CTX* store) {
  if (preverified == 1) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* pins = ssl != nullptr
                         ? static_cast<const std::vector<std::string>*>(SSL_get_app_data(ssl))
                         : nullptr;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (pins == nullptr || pins->empty() || leaf == nullptr) return 0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(leaf, EVP_sha256(), digest, &length) != 1) return 0;
  std::string hex;
  static const char* const kDigits = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  if (std::find(pins->begin(), pins->end(), hex) == pins->end()) return 0;
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

// Socket writes of the library would raise SIGPIPE, which ends the process,
// when the vault has closed the connection: this socket method sends with
// MSG_NOSIGNAL and is otherwise the library's own.
int sendWithoutSignal(BIO* bio, const char* data, int length) {
  int fd = -1;
  BIO_get_fd(bio, &fd);
  ssize_t sent;
  do {
    sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  BIO_clear_retry_flags(bio);
  if (sent <= 0 && BIO_sock_should_retry(static_cast<int>(sent)) != 0) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int putsWithoutSignal(BIO* bio, const char* text) {
  return sendWithoutSignal(bio, text, static_cast<int>(std::strlen(text)));
}

const BIO_METHOD* socketMethodWithoutSignal() {
  static BIO_METHOD* const method = [] {
    const BIO_METHOD* base = BIO_s_socket();
    BIO_METHOD* made = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
    if (made == nullptr) return made;
    BIO_meth_set_write(made, sendWithoutSignal);
    BIO_meth_set_puts(made, putsWithoutSignal);
    BIO_meth_set_read(made, BIO_meth_get_read(base));
    BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(made, BIO_meth_get_create(base));
    BIO_meth_set_destroy(made, BIO_meth_get_destroy(base));
    return made;
  }();
  return method;
}

[[noreturn]] void raiseSetupError() {
  throw tracedI18NError(
      __FILE__, "TLSTransport::TLSTransport", __LINE__,
      VI18NError(kFacilityBrtp, msg::kExceptionText, I18NMessage::Parameter(tlsErrorText())));
}

}  // namespace tls_transport

std::string tlsErrorText() {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr) {
    ERR_clear_error();
    return "";
  }
  ERR_print_errors(memory);
  char* data = nullptr;
  const long size = BIO_get_mem_data(memory, &data);
  std::string raw(data != nullptr && size > 0 ? data : "",
                  size > 0 ? static_cast<size_t>(size) : 0);
  BIO_free(memory);
  raw.erase(std::remove(raw.begin(), raw.end(), '\r'), raw.end());
  while (!raw.empty() && raw.back() == '\n') raw.pop_back();
  std::string text;
  for (char c : raw) {
    if (c == '\n') {
      text += " - ";
    } else {
      text += c;
    }
  }
  return text.empty() ? "TLS" : text;
}

TLSTransport::TLSTransport(std::shared_ptr<VSocket> socket, std::string expectedHost,
                           std::chrono::milliseconds handshakeWait)
    : expectedHost_(std::move(expectedHost)), handshakeWait_(handshakeWait) {
  using namespace tls_transport;
  ERR_clear_error();
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) raiseSetupError();
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);

  int32_t allowUnverified = 0;
  readAgentRegistryInt(kAllowUnverifiedSetting, allowUnverified, 0);
  verify_ = allowUnverified != 1;
  if (verify_) {
    VSharedString caFile;
    readAgentRegistryString(kCaFileSetting, caFile, "");
    VSharedString pins;
    readAgentRegistryString(kPinnedSetting, pins, "");
    const std::string pinText = pins.ToStdString();
    for (size_t at = 0; at <= pinText.size();) {
      const size_t end = std::min(pinText.find(';', at), pinText.size());
      const std::string pin = normalisedFingerprint(pinText.substr(at, end - at));
      if (!pin.empty()) pinned_.push_back(pin);
      at = end + 1;
    }
    SSL_CTX_set_default_verify_paths(context_);
    if (!caFile.ToStdString().empty() &&
        SSL_CTX_load_verify_locations(context_, caFile.ToStdString().c_str(), nullptr) != 1) {
      const std::string text = tlsErrorText();
      I18NMessage::LogMessage(msg::kExceptionText, "BRTP", 2, I18NMessage::Parameter(text));
    }
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, verifyWithPins);
  } else {
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  }
  try {
    setSocket(std::move(socket));
  } catch (...) {
    SSL_CTX_free(context_);
    throw;
  }
}

TLSTransport::~TLSTransport() {
  SSL_free(session_);
  SSL_CTX_free(context_);
}

int TLSTransport::setSocket(std::shared_ptr<VSocket> socket) {
  socket_ = std::move(socket);
  newSession();
  if (!verify_) {
    I18NMessage::LogMessage(
        msg::kExceptionText, "BRTP", 2,
        I18NMessage::Parameter(
            "The vault's TLS certificate is not verified (VaultTlsAllowUnverified is 1)."));
  }
  return 1;
}

void TLSTransport::newSession() {
  using namespace tls_transport;
  ERR_clear_error();
  SSL* session = SSL_new(context_);
  if (session == nullptr) raiseSetupError();
  const BIO_METHOD* method = socketMethodWithoutSignal();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio != nullptr) BIO_set_fd(bio, socket_->getDescriptor(), BIO_NOCLOSE);
  if (bio == nullptr) {
    SSL_free(session);
    raiseSetupError();
  }
  SSL_set_bio(session, bio, bio);
  SSL_set_connect_state(session);
  SSL_set_mode(session, SSL_MODE_AUTO_RETRY);
  if (verify_) {
    SSL_set_app_data(session, &pinned_);
    in6_addr ignored;
    const bool isAddress = inet_pton(AF_INET, expectedHost_.c_str(), &ignored) == 1 ||
                           inet_pton(AF_INET6, expectedHost_.c_str(), &ignored) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(session);
    const int checked = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, expectedHost_.c_str())
                                  : SSL_set1_host(session, expectedHost_.c_str());
    if (!isAddress) SSL_set_tlsext_host_name(session, expectedHost_.c_str());
    if (checked != 1) {
      SSL_free(session);
      raiseSetupError();
    }
  }
  SSL_free(session_);
  session_ = session;
}

void TLSTransport::endSession() {
  // Answer the peer's close notification before the session goes.
  SSL_shutdown(session_);
  ERR_clear_error();
}

void TLSTransport::fail(int code, int result, int count) {
  const int tlsError = SSL_get_error(session_, result);
  std::string text = tlsErrorText();
  const long verified = SSL_get_verify_result(session_);
  if (verify_ && SSL_is_init_finished(session_) == 0 && verified != X509_V_OK) {
    rejection_ = vaultCertificateRejection(X509_verify_cert_error_string(verified));
    text += " - " + rejection_;
  }
  I18NMessage::LogMessage(msg::kExceptionText, "BRTP", 1, I18NMessage::Parameter(text));
  throw TransportError(code, tlsError, count);
}

std::string vaultCertificateRejection(const std::string& reason) {
  return "The vault's TLS certificate could not be verified (" + reason +
         "): name the file of the CA certificate that signed it in the agent setting " +
         tls_transport::kCaFileSetting + ".";
}

void TLSTransport::completeHandshake(int code) {
  if (SSL_is_init_finished(session_) != 0) return;
  // On a blocking socket the library would wait for the vault without end:
  // the handshake runs on a non-blocking one against a deadline.
  const int fd = socket_->getDescriptor();
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0 || ::fcntl(fd, F_SETFL, mode | O_NONBLOCK) != 0)
    throw TransportError(code, errno, -1);
  const auto deadline = std::chrono::steady_clock::now() + handshakeWait_;
  int result = 0;
  bool late = false;
  for (;;) {
    ERR_clear_error();
    result = SSL_do_handshake(session_);
    if (result == 1) break;
    const int error = SSL_get_error(session_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiter{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    const int ready = left.count() > 0 ? ::poll(&waiter, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      late = ready == 0;
      break;
    }
  }
  ::fcntl(fd, F_SETFL, mode);
  if (result == 1) return;
  if (!late) fail(code, result, result);
  I18NMessage::LogMessage(
      msg::kExceptionText, "BRTP", 1,
      I18NMessage::Parameter("The vault did not complete the TLS handshake within " +
                             std::to_string(handshakeWait_.count()) + " ms."));
  throw TransportError(code, 0, -999);
}

int TLSTransport::tcpSend(const void* data, int length) {
  if (length <= 3) throw TransportError(100, 0, length);
  completeHandshake(101);
  ERR_clear_error();
  const int written = SSL_write(session_, data, length);
  if (written <= 0) fail(101, written, written);
  return written;
}

int TLSTransport::bufferedBytes() { return std::max(SSL_pending(session_), 0); }

int TLSTransport::waitForData(int timeoutSeconds) {
  // Bytes the library already deciphered never show on the socket.
  const int pending = SSL_pending(session_);
  if (pending > 0) return pending;
  const int waited = socket_->recvBytes(nullptr, 0, timeoutSeconds);
  if (waited != 0) throw TransportError(102, socket_->getLastError(), waited);
  int available = 0;
  if (::ioctl(socket_->getDescriptor(), FIONREAD, &available) != 0)
    throw TransportError(102, 0, -1);
  if (available == 0) throw TransportError(102, 0, 0);
  return available;
}

int TLSTransport::tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) {
  FixedReceiveRoom room(buffer);
  return tcpRecvPacket(room, bufferLength, timeoutSeconds);
}

int TLSTransport::tcpRecvPacket(ReceiveRoom& into, int bufferLength, int timeoutSeconds) {
  if (bufferLength <= 3) {
    throw tracedI18NError(__FILE__, "TLSTransport::tcpRecv", __LINE__,
                          VI18NError(tls_transport::kFacilityBrtp, msg::kInvalidArgument,
                                     I18NMessage::Parameter("TLSTransport::tcpRecv")));
  }
  completeHandshake(102);
  waitForData(timeoutSeconds);
  const int timeoutMs =
      timeoutSeconds < 0
          ? 0
          : std::min<long long>(1000LL * timeoutSeconds, tls_transport::kMaxReceiveTimeoutMs);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(socket_->getDescriptor(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  unsigned char prefix[4];
  int have = 0;
  while (have < 4) {
    ERR_clear_error();
    const int n = SSL_read(session_, prefix + have, 4 - have);
    if (n < 0) fail(102, n, n);
    if (n == 0) {
      if ((SSL_get_shutdown(session_) & SSL_RECEIVED_SHUTDOWN) == 0) fail(103, n, have);
      endSession();
      newSession();
      completeHandshake(102);
      continue;
    }
    have += n;
  }
  const uint32_t total = packetLengthPrefix(prefix);
  if (total <= 4 || total > static_cast<uint32_t>(bufferLength)) {
    throw TransportError(104, 0, static_cast<int32_t>(total));
  }
  unsigned char* out = into.room(static_cast<int>(total));
  std::memcpy(out, prefix, 4);
  while (static_cast<uint32_t>(have) < total) {
    waitForData(timeoutSeconds);
    ERR_clear_error();
    const int n = SSL_read(session_, out + have, static_cast<int>(total) - have);
    if (n < 0) fail(105, n, n);
    if (n == 0) fail(106, n, have);
    have += n;
  }
  return static_cast<int>(total);
}
