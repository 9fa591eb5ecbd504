#include "console/zad_connection_manager.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "console/zad_registration_mode.h"
#include "csl/i18n_message.h"
#include "csl/isaac.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/steady_clock.h"
#include "vault/socket_helpers.h"
#include "vault/tls_transport.h"

namespace ZAD {

namespace zad_connection {

constexpr int kFacilityVadi = 3;
constexpr const char* kVadi = "VADI";
constexpr int kWarning = 2;
constexpr int kError = 3;
constexpr int kFatal = 4;
// Waits that time out before a transfer or TLS connect gives up.
constexpr int kMaxTimeouts = 5;
constexpr std::uint32_t kRedirectAttempts = 2;
constexpr std::uint32_t kRedirectWait = 5;
constexpr std::uint8_t kLowestVersion = 2;
constexpr std::uint8_t kRedirectVersion = 5;
constexpr std::size_t kSessionIdSize = 24;
// The close notification is repeated at most this often.
constexpr int kShutdownRepeats = 4;

// The process-wide session id of every CONNECT, made on first use.
std::mutex g_sessionIdMutex;
std::array<std::uint8_t, kSessionIdSize> g_sessionId{};
bool g_sessionIdMade = false;

bool sessionId(std::array<std::uint8_t, kSessionIdSize>& out) {
  std::lock_guard<std::mutex> lock(g_sessionIdMutex);
  if (!g_sessionIdMade) {
    IsaacState state{};
    if (!isaacSeedFromSystem(&state)) return false;
    for (std::size_t word = 0; word < kSessionIdSize / 4; ++word) {
      const std::uint32_t value = isaacNext(&state);
      for (std::size_t b = 0; b < 4; ++b) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * b));
        // The proxy reads the id as bytes that are never zero.
        g_sessionId[word * 4 + b] = byte == 0 ? 1 : byte;
      }
    }
    g_sessionIdMade = true;
  }
  out = g_sessionId;
  return true;
}

void log(int number, int severity) { I18NMessage::LogMessage(number, kVadi, severity); }
void log(int number, int severity, I18NMessage::Parameter p1) {
  I18NMessage::LogMessage(number, kVadi, severity, std::move(p1));
}
void log(int number, int severity, int first, int second) {
  I18NMessage::LogMessage(number, kVadi, severity, I18NMessage::Parameter(first),
                          I18NMessage::Parameter(second));
}

bool isAddress(const std::string& host) {
  in6_addr ignored;
  return inet_pton(AF_INET, host.c_str(), &ignored) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &ignored) == 1;
}

// The configured certificate reaches the check through the session.
int verifyProxy(int preverified, X509_STORE_CTX* store) {
  if (preverified == 1) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* pinned = ssl != nullptr
                           ? static_cast<const std::vector<std::uint8_t>*>(SSL_get_app_data(ssl))
                           : nullptr;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (pinned == nullptr || pinned->empty() || leaf == nullptr) return 0;
  unsigned char* der = nullptr;
  const int length = i2d_X509(leaf, &der);
  const bool same = length > 0 && static_cast<std::size_t>(length) == pinned->size() &&
                    std::memcmp(der, pinned->data(), pinned->size()) == 0;
  OPENSSL_free(der);
  if (!same) return 0;
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

// The configured certificate as DER, whether it was stored as DER or PEM.
std::vector<std::uint8_t> derCertificate(const std::vector<std::uint8_t>& bytes) {
  static const char kPem[] = "-----BEGIN";
  if (bytes.size() < sizeof kPem - 1 || std::memcmp(bytes.data(), kPem, sizeof kPem - 1) != 0)
    return bytes;
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  X509* certificate = in != nullptr ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(in);
  std::vector<std::uint8_t> der;
  unsigned char* out = nullptr;
  const int length = certificate != nullptr ? i2d_X509(certificate, &out) : 0;
  if (length > 0) der.assign(out, out + length);
  OPENSSL_free(out);
  X509_free(certificate);
  ERR_clear_error();
  return der;
}

void closeSocket(int socket) {
  netxxx_shutdown(socket);
  netxxx_close(socket);
}

// The manager's raw receive as the frame reader's source.
class ConnectionSource : public FrameSource {
 public:
  ConnectionSource(ZadConnectionManager& manager, const std::string& agentid)
      : manager_(manager), agentid_(agentid) {}
  bool stopping() const override { return manager_.stopping(); }
  int receive(std::uint8_t* buffer, int length, bool waitAll) override {
    return manager_.rawrecv(agentid_, buffer, length, waitAll);
  }

 private:
  ZadConnectionManager& manager_;
  const std::string& agentid_;
};

}  // namespace zad_connection

using namespace zad_connection;

ZadConnectionManager::ZadConnectionManager(std::vector<ZadReconnection> schedule, std::string host,
                                           std::int32_t port, ZadTlsTrust trust, ZadTimings timings)
    : trust_(std::move(trust)), timings_(timings) {
  servers_.push_back(ServerEntry{port, std::move(host), std::move(schedule)});
  trust_.serverCertificate = derCertificate(trust_.serverCertificate);
  char description[256];
  if (netxxx_loadwinsock(description, sizeof description) == 0)
    throw VI18NError(kFacilityVadi, msg::kZadSetupFailed,
                     I18NMessage::Parameter("Initialization of network library failed"));
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ZadConnectionManager::~ZadConnectionManager() {
  // Nothing is sent, but nothing the manager holds outlives it.
  for (auto& [agentid, connection] : connections_) {
    SSL_free(connection.session);
    closeSocket(connection.socket);
  }
  SSL_CTX_free(context_);
  netxxx_unloadwinsock();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ZadConnectionManager::stop() {
  stop_.store(true, std::memory_order_release);
  // Wakes a readiness wait at once rather than at its time-out.
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
}

bool ZadConnectionManager::hasConnection(const std::string& agentid) const {
  return connections_.count(agentid) != 0;
}

AgentZadConnection& ZadConnectionManager::getAgentZadConnection(const std::string& agentid) {
  const auto found = connections_.find(agentid);
  if (found == connections_.end()) throw Failed;
  return found->second;
}

NetworkStatus ZadConnectionManager::reconnect(std::string& agentid, evp_pkey_st* privateKey,
                                              x509_st* certificate, int delay) {
  return connect(agentid, privateKey, certificate, delay, "", 0, 7);
}

bool ZadConnectionManager::sleepSeconds(std::uint32_t seconds) {
  for (std::uint32_t i = 0; i < seconds; ++i) {
    if (stopping()) return false;
    if (timings_.clock == nullptr && wakeFd_ >= 0) {
      // On the real clock a stop wakes the pause at once, so that a service
      // stop never waits out a retry pause; a test's clock keeps its sleeps.
      pollfd wake{wakeFd_, POLLIN, 0};
      ::poll(&wake, 1, static_cast<int>(timings_.second.count()));
    } else {
      timings_.Clock().SleepFor(timings_.second);
    }
  }
  return true;
}

NetworkStatus ZadConnectionManager::connect(std::string& agentid, evp_pkey_st* privateKey,
                                            x509_st* certificate, int delay,
                                            const std::string& newaddress, int newport,
                                            std::uint8_t maximumZadVersion) {
  if (hasConnection(agentid)) drop_connection_with_bye(agentid, true);
  if (stopping()) return Failed;
  if (!newaddress.empty()) {
    servers_.resize(1);
    ServerEntry redirect{newport, newaddress, {}};
    if (!servers_.front().schedule.empty()) {
      redirect.schedule.push_back(ZadReconnection{kRedirectAttempts, kRedirectWait});
    }
    servers_.push_back(std::move(redirect));
  }
  for (int second = 0; second < delay; ++second) {
    if (!sleepSeconds(1)) return Failed;
  }
  if (stopping()) return Failed;
  // A copy: a redirect during the handshake changes the server list.
  const ServerEntry entry = servers_.back();
  for (const ZadReconnection& stage : entry.schedule) {
    for (std::uint32_t count = 0;
         !stopping() && (stage.retryAttempts == 0 || count < stage.retryAttempts); ++count) {
      NetworkStatus result = Failed;
      if (attempt(entry, agentid, privateKey, certificate, maximumZadVersion, result) ==
          Attempt::kReturn)
        return result;
      if (stopping() || !sleepSeconds(stage.retryWait)) return Failed;
    }
  }
  if (stopping()) return Failed;
  if (servers_.size() > 1) servers_.resize(1);
  log(msg::kZadScheduleExhausted, kFatal);
  return Failed;
}

ZadConnectionManager::Attempt ZadConnectionManager::attempt(
    const ServerEntry& entry, std::string& agentid, evp_pkey_st* privateKey, x509_st* certificate,
    std::uint8_t maximumZadVersion, NetworkStatus& result) {
  const int socket = netxxx_socket("tcp");
  if (socket < 0) {
    log(msg::kZadSocketFailed, kError);
    result = Failed;
    return Attempt::kReturn;
  }
  sockaddr_in address{};
  if (entry.port <= 0 || entry.port > 65535 ||
      netxxx_svcaddr(entry.host.c_str(), nullptr, static_cast<std::uint16_t>(entry.port),
                     &address) == 0 ||
      clntxxx_connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                      timings_.connectWait) != 0) {
    log(msg::kZadTcpConnectFailed, kError);
    closeSocket(socket);
    return Attempt::kFailed;
  }
  // Small frames answer each other: without this the greeting's two writes
  // and the introduction wait for delayed acknowledgements.
  int noDelay = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  int nonBlocking = 1;
  if (::ioctl(socket, FIONBIO, &nonBlocking) != 0) {
    log(msg::kZadNonBlockingFailed, kError);
    closeSocket(socket);
    return Attempt::kFailed;
  }
  expectedHost_ = entry.host;
  SSL* session = nullptr;
  if (InitializeSSL(&session, socket, privateKey, certificate, TLS_client_method()) != 0)
    return Attempt::kFailed;
  if (!tlsConnect(session, socket)) {
    SSL_free(session);
    closeSocket(socket);
    if (stopping()) {
      result = Failed;
      return Attempt::kReturn;
    }
    return Attempt::kFailed;
  }
  if (trust_.allowUnverified) log(msg::kZadServerUnverified, kWarning);
  if (hasConnection(agentid)) drop_and_cleanup_ssl_connection(agentid);
  connections_[agentid] = AgentZadConnection{session, socket, privateKey, certificate, {}};
  if (stopping()) {
    result = Failed;
    return Attempt::kReturn;
  }
  const NetworkStatus status = handshake(agentid, maximumZadVersion);
  switch (status) {
    case VersionMismatchFailure:
    case NotAuthorized:
    case AlreadyConnected:
      stop();
      result = status;
      return Attempt::kReturn;
    case Ok:
      result = Ok;
      return Attempt::kReturn;
    default:
      break;
  }
  if (stopping()) {
    result = Failed;
    return Attempt::kReturn;
  }
  // A redirect that failed has dropped this attempt's connection already.
  const auto found = connections_.find(agentid);
  if (found != connections_.end() && found->second.session == session)
    drop_and_cleanup_ssl_connection(agentid);
  return Attempt::kFailed;
}

int ZadConnectionManager::InitializeSSL(ssl_st** session, int socket, evp_pkey_st* privateKey,
                                        x509_st* certificate, const ssl_method_st* method) {
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(method);
  if (context == nullptr) {
    closeSocket(socket);
    throw VI18NError(kFacilityVadi, msg::kZadSetupFailed,
                     I18NMessage::Parameter("Creation of SSL Context failed"));
  }
  SSL_CTX_free(context_);
  context_ = context;
  SSL_CTX_set_options(context_, SSL_OP_ALL);
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  const bool verify = !trust_.allowUnverified;
  if (verify) {
    SSL_CTX_set_default_verify_paths(context_);
    if (!trust_.caFile.empty() &&
        SSL_CTX_load_verify_locations(context_, trust_.caFile.c_str(), nullptr) != 1) {
      ERR_clear_error();
      log(msg::kZadCaFileUnreadable, kWarning, I18NMessage::Parameter(trust_.caFile));
    }
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, verifyProxy);
  } else {
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  }

  SSL* ssl = SSL_new(context_);
  if (ssl == nullptr) {
    closeSocket(socket);
    log(msg::kZadSessionFailed, kError);
    ERR_clear_error();
    return -1;
  }
  const BIO_METHOD* bioMethod = tls_transport::socketMethodWithoutSignal();
  BIO* bio = bioMethod != nullptr ? BIO_new(bioMethod) : nullptr;
  if (bio != nullptr) {
    BIO_set_fd(bio, socket, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
  } else {
    SSL_set_fd(ssl, socket);
  }
  if (verify) {
    SSL_set_app_data(ssl, &trust_.serverCertificate);
    if (isAddress(expectedHost_)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), expectedHost_.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, expectedHost_.c_str());
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(ssl, expectedHost_.c_str());
    }
  }
  const auto refuse = [&](int result, int message) {
    const int code = SSL_get_error(ssl, result);
    SSL_free(ssl);
    closeSocket(socket);
    log(message, kError, result, code);
    ERR_clear_error();
    return -1;
  };
  int result = SSL_use_PrivateKey(ssl, privateKey);
  if (result <= 0) return refuse(result, msg::kZadPrivateKeyRefused);
  result = SSL_use_certificate(ssl, certificate);
  if (result <= 0) return refuse(result, msg::kZadCertificateRefused);
  *session = ssl;
  return 0;
}

bool ZadConnectionManager::tlsConnect(ssl_st* session, int socket) {
  int timeouts = 0;
  for (;;) {
    ERR_clear_error();
    const int result = SSL_connect(session);
    if (isRegistrationMode()) {
      X509* peer = SSL_get1_peer_certificate(session);
      const bool insecure =
          peer != nullptr && X509_get_signature_nid(peer) != NID_sha256WithRSAEncryption;
      X509_free(peer);
      if (insecure) {
        log(msg::kZadInsecureProxyCertificate, kError);
        return false;
      }
    }
    if (result == 1) return true;
    const int code = SSL_get_error(session, result);
    if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
      const long verdict = SSL_get_verify_result(session);
      if (!trust_.allowUnverified && verdict != X509_V_OK) {
        log(msg::kZadServerCertificateRefused, kError,
            I18NMessage::Parameter(X509_verify_cert_error_string(verdict)));
      }
      log(msg::kZadTlsConnectFailed, kError, result, code);
      ERR_clear_error();
      return false;
    }
    const int waited = waitonsocket(socket, code == SSL_ERROR_WANT_READ ? 0 : 1);
    if (waited == 2) {
      log(msg::kZadTlsWaitFailed, kError);
      return false;
    }
    if (waited == 3) ++timeouts;
    if (stopping()) return false;
    if (timeouts > kMaxTimeouts) {
      log(msg::kZadTimedOut, kError);
      return false;
    }
  }
}

int ZadConnectionManager::waitonsocket(int socket, int mode) {
  short events = 0;
  if (mode == 0 || mode == 2) events |= POLLIN;
  if (mode == 1 || mode == 2) events |= POLLOUT;
  pollfd fds[2] = {{socket, events, 0}, {wakeFd_, POLLIN, 0}};
  const int ready =
      ::poll(fds, wakeFd_ >= 0 ? 2 : 1, static_cast<int>(timings_.selectWait.count()));
  if (stopping()) return 3;
  if (ready < 0) return errno == EINTR ? 3 : 2;
  if (ready == 0) return 3;
  if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return 2;
  // A closed peer shows as readable: the read then finds the end.
  if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) return 0;
  if ((fds[0].revents & POLLOUT) != 0) return 1;
  return 3;
}

int ZadConnectionManager::rawsend(const std::string& agentid, const std::uint8_t* bytes, int length,
                                  bool quiet) {
  AgentZadConnection& connection = getAgentZadConnection(agentid);
  if (length <= 0) return Ok;
  // Reporting Ok while stopping would let a caller think unsent bytes left.
  if (stopping()) throw Failed;
  int timeouts = 0;
  for (;;) {
    ERR_clear_error();
    const int written = SSL_write(connection.session, bytes, length);
    if (written > 0) return Ok;
    const int code = SSL_get_error(connection.session, written);
    if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
      if (!quiet) log(msg::kZadWriteFailed, kError, written, code);
      ERR_clear_error();
      throw Failed;
    }
    const int waited = waitonsocket(connection.socket, code == SSL_ERROR_WANT_READ ? 0 : 1);
    if (waited == 2) {
      if (!quiet) log(msg::kZadWriteWaitFailed, kError);
      throw Failed;
    }
    if (waited == 3) ++timeouts;
    if (timeouts > kMaxTimeouts) {
      if (!quiet) log(msg::kZadWriteTimedOut, kError);
      throw Failed;
    }
    if (stopping()) throw Failed;
  }
}

int ZadConnectionManager::rawrecv(const std::string& agentid, std::uint8_t* buffer, int length,
                                  bool waitAll) {
  if (length <= 0) return 0;
  AgentZadConnection& connection = getAgentZadConnection(agentid);
  int filled = 0;
  if (!connection.unread.empty()) {
    filled = static_cast<int>(std::min<std::size_t>(connection.unread.size(), length));
    std::memcpy(buffer, connection.unread.data(), static_cast<std::size_t>(filled));
    connection.unread.erase(connection.unread.begin(), connection.unread.begin() + filled);
    if (filled == length) return 0;
  }
  int budget = waitAll ? 30 : 5;
  int timeouts = 0;
  for (;;) {
    if (timeouts > kMaxTimeouts) {
      log(msg::kZadReadTimedOut, kError);
      throw Failed;
    }
    if (stopping()) return 0;
    ERR_clear_error();
    const int read = SSL_read(connection.session, buffer + filled, length - filled);
    if (read > 0) {
      filled += read;
      if (filled == length) return 0;
      continue;
    }
    const int code = SSL_get_error(connection.session, read);
    if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
      log(msg::kZadReadFailed, kError, read, code);
      ERR_clear_error();
      throw Failed;
    }
    if (budget == 0 && !waitAll) {
      // Kept for the next read, so the stream stays aligned.
      connection.unread.assign(buffer, buffer + filled);
      return WouldHaveBlocked;
    }
    budget -= 5;
    const int waited = waitonsocket(connection.socket, code == SSL_ERROR_WANT_READ ? 0 : 1);
    if (waited == 2) {
      if (!stopping()) log(msg::kZadReadWaitFailed, kError);
      throw Failed;
    }
    if (waited == 3) ++timeouts;
  }
}

int ZadConnectionManager::sendampmessage(const std::string& agentid, const Message& message,
                                         bool quiet) {
  if (stopping()) return -1;
  // One write of the whole frame: the bytes on the wire are the same as
  // three writes, in one record.
  const std::vector<std::uint8_t> frame = frameBytes(message.msgType, message.msgPayload);
  try {
    rawsend(agentid, frame.data(), static_cast<int>(frame.size()), quiet);
  } catch (NetworkStatus) {
    return -1;
  }
  return 0;
}

std::unique_ptr<Message> ZadConnectionManager::getnextampmessage(const std::string& agentid) {
  ConnectionSource source(*this, agentid);
  try {
    return readFrame(source);
  } catch (const FrameLengthError& refused) {
    log(msg::kZadFrameLengthRefused, kError,
        I18NMessage::Parameter(std::to_string(refused.length())));
    drop_and_cleanup_ssl_connection(agentid);
    throw Failed;
  }
}

std::string ZadConnectionManager::payloadtostring(const std::vector<std::uint8_t>& payload) {
  return payloadText(payload);
}

void ZadConnectionManager::send_bye_message(const std::string& agentid, bool quiet) {
  sendampmessage(agentid, *ByeMessage::build(0), quiet);
}

void ZadConnectionManager::drop_and_cleanup_ssl_connection(const std::string& agentid) {
  const auto found = connections_.find(agentid);
  if (found == connections_.end()) return;
  SSL* session = found->second.session;
  if (session != nullptr && SSL_is_init_finished(session) == 1) {
    for (int i = 0; i < kShutdownRepeats; ++i) {
      const int result = SSL_shutdown(session);
      if (result != 0) break;
      const int code = SSL_get_error(session, result);
      if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) break;
    }
  }
  ERR_clear_error();
  SSL_free(session);
  closeSocket(found->second.socket);
  connections_.erase(found);
}

void ZadConnectionManager::drop_connection_with_bye(const std::string& agentid, bool quiet) {
  send_bye_message(agentid, quiet);
  drop_and_cleanup_ssl_connection(agentid);
}

void ZadConnectionManager::shutdown(const std::string& agentid) {
  if (hasConnection(agentid)) drop_connection_with_bye(agentid, false);
}

NetworkStatus ZadConnectionManager::awaitAnswer(std::string& agentid,
                                                std::unique_ptr<Message>& answer) {
  const auto start = timings_.Clock().Now();
  for (;;) {
    answer = getnextampmessage(agentid);
    if (answer != nullptr) return Ok;
    // Nothing more will come once stopping: no use waiting out the limit.
    if (stopping()) return Failed;
    if (timings_.Clock().Now() - start > timings_.answerWait) {
      log(msg::kZadTimedOut, kError);
      return Failed;
    }
  }
}

NetworkStatus ZadConnectionManager::handshake(std::string& agentid,
                                              std::uint8_t maximumZadVersion) {
  if (stopping()) return Failed;
  std::uint8_t greeting[4] = {};
  rawrecv(agentid, greeting, 4, true);
  if (stopping() || std::memcmp(greeting, "ZAD", 3) != 0) return Failed;
  const std::uint8_t offered = greeting[3];
  if (offered < kLowestVersion || (offered > kLowestVersion && offered % 2 == 1)) {
    log(msg::kZadProxyVersionRefused, kError);
    return VersionMismatchFailure;
  }
  const std::uint8_t usable = offered == kLowestVersion ? offered : offered - 1;
  const std::uint8_t chosen = std::min(usable, maximumZadVersion);
  if (stopping()) return Failed;
  rawsend(agentid, reinterpret_cast<const std::uint8_t*>("ZAD"), 3, false);
  if (stopping()) return Failed;
  rawsend(agentid, &chosen, 1, false);
  if (offered > kLowestVersion) {
    if (stopping()) return Failed;
    std::uint8_t second[4] = {};
    rawrecv(agentid, second, 4, true);
    if (stopping()) return Failed;
    negotiatedVersion_ = second[3];
    if (negotiatedVersion_ > maximumZadVersion || negotiatedVersion_ < kLowestVersion) {
      log(msg::kZadNegotiatedVersionRefused, kError);
      return VersionMismatchFailure;
    }
  }

  const bool registering = isRegistrationMode();
  if (registering) {
    if (!agentid.empty()) {
      // The connection follows the id that is emptied.
      connections_[""] = std::move(getAgentZadConnection(agentid));
      connections_.erase(agentid);
      agentid.clear();
    }
    if (sendampmessage(agentid, Message(REGISTER, {}), false) != 0) return Failed;
  } else {
    std::array<std::uint8_t, kSessionIdSize> id{};
    if (!sessionId(id)) {
      if (!stopping()) {
        log(msg::kZadSetupFailed, kError,
            I18NMessage::Parameter("Unable to generate seed for session id"));
      }
      return Failed;
    }
    std::vector<std::uint8_t> payload(agentid.begin(), agentid.end());
    payload.push_back(0);
    payload.insert(payload.end(), id.begin(), id.end());
    if (stopping()) return Failed;
    if (sendampmessage(agentid, ConnectMessage(std::move(payload)), false) != 0) return Failed;
  }

  std::unique_ptr<Message> answer;
  if (awaitAnswer(agentid, answer) != Ok || stopping()) return Failed;
  switch (answer->msgType) {
    case OKAY:
      if (registering) {
        std::string assigned = payloadtostring(answer->msgPayload);
        AgentZadConnection moved = std::move(getAgentZadConnection(agentid));
        connections_.erase(agentid);
        connections_[assigned] = std::move(moved);
        agentid = std::move(assigned);
      }
      return Ok;
    case IP_ADDRESS_REDIRECT:
    case HOST_NAME_REDIRECT: {
      if (negotiatedVersion_ < kRedirectVersion) return Failed;
      const AgentZadConnection& current = getAgentZadConnection(agentid);
      return static_cast<RedirectMessage&>(*answer).handle(*this, agentid, current.privateKey,
                                                           current.certificate);
    }
    case AMPERROR: {
      const auto& error = static_cast<const ZadErrorMessage&>(*answer);
      NetworkStatus result = Failed;
      switch (error.code()) {
        case 1:
          log(msg::kZadNotAuthorized, kError);
          result = NotAuthorized;
          break;
        case 2:
          log(msg::kZadAlreadyConnected, kError);
          result = AlreadyConnected;
          break;
        case 3:
          log(msg::kZadRegistrationUnavailable, kError);
          break;
        default:
          log(msg::kZadUnknownProxyError, kError);
          break;
      }
      const std::string text = error.text();
      if (!text.empty()) log(msg::kNetworkOperationFailed, kError, I18NMessage::Parameter(text));
      return result;
    }
    default:
      return Failed;
  }
}

}  // namespace ZAD
