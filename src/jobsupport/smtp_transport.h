#pragma once
// Plain-text mail to one SMTP server: EHLO/HELO, STARTTLS or implicit TLS,
// AUTH PLAIN/LOGIN/CRAM-MD5, MAIL/RCPT/DATA. Outcomes are reported as
// messages of facility "SYST" to the agent log and the event log.

#include <exception>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
struct addrinfo;
struct in_addr;
struct sockaddr_in;

namespace mail {

class SMTPMessage {
 public:
  virtual ~SMTPMessage() = default;

  // Stores the text and splits it at every ',' and ' ' (empty pieces skipped).
  void setRecipients(const std::string& text);
  void setFrom(const std::string& from) { m_from = from; }
  void setSubject(const std::string& subject) { m_subject = subject; }
  void setBody(const std::string& body) { m_body = body; }
  // Fills an empty sender: the host's "FromAddressOverride" when the host
  // answers, else "WyvAgent_<host>[@<domain>]".
  void setDefaultFrom();

  std::vector<std::string> m_recipientList;
  std::string m_from;
  std::string m_recipients;
  std::string m_subject;
  std::string m_body;
};

// One lone LF or CR becomes CR LF; a '.' that starts a line is doubled.
std::string normalizeMailBody(const std::string& body);

// How the transport finds a server given by name: getaddrinfo's form, the
// answer freed with freeaddrinfo. getaddrinfo unless set; null puts it back.
// The lookup runs on a thread of its own, so a stop ends the wait for it.
using NameResolver = int (*)(const char* name, const char* service, const addrinfo* hints,
                             addrinfo** found);
void setNameResolver(NameResolver resolver) noexcept;

// RFC 2104 HMAC over MD5, as 32 lower-case hexadecimal digits.
std::string hmacMd5Hex(const std::string& key, const std::string& text);

// One transport serves one message on one thread: construct, configure,
// sendMessage (or connect/authenticate/sendMail/disconnect), destroy.
class SMTPTransport {
 public:
  enum AuthMechanism {
    AuthNone = 0,
    AuthPlain = 1,
    AuthLogin = 2,
    AuthCramMd5 = 3,
    AuthNotAttempted = 4,
    AuthNegotiationFailed = 5,
    AuthFailed = 6
  };

  // Thrown by the steps; the details were reported before it was thrown.
  class SMTPError : public std::exception {
   public:
    SMTPError() = default;
    const char* what() const noexcept override { return m_text.c_str(); }
    int m_code = 1;
    std::string m_text;
  };

  static constexpr int kReplyTimeoutSeconds = 60;
  static constexpr int kConnectTimeoutSeconds = 30;

  SMTPTransport();
  virtual ~SMTPTransport();
  SMTPTransport(const SMTPTransport&) = delete;
  SMTPTransport& operator=(const SMTPTransport&) = delete;

  // The whole exchange; throws SMTPError only for a missing server,
  // recipients or body.
  virtual bool sendMessage(SMTPMessage& message, const std::string& server,
                           const std::string& userName, const std::string& password, int port);
  virtual bool connect(const std::string& server, int port, const std::string& taskDataFileName);
  virtual bool authenticate(const std::string& userName, const std::string& password);
  virtual bool sendMail(SMTPMessage& message);
  // Never throws.
  virtual bool disconnect();
  virtual bool setLogging(bool on);
  virtual bool isLogging() const { return m_logging; }
  virtual bool recv(std::string& text, int& code);
  virtual bool recvMessageCode(int expected1, int expected2);
  virtual bool recvMessageCode(int expected);
  virtual bool send(const std::string& text);
  virtual bool authenticateWith(int mechanism);
  virtual bool authNone();
  virtual bool authPlain();
  virtual bool authLogin();
  virtual bool authCramMd5();
  virtual bool initializeSSL();
  virtual bool releaseSSL();
  virtual bool hello(const std::string& hostName);
  virtual bool openConnection(const std::string& server, int port);
  virtual bool probeImplicitTls(const std::string& server, int port);
  virtual bool openSocket();
  virtual bool closeSocket();
  virtual void reportParameters(SMTPError& error, int number, int severity, const std::string& p1,
                                const std::string& p2);
  virtual void reportParameter(SMTPError& error, int number, int severity, const std::string& p1);
  virtual void reportTextAndCode(SMTPError& error, int number, int severity,
                                 const std::string& text, int code);
  virtual void reportCode(SMTPError& error, int number, int severity, int code);
  // A null text1 writes no event-log entry; a null text2 is left out.
  virtual void report(SMTPError& error, int number, int severity, const char* text1,
                      const char* text2);

  SMTPTransport& enableLogging() {
    m_logging = true;
    return *this;
  }
  SMTPTransport& setEsmtp(bool on) {
    m_esmtp = on;
    return *this;
  }
  SMTPTransport& setTracePackets(bool on) {
    m_tracePackets = on;
    return *this;
  }
  // The server's certificate is checked by default: its chain against the
  // system's trust store and this CA file (PEM, optional), its name against
  // the server name connected to. Turning the check off restores the
  // unchecked session, with a warning in the log once per connection.
  SMTPTransport& setCaFile(const std::string& path) {
    m_caFile = path;
    return *this;
  }
  SMTPTransport& setVerifyServer(bool on) {
    m_verifyServer = on;
    return *this;
  }
  // With a user name set, authentication needs a TLS session (implicit or
  // by STARTTLS): on a session in clear it fails without a word of the
  // credentials sent, unless this allows clear text (off by default).
  SMTPTransport& setAllowClearTextLogin(bool on) {
    m_allowClearTextLogin = on;
    return *this;
  }
  // Names in lower case separated by ',' or ' ': "plain", "login",
  // "cram-md5", "none", "anonymous".
  SMTPTransport& setPreferredAuthentications(const std::string& text);

  // Writes packet trace lines (message 8386 of "SYST").
  static void tracePacket(const void* data, std::size_t length, const char* text,
                          const char* direction);

  void parseCapabilities(const std::string& reply);
  const std::string& lastRecvMessage() const { return m_lastRecvMessage; }
  int lastRecvCode() const { return m_lastRecvCode; }
  int authenticationOutcome() const { return m_authOutcome; }
  const std::vector<int>& offeredMechanisms() const { return m_offered; }
  bool serverHasTls() const { return m_server_has_tls; }
  bool serverHasSsl() const { return m_server_has_ssl; }

 protected:
  int m_socket = -1;
  std::string m_recipients;
  std::string m_userName;
  std::string m_password;
  bool m_logging = false;
  std::string m_lastRecvMessage;
  int m_lastRecvCode = 0;
  std::vector<int> m_offered;
  std::vector<int> m_offeredOldForm;
  bool m_tracePackets = false;
  bool m_esmtp = true;
  bool m_hasPreferred = false;
  std::vector<int> m_preferred;
  int m_authOutcome = AuthNotAttempted;
  SSL_CTX* m_sslContext = nullptr;
  SSL* m_ssl = nullptr;
  bool m_server_has_tls = false;
  bool m_server_has_ssl = false;
  std::string m_caFile;
  bool m_verifyServer = true;
  bool m_allowClearTextLogin = false;
  // The name the certificate must carry: the server as given to connect.
  std::string m_serverName;
  // Set by initializeSSL when the server spoke TLS but failed the checks.
  bool m_verifyFailed = false;
  bool m_unverifiedWarned = false;

 private:
  // Ends an attempt whose server failed the certificate checks.
  bool reportVerifyFailure(const std::string& server);
  // Connects the socket within the connect time-out, unless a stop comes
  // first; leaves it blocking, its reads bounded by the reply time-out.
  bool connectSocket(const sockaddr_in& address);
  // The server's IPv4 address by name; false when it has none or a stop
  // ended the wait (the lookup then finishes on its own).
  bool lookUpAddress(const std::string& server, in_addr& address);
  // Ends the exchange because the service stops: logged once per transport,
  // then thrown.
  [[noreturn]] void throwStopped();
  bool m_stopReported = false;
  // Sends a line that carries credentials; the packet trace shows only its
  // length.
  bool sendSecret(const std::string& text);
  bool m_secretInFlight = false;
};

}  // namespace mail
