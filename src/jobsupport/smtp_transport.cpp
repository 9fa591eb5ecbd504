#include "jobsupport/smtp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "csl/agent_registry.h"
#include "csl/client_directory.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/i18n_translator.h"
#include "csl/message_ids.h"
#include "csl/system_error_text.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "jobsupport/mail_stop.h"
#include "patterns/base64_encoder.h"

namespace mail {

namespace {

constexpr char kSyst[] = "SYST";

// Cuts a text at every run of the given separators; empty pieces are left out.
std::vector<std::string> tokens(const std::string& text, const char* separators) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(separators, i);
    if (i == std::string::npos) break;
    const std::size_t end = text.find_first_of(separators, i);
    out.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end;
  }
  return out;
}

struct MechanismName {
  const char* name;
  int number;
  bool inEhloLists;
};
constexpr MechanismName kMechanisms[] = {{"plain", 1, true},
                                         {"login", 2, true},
                                         {"cram-md5", 3, true},
                                         {"none", 0, false},
                                         {"anonymous", 0, false}};

const char* outcomeOption(int outcome) {
  switch (outcome) {
    case 0:
      return "/none";
    case 1:
      return "/plain";
    case 2:
      return "/login";
    case 3:
      return "/cram-md5";
    case 4:
      return "";
    case 5:
      return "/fail-negotiation";
    case 6:
      return "/fail";
    default:
      return "/unknown";
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool base64Decode(const std::string& text, std::string& out) {
  std::string buffer(text.size() + 4, '\0');
  std::size_t position = 0;
  int error = 0;
  const std::size_t n = patterns::base64DecodeBlock(
      text.data(), text.size(), reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size(),
      patterns::kBase64RejectOther, &position, &error);
  if (error != 0) return false;
  out.assign(buffer.data(), n);
  return true;
}

std::string base64Encode(const std::string& text) {
  return patterns::base64EncodeToString(text.data(), text.size());
}

std::string socketErrorText(int code) {
  return std::to_string(code) + " " + csl::systemErrorText(static_cast<unsigned>(code));
}

// Sets the name the server's certificate must carry (an address is matched
// against the certificate's addresses) and, when checking, the peer check.
bool checkServerName(SSL* ssl, const std::string& server, bool verify) {
  in6_addr address{};
  const bool literal = inet_pton(AF_INET, server.c_str(), &address) == 1 ||
                       inet_pton(AF_INET6, server.c_str(), &address) == 1;
  if (!literal && !server.empty() && SSL_set_tlsext_host_name(ssl, server.c_str()) != 1)
    return false;
  if (!verify) return true;
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  if (literal) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), server.c_str()) == 1;
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(ssl, server.c_str()) == 1;
}

// OpenSSL writes with write(2): a server that left, or a socket that a stop
// shut down, must fail the write, not raise SIGPIPE in the host process.
class NoPipeSignal {
 public:
  NoPipeSignal() {
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    const sigset_t pipe = Pipe();
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~NoPipeSignal() {
    if (!wasPending_) {
      const sigset_t pipe = Pipe();
      const timespec none{0, 0};
      while (sigtimedwait(&pipe, nullptr, &none) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  NoPipeSignal(const NoPipeSignal&) = delete;
  NoPipeSignal& operator=(const NoPipeSignal&) = delete;

 private:
  static sigset_t Pipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pipe;
  }
  sigset_t previous_{};
  bool wasPending_ = false;
};

std::string localHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace

// --- SMTPMessage ------------------------------------------------------------

void SMTPMessage::setRecipients(const std::string& text) {
  m_recipients = text;
  m_recipientList = tokens(text, ", ");
}

void SMTPMessage::setDefaultFrom() {
  if (!m_from.empty()) return;
  std::string value;
  if (csl::ResolveClientDirectoryIfSet("FromAddressOverride", value, "")) {
    m_from = value;
    return;
  }
  m_from = "WyvAgent_" + localHostName();
  char domain[256] = {};
  if (GetComputerDomainName(domain, sizeof domain) > 0 && domain[0] != '\0')
    m_from += std::string("@") + domain;
}

std::string normalizeMailBody(const std::string& body) {
  std::string out;
  out.reserve(body.size() + body.size() / 16 + 8);
  bool lineStart = true;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lineStart = true;
      continue;
    }
    if (c == '.' && lineStart) out += '.';
    out += c;
    lineStart = false;
  }
  return out;
}

std::string hmacMd5Hex(const std::string& key, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// --- SMTPTransport ----------------------------------------------------------

SMTPTransport::SMTPTransport() = default;

// Frees only what it owns; an open connection is the caller's to close.
// A caller that did not disconnect (a failed connect) leaves the session and
// socket to us: released without a QUIT.
SMTPTransport::~SMTPTransport() {
  SMTPTransport::releaseSSL();
  SMTPTransport::closeSocket();
}

bool SMTPTransport::setLogging(bool on) {
  const bool previous = m_logging;
  m_logging = on;
  return previous;
}

SMTPTransport& SMTPTransport::setPreferredAuthentications(const std::string& text) {
  m_preferred.clear();
  for (const std::string& token : tokens(text, ", ")) {
    for (const MechanismName& m : kMechanisms) {
      if (token == m.name) {
        m_preferred.push_back(m.number);
        break;
      }
    }
  }
  m_hasPreferred = !m_preferred.empty();
  return *this;
}

bool SMTPTransport::sendMessage(SMTPMessage& message, const std::string& server,
                                const std::string& userName, const std::string& password,
                                int port) {
  if (server.empty() || message.m_recipients.empty() || message.m_body.empty()) {
    SMTPError error;
    if (message.m_body.empty()) {
      const std::string text =
          I18NTranslation::defaultStringTranslator().TranslateNumber(msg::kMailNoText);
      report(error, msg::kMailNothingToSend, 3, text.c_str(), nullptr);
    } else {
      report(error, msg::kMailNothingToSend, 3, nullptr, nullptr);
    }
    throw error;
  }
  m_userName = userName;
  m_password = password;
  m_recipients = message.m_recipients;
  bool result = false;
  try {
    result = connect(server, port, "") && authenticate(userName, password) && sendMail(message);
  } catch (...) {
    result = false;
  }
  disconnect();
  std::string description = server + ":" + std::to_string(port) + outcomeOption(m_authOutcome);
  if (m_authOutcome >= 1 && m_authOutcome <= 3) description += ":" + userName;
  SMTPError dropped;
  report(dropped, result ? msg::kMailSent : msg::kMailNotSent, result ? 1 : 3, m_recipients.c_str(),
         description.c_str());
  return result;
}

bool SMTPTransport::connect(const std::string& server, int port,
                            const std::string& taskDataFileName) {
  (void)taskDataFileName;  // no task-data layers here: TLS is never disabled
  m_serverName = server;
  m_verifyFailed = false;
  m_unverifiedWarned = false;
  probeImplicitTls(server, port);
  if (m_verifyFailed) return reportVerifyFailure(server);
  if (!openConnection(server, port)) return false;
  if (m_server_has_ssl && !initializeSSL())
    return m_verifyFailed ? reportVerifyFailure(server) : false;
  if (!recvMessageCode(220)) {
    SMTPError error;
    reportCode(error, msg::kMailServerNoGreeting, 3, m_lastRecvCode);
    return false;
  }
  const std::string hostName = localHostName();
  if (!hello(hostName)) return false;
  // Port 25 stays in clear text, unless there is a log-in, which needs TLS.
  const bool credentials = !m_userName.empty();
  if (m_server_has_tls && !m_server_has_ssl && (port != 25 || credentials)) {
    send("STARTTLS\r\n");
    if (!recvMessageCode(220)) return false;
    m_server_has_ssl = true;
    if (!initializeSSL()) return m_verifyFailed ? reportVerifyFailure(server) : false;
    return hello(hostName);
  }
  return true;
}

bool SMTPTransport::reportVerifyFailure(const std::string& server) {
  SMTPError error;
  report(error, msg::kMailServerUnreachable, 3, server.c_str(), nullptr);
  return false;
}

bool SMTPTransport::probeImplicitTls(const std::string& server, int port) {
  bool tls = false;
  try {
    if (openConnection(server, port)) {
      tls = initializeSSL();
      releaseSSL();
    }
  } catch (const SMTPError&) {
  }
  closeSocket();
  if (tls) m_server_has_ssl = true;
  return tls;
}

bool SMTPTransport::openSocket() {
  m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (m_socket < 0) {
    SMTPError error;
    report(error, msg::kText, 3, m_recipients.c_str(), nullptr);
    throw error;
  }
  if (!adoptMailSocket(m_socket)) {
    ::close(m_socket);
    m_socket = -1;
    throwStopped();
  }
  return true;
}

namespace {

std::atomic<NameResolver> g_resolver{&::getaddrinfo};

// One name lookup on a thread of its own. The resolver cannot be cut short,
// so a stop ends only the wait for it: the thread shares this state and the
// last of the two to let go frees it.
struct NameLookup {
  explicit NameLookup(std::string name) : name(std::move(name)) {}
  ~NameLookup() {
    if (done >= 0) ::close(done);
  }
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  const std::string name;
  // Readable once the resolver returned.
  const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  in_addr address{};
  std::atomic<bool> found{false};
};

void runNameLookup(const std::shared_ptr<NameLookup>& lookup, NameResolver resolver) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (resolver(lookup->name.c_str(), nullptr, &hints, &found) == 0) {
    // The socket is IPv4: the first IPv4 address, wherever it is listed.
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET) continue;
      lookup->address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
      lookup->found.store(true, std::memory_order_release);
      break;
    }
    if (found != nullptr) freeaddrinfo(found);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(lookup->done, &one, sizeof one);
}

}  // namespace

void setNameResolver(NameResolver resolver) noexcept {
  g_resolver.store(resolver != nullptr ? resolver : &::getaddrinfo);
}

bool SMTPTransport::lookUpAddress(const std::string& server, in_addr& address) {
  const auto lookup = std::make_shared<NameLookup>(server);
  if (lookup->done < 0) return false;
  try {
    std::thread(runNameLookup, lookup, g_resolver.load()).detach();
  } catch (const std::system_error&) {
    return false;
  }
  pollfd waits[2] = {{lookup->done, POLLIN, 0}, {mailStopEvent(), POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(waits, 2, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0 || waits[0].revents == 0 || waits[1].revents != 0) return false;
  if (!lookup->found.load(std::memory_order_acquire)) return false;
  address = lookup->address;
  return true;
}

bool SMTPTransport::openConnection(const std::string& server, int port) {
  if (server.empty()) return false;
  openSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool resolved = port > 0 && port <= 65535;
  if (resolved && inet_pton(AF_INET, server.c_str(), &address.sin_addr) != 1)
    resolved = lookUpAddress(server, address.sin_addr);
  if (!resolved || !connectSocket(address)) {
    if (mailStopRequested()) throwStopped();
    SMTPError error;
    report(error, msg::kMailServerUnreachable, 3, server.c_str(), nullptr);
    return false;
  }
  return true;
}

bool SMTPTransport::connectSocket(const sockaddr_in& address) {
  // Without blocking, so that a stop ends the wait at once.
  const int flags = ::fcntl(m_socket, F_GETFL);
  if (flags < 0 || ::fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool connected =
      ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waits[2] = {{m_socket, POLLOUT, 0}, {mailStopEvent(), POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(waits, 2, kConnectTimeoutSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    connected = ready > 0 && waits[1].revents == 0 &&
                ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  if (::fcntl(m_socket, F_SETFL, flags) != 0) return false;
  // A TLS handshake against a silent peer must not hang.
  timeval rtv{kReplyTimeoutSeconds, 0};
  setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &rtv, sizeof rtv);
  return connected && !mailStopRequested();
}

void SMTPTransport::throwStopped() {
  SMTPError error;
  if (!m_stopReported) {
    m_stopReported = true;
    reportParameter(error, msg::kMailStopped, 2, m_serverName);
  }
  throw error;
}

bool SMTPTransport::closeSocket() {
  if (m_socket >= 0) {
    forgetMailSocket(m_socket);
    ::close(m_socket);
  }
  m_socket = -1;
  return true;
}

bool SMTPTransport::disconnect() {
  try {
    if (m_server_has_ssl) releaseSSL();
    closeSocket();
  } catch (...) {
  }
  return true;
}

bool SMTPTransport::initializeSSL() {
  const NoPipeSignal noPipeSignal;
  const char* failed = nullptr;
  std::string why;
  m_sslContext = SSL_CTX_new(TLS_client_method());
  if (m_sslContext == nullptr) {
    failed = "SSL_CTX_new";
  } else if (m_verifyServer && SSL_CTX_set_default_verify_paths(m_sslContext) != 1) {
    failed = "SSL_CTX_set_default_verify_paths";
  } else if (m_verifyServer && !m_caFile.empty() &&
             SSL_CTX_load_verify_locations(m_sslContext, m_caFile.c_str(), nullptr) != 1) {
    failed = "SSL_CTX_load_verify_locations";
    why = "the CA file '" + m_caFile + "' could not be read";
  } else if ((m_ssl = SSL_new(m_sslContext)) == nullptr) {
    failed = "SSL_new";
  } else if (SSL_set_fd(m_ssl, m_socket) != 1) {
    failed = "SSL_set_fd";
  } else if (!checkServerName(m_ssl, m_serverName, m_verifyServer)) {
    failed = "SSL_set1_host";
  } else {
    const int r = SSL_connect(m_ssl);
    if (r > 0) {
      if (!m_verifyServer && !m_unverifiedWarned && m_logging) {
        m_unverifiedWarned = true;
        I18NMessage::Message(
            msg::kFreeText, kSyst, 2,
            "The certificate of the mail server " + m_serverName +
                " is not checked: its verification is turned off in the e-mail settings.")
            .Log();
      }
      return true;
    }
    failed = "SSL_connect";
    const long verdict = SSL_get_verify_result(m_ssl);
    if (m_verifyServer && verdict != X509_V_OK) {
      why = std::string("its certificate failed the checks: ") +
            X509_verify_cert_error_string(verdict);
    }
    if (m_tracePackets) {
      const std::string text = std::string("SSL_connect failed, SSL_get_error ") +
                               std::to_string(SSL_get_error(m_ssl, r));
      tracePacket(nullptr, 0, text.c_str(), nullptr);
    }
  }
  if (m_tracePackets) {
    std::string text = std::string(failed) + " failed";
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
      char buffer[256];
      ERR_error_string_n(e, buffer, sizeof buffer);
      text += std::string(": ") + buffer;
    }
    tracePacket(nullptr, 0, text.c_str(), nullptr);
  }
  ERR_clear_error();
  if (!why.empty()) {
    // A server that cannot be trusted gets no credentials.
    m_verifyFailed = true;
    if (m_logging) {
      I18NMessage::Message(msg::kFreeText, kSyst, 3,
                           "The mail server " + m_serverName + " is not trusted: " + why + ".")
          .Log();
    }
  }
  return false;
}

bool SMTPTransport::releaseSSL() {
  if (m_ssl != nullptr) SSL_free(m_ssl);
  if (m_sslContext != nullptr) SSL_CTX_free(m_sslContext);
  m_ssl = nullptr;
  m_sslContext = nullptr;
  return true;
}

bool SMTPTransport::hello(const std::string& hostName) {
  if (m_esmtp) {
    send("EHLO " + hostName + "\r\n");
    if (recvMessageCode(250)) {
      parseCapabilities(m_lastRecvMessage);
      return true;
    }
  }
  send("HELO " + hostName + "\r\n");
  if (recvMessageCode(250)) {
    m_offered.assign(1, AuthNone);
    return true;
  }
  SMTPError error;
  reportCode(error, msg::kMailServerRefusedGreeting, 3, m_lastRecvCode);
  return false;
}

void SMTPTransport::parseCapabilities(const std::string& reply) {
  m_offered.clear();
  m_offeredOldForm.clear();
  m_server_has_tls = false;
  std::size_t i = 0;
  while (i < reply.size()) {
    std::size_t end = reply.find("\r\n", i);
    if (end == std::string::npos) end = reply.size();
    const std::string line = lower(reply.substr(i, end - i));
    i = reply.find_first_not_of("\r\n", end);
    if (i == std::string::npos) i = reply.size();
    if (line.size() < 4 || (line[3] != '-' && line[3] != ' ')) continue;
    if (line.size() > 11 && line.compare(4, 8, "starttls") == 0) {
      m_server_has_tls = true;
      continue;
    }
    if (line.size() >= 9 && line.compare(4, 4, "auth") == 0 && (line[8] == ' ' || line[8] == '=')) {
      std::vector<int>& target = line[8] == ' ' ? m_offered : m_offeredOldForm;
      for (const std::string& token : tokens(line.substr(9), ", ")) {
        for (const MechanismName& m : kMechanisms) {
          if (!m.inEhloLists || token != m.name) continue;
          if (m.number == AuthCramMd5) {
            target.insert(target.begin(), m.number);
          } else {
            target.push_back(m.number);
          }
        }
      }
    }
  }
}

bool SMTPTransport::authenticate(const std::string& userName, const std::string& password) {
  m_userName = userName;
  m_password = password;
  m_authOutcome = AuthNegotiationFailed;
  // A server that does not offer STARTTLS may be one whose offer was cut
  // from its answer on the way: the password stays here.
  if (!userName.empty() && m_ssl == nullptr && !m_allowClearTextLogin) {
    m_authOutcome = AuthFailed;
    SMTPError error;
    report(error, msg::kMailSendFailed, 3,
           "the log-in needs TLS, which this session does not have (the mail server offered no "
           "STARTTLS); the password was not sent. AllowClearTextMailServerLogin allows a log-in "
           "in clear text.",
           nullptr);
    return false;
  }
  if (userName.empty() || password.empty()) {
    m_offeredOldForm.clear();
    m_offered.assign(1, AuthNone);
  }
  if (m_offered.empty()) {
    if (!m_offeredOldForm.empty()) {
      m_offered.swap(m_offeredOldForm);
    } else {
      m_offered.assign(1, AuthNone);
    }
  }
  const std::vector<int> order = m_hasPreferred ? m_preferred : m_offered;
  for (const int mechanism : order) {
    if (m_hasPreferred &&
        std::find(m_offered.begin(), m_offered.end(), mechanism) == m_offered.end())
      continue;
    m_authOutcome = AuthFailed;
    if (authenticateWith(mechanism)) {
      m_authOutcome = mechanism;
      return true;
    }
  }
  return false;
}

bool SMTPTransport::authenticateWith(int mechanism) {
  switch (mechanism) {
    case AuthNone:
    case AuthNotAttempted:
    case AuthNegotiationFailed:
      return authNone();
    case AuthPlain:
    case AuthFailed:
      return authPlain();
    case AuthLogin:
      return authLogin();
    case AuthCramMd5:
      return authCramMd5();
    default:
      return false;
  }
}

bool SMTPTransport::authNone() { return true; }

bool SMTPTransport::authPlain() {
  const std::string credentials =
      std::string(1, '\0') + m_userName + std::string(1, '\0') + m_password;
  const std::string encoded = base64Encode(credentials);
  if (encoded.empty() || !sendSecret("AUTH PLAIN " + encoded + "\r\n") || !recvMessageCode(235)) {
    SMTPError error;
    report(error, msg::kMailServerRefused, 3, "AUTH PLAIN", nullptr);
    return false;
  }
  return true;
}

bool SMTPTransport::authLogin() {
  SMTPError error;
  std::string challenge;
  send("AUTH LOGIN\r\n");
  if (!recvMessageCode(334)) {
    reportTextAndCode(error, msg::kMailUnexpectedReply, 3, "AUTH LOGIN", m_lastRecvCode);
    return false;
  }
  if (!base64Decode(m_lastRecvMessage.substr(std::min<std::size_t>(4, m_lastRecvMessage.size())),
                    challenge)) {
    report(error, msg::kMailServerRefused, 3, "AUTH LOGIN", nullptr);
    return false;
  }
  if (lower(challenge) != "username:") {
    report(error, msg::kMailUnexpectedReply, 3, "AUTH LOGIN", "'username:'");
    return false;
  }
  sendSecret(base64Encode(m_userName) + "\r\n");
  if (!recvMessageCode(334)) {
    reportTextAndCode(error, msg::kMailUnexpectedReply, 3, "username", m_lastRecvCode);
    return false;
  }
  if (!base64Decode(m_lastRecvMessage.substr(std::min<std::size_t>(4, m_lastRecvMessage.size())),
                    challenge)) {
    report(error, msg::kMailServerRefused, 3, "AUTH LOGIN", nullptr);
    return false;
  }
  if (lower(challenge) != "password:") {
    report(error, msg::kMailUnexpectedReply, 3, "AUTH LOGIN", "'password:'");
    return false;
  }
  sendSecret(base64Encode(m_password) + "\r\n");
  if (!recvMessageCode(235)) {
    report(error, msg::kMailServerRefused, 3, "AUTH LOGIN", nullptr);
    return false;
  }
  return true;
}

bool SMTPTransport::authCramMd5() {
  SMTPError error;
  send("AUTH CRAM-MD5\r\n");
  if (!recvMessageCode(334)) {
    reportTextAndCode(error, msg::kMailUnexpectedReply, 3, "AUTH CRAM-MD5", m_lastRecvCode);
    return false;
  }
  std::string challenge;
  if (!base64Decode(m_lastRecvMessage.substr(std::min<std::size_t>(4, m_lastRecvMessage.size())),
                    challenge)) {
    report(error, msg::kMailServerRefused, 3, "AUTH CRAM-MD5", nullptr);
    return false;
  }
  while (!challenge.empty() && challenge.front() == '"') challenge.erase(challenge.begin());
  while (!challenge.empty() && challenge.back() == '"') challenge.pop_back();
  const std::string answer = base64Encode(m_userName + " " + hmacMd5Hex(m_password, challenge));
  if (answer.empty() || !sendSecret(answer + "\r\n") || !recvMessageCode(235)) {
    report(error, msg::kMailServerRefused, 3, "AUTH CRAM-MD5", nullptr);
    return false;
  }
  return true;
}

bool SMTPTransport::sendMail(SMTPMessage& message) {
  if (message.m_recipients.empty() || message.m_body.empty()) return false;
  message.setDefaultFrom();
  SMTPError error;
  auto failed = [&](int number) {
    reportCode(error, number, 3, m_lastRecvCode);
    return false;
  };
  send("MAIL FROM:<" + message.m_from + ">\r\n");
  if (!recvMessageCode(250)) return failed(msg::kMailSenderRefused);
  for (const std::string& recipient : message.m_recipientList) {
    send("RCPT TO:<" + recipient + ">\r\n");
    if (!recvMessageCode(250, 251)) return failed(msg::kMailRecipientRefused);
  }
  send("DATA\r\n");
  if (!recvMessageCode(354)) return failed(msg::kMailMessageRefused);
  isotime now{};
  VDateTime::SetToNow(&now);
  char date[64] = {};
  formatDateTimeRfc822(date, now);
  send(std::string("Date: ") + date + "\r\n");
  send("To: " + message.m_recipients + "\r\n");
  send("From: " + message.m_from + "\r\n");
  send("Subject: " + message.m_subject + "\r\n");
  send("Content-Type: text/plain; charset=utf-8\r\n\r\n");
  send(normalizeMailBody(message.m_body));
  send("\r\n.\r\n");
  if (!recvMessageCode(250)) return failed(msg::kMailTextRefused);
  send("QUIT\r\n");
  return true;
}

bool SMTPTransport::sendSecret(const std::string& text) {
  m_secretInFlight = true;
  try {
    send(text);
  } catch (...) {
    m_secretInFlight = false;
    throw;
  }
  m_secretInFlight = false;
  return true;
}

bool SMTPTransport::send(const std::string& text) {
  const NoPipeSignal noPipeSignal;
  long written;
  if (m_server_has_ssl && m_ssl != nullptr) {
    written = text.empty() ? 0 : SSL_write(m_ssl, text.data(), static_cast<int>(text.size()));
  } else {
    written = static_cast<long>(::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL));
  }
  const int socketError = errno;
  if (m_tracePackets) {
    if (written != static_cast<long>(text.size())) {
      const std::string line = "Packet Send Failed - " + std::to_string(written) + " bytes sent";
      tracePacket(nullptr, 0, line.c_str(), "send");
    } else if (m_secretInFlight) {
      // Credentials never reach the trace.
      tracePacket(nullptr, text.size(), "Packet Sent (credentials not shown)", "send");
    } else {
      tracePacket(text.data(), text.size(), "Packet Sent", "send");
    }
  }
  if (written != static_cast<long>(text.size())) {
    if (mailStopRequested()) throwStopped();
    SMTPError error;
    reportParameter(error, msg::kMailSendFailed, 3, socketErrorText(socketError));
    throw error;
  }
  return true;
}

bool SMTPTransport::recv(std::string& text, int& code) {
  const NoPipeSignal noPipeSignal;
  text.clear();
  code = 0;
  auto fail = [&](int number, const std::string* parameter, const char* traceText) {
    if (m_tracePackets) tracePacket(nullptr, 0, traceText, "recv");
    // A stop shows as the end of the stream or as the stop event.
    if (mailStopRequested()) throwStopped();
    SMTPError error;
    if (parameter != nullptr) {
      reportParameter(error, number, 3, *parameter);
    } else {
      report(error, number, 3, nullptr, nullptr);
    }
    throw error;
  };
  for (int packet = 1;; ++packet) {
    // OpenSSL may hold decrypted bytes the socket no longer shows.
    if (!(m_server_has_ssl && m_ssl != nullptr && SSL_pending(m_ssl) > 0)) {
      pollfd p[2] = {{m_socket, POLLIN, 0}, {mailStopEvent(), POLLIN, 0}};
      const int ready = ::poll(p, 2, kReplyTimeoutSeconds * 1000);
      if (p[1].revents != 0) throwStopped();
      if (ready < 0) {
        const std::string e = socketErrorText(errno);
        fail(msg::kMailReceiveFailed, &e, "Packet Receive Socket Error from select call");
      }
      if (ready == 0) fail(msg::kMailServerNoAnswer, nullptr, "Packet Receive Time Limit expired");
    }
    char buffer[4096];
    long peeked;
    if (m_server_has_ssl && m_ssl != nullptr) {
      peeked = SSL_peek(m_ssl, buffer, sizeof buffer);
    } else {
      peeked = ::recv(m_socket, buffer, sizeof buffer, MSG_PEEK);
    }
    if (peeked < 0) {
      const std::string e = socketErrorText(errno);
      fail(msg::kMailReceiveFailed, &e, "Packet Receive Socket Error from recv call");
    }
    if (peeked == 0)
      fail(msg::kMailServerClosed, nullptr, "Packet Receive server closed connection");
    long got;
    if (m_server_has_ssl && m_ssl != nullptr) {
      got = SSL_read(m_ssl, buffer, static_cast<int>(peeked));
    } else {
      got = ::recv(m_socket, buffer, static_cast<std::size_t>(peeked), 0);
    }
    if (got != peeked) {
      const std::string e = socketErrorText(errno);
      fail(msg::kMailReceiveFailed, &e, "Packet Receive Failed");
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // The last complete line decides whether the reply is complete.
    bool complete = false;
    std::size_t end = text.find_last_of("\r\n");
    if (end != std::string::npos) {
      const std::size_t lineEnd = text.find_last_not_of("\r\n", end);
      if (lineEnd != std::string::npos) {
        const std::size_t before = text.find_last_of("\r\n", lineEnd);
        const std::size_t start = before == std::string::npos ? 0 : before + 1;
        const std::string line = text.substr(start, lineEnd + 1 - start);
        if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[1])) &&
            std::isdigit(static_cast<unsigned char>(line[2]))) {
          code = std::atoi(line.substr(0, 3).c_str());
          const char fourth = line.size() > 3 ? line[3] : '\r';
          complete = fourth == ' ' || fourth == '\r' || fourth == '\n';
        } else if (m_tracePackets) {
          tracePacket(nullptr, 0, "SMTP protocol line missing 3 digit code", "recv");
        }
      }
    }
    if (m_tracePackets) {
      std::string label =
          complete ? (packet == 1 ? "Packet Received (complete)"
                                  : "Packet " + std::to_string(packet) + " Received (last one)")
                   : "Packet " + std::to_string(packet) + " Received (continued)";
      tracePacket(buffer, static_cast<std::size_t>(got), label.c_str(), "recv");
    }
    if (complete) {
      m_lastRecvMessage = text;
      return true;
    }
  }
}

bool SMTPTransport::recvMessageCode(int expected1, int expected2) {
  std::string text;
  int code = 0;
  recv(text, code);
  m_lastRecvCode = code;
  return code == expected1 || code == expected2;
}

bool SMTPTransport::recvMessageCode(int expected) { return recvMessageCode(expected, expected); }

void SMTPTransport::report(SMTPError& error, int number, int severity, const char* text1,
                           const char* text2) {
  if (text1 != nullptr) {
    VI18NError entry = text2 != nullptr
                           ? VI18NError(facility::kSyst, number, severity, text1, text2)
                           : VI18NError(facility::kSyst, number, severity, text1);
    entry.ReportToEventLog("Sendmail", text1, static_cast<unsigned>(std::strlen(text1)));
  }
  if (m_logging) {
    I18NMessage::Message message(number, kSyst, severity);
    if (text1 != nullptr) message.AddParameter(text1);
    if (text2 != nullptr) message.AddParameter(text2);
    message.Log();
  }
  error = SMTPError();
}

void SMTPTransport::reportCode(SMTPError& error, int number, int severity, int code) {
  report(error, number, severity, std::to_string(code).c_str(), nullptr);
}

void SMTPTransport::reportTextAndCode(SMTPError& error, int number, int severity,
                                      const std::string& text, int code) {
  report(error, number, severity, text.c_str(), std::to_string(code).c_str());
}

void SMTPTransport::reportParameter(SMTPError& error, int number, int severity,
                                    const std::string& p1) {
  if (m_logging) I18NMessage::Message(number, kSyst, severity, p1).Log();
  error = SMTPError();
}

void SMTPTransport::reportParameters(SMTPError& error, int number, int severity,
                                     const std::string& p1, const std::string& p2) {
  if (m_logging) I18NMessage::Message(number, kSyst, severity, p1, p2).Log();
  error = SMTPError();
}

void SMTPTransport::tracePacket(const void* data, std::size_t length, const char* text,
                                const char* direction) {
  auto log = [](const std::string& line) {
    I18NMessage::Message(msg::kMailText, kSyst, 1, line).Log();
  };
  if (data != nullptr) {
    log("SMTP Packet, size " + std::to_string(length));
  } else if (length != 0) {
    log("SMTP Packet, no packet, expected size " + std::to_string(length));
  } else {
    log("SMTP Packet, no packet");
  }
  if (text != nullptr) log(text);
  if (data == nullptr) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t offset = 0; offset < length; offset += 16) {
    char hex[33] = {};
    char chars[17] = {};
    for (std::size_t i = 0; i < 16; ++i) {
      if (offset + i < length) {
        const unsigned char c = bytes[offset + i];
        std::snprintf(hex + 2 * i, 3, "%02x", c);
        chars[i] = (std::isalnum(c) || std::ispunct(c) || c == ' ') ? static_cast<char>(c) : '.';
      } else {
        hex[2 * i] = hex[2 * i + 1] = ' ';
        chars[i] = ' ';
      }
    }
    char line[128];
    if (direction != nullptr) {
      std::snprintf(line, sizeof line, "%s %04zx  %s ** %s **", direction, offset, hex, chars);
    } else {
      std::snprintf(line, sizeof line, "%04zx  %s ** %s **", offset, hex, chars);
    }
    log(line);
  }
}

}  // namespace mail
