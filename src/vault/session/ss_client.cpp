#include "vault/session/ss_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "csl/agent_utils.h"
#include "csl/disk_device.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_progress.h"
#include "patterns/steady_clock.h"
#include "vault/handshake.h"
#include "vault/netxxx_socket.h"
#include "vault/product_version.h"
#include "vault/reconnect_hook.h"
#include "vault/rpc_msg.h"
#include "vault/session/ss_codecs.h"
#include "vault/session/ss_procedures.h"
#include "vault/socket_helpers.h"
#include "vault/tcp_transport.h"
#include "vault/tls_transport.h"

// The copied connection information holds the vault password.
synchreq::~synchreq() { wipeConnectionSecrets(&coninf); }

bool synchreq::init(const std::string& workDirectory, const SsSession& fromSession) {
  copyConnectionInfo(&coninf, &fromSession.params);
  try {
    workdir = workDirectory;
  } catch (...) {
    return false;
  }
  std::strncpy(safeset, coninf.taskName, sizeof safeset - 1);
  safeset[sizeof safeset - 1] = '\0';
  return true;
}

namespace ss_client {

using Parameter = I18NMessage::Parameter;

constexpr uint32_t kDefaultMaxMsgSize = 139264;
constexpr int32_t kNewestRpcVersion = 7002;
constexpr int32_t kAuthErrorStatus = 7;
constexpr int32_t kStatusCallStarted = 4;
constexpr int32_t kProgVersMismatch = 9;
constexpr size_t kComputerNameMax = 79;

const char* sset() { return GetFacilityName(facility::kSset); }

void log(int number, int severity) { I18NMessage::LogMessage(number, sset(), severity); }
void log(int number, int severity, Parameter p1) {
  I18NMessage::LogMessage(number, sset(), severity, p1);
}
void log(int number, int severity, Parameter p1, Parameter p2) {
  I18NMessage::LogMessage(number, sset(), severity, p1, p2);
}

void report(VProgress* reporter, int number, std::vector<Parameter> parameters = {}) {
  if (reporter != nullptr) reporter->showMessage(number, parameters, false);
}

bool cancelled(VProgress* reporter) { return reporter != nullptr && reporter->IsCancelled(); }

// The host's name up to its first dot, at most 79 characters; empty on
// failure.
std::string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  std::string text(name);
  text = text.substr(0, text.find('.'));
  if (text.size() > kComputerNameMax) text.resize(kComputerNameMax);
  return text;
}

std::vector<std::string> splitAddresses(const char* server) {
  std::vector<std::string> addresses;
  std::string current;
  for (const char* p = server; *p != '\0'; ++p) {
    if (*p == ';' || *p == ' ') {
      if (!current.empty()) addresses.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) addresses.push_back(current);
  return addresses;
}

// Whether the security messages are written for this request.
bool logsSecurity(const req* request) {
  return !(request != nullptr && request->kind == 2 && (csl::taskDataStackState() & 1) == 0);
}

bool readSizes(SsSession* session) {
  if (clnt_control(session->client, &session->maxSendSize, nullptr, 4) < 1) return false;
  if (clnt_control(session->client, &session->recvSize, nullptr, 3) < 1) return false;
  session->usablePayload = session->maxSendSize - (session->maxSendSize > 4095 ? 512 : 128);
  return true;
}

// Fails the attempt: frees the session.
int32_t fail(SsSession** session, int32_t result) {
  ss_freesession(*session);
  *session = nullptr;
  return result;
}

// The RPC version and the largest message by the vault's version.
struct VersionRule {
  int32_t rpcVersion = 0;   // 0: unchanged
  uint32_t maxMsgSize = 0;  // 0: unchanged
};

VersionRule versionRule(const std::string& vaultVersion) {
  const ProductVersion version(vaultVersion);
  auto below = [&version](const char* text) {
    return compareProductVersions(version, ProductVersion(text)) < 0;
  };
  VersionRule rule;
  if (below("7.50.0000")) {
    rule.rpcVersion = 6000;
  } else if (below("7.50.7140")) {
    rule.rpcVersion = 7000;
  } else if (below("7.50.7162")) {
    rule.rpcVersion = 7001;
  }
  if (below("5.90.0000")) {
    rule.maxMsgSize = 8192;
  } else if (below("7.50.0000")) {
    rule.maxMsgSize = 32768;
  } else if (below("7.50.7140")) {
    rule.maxMsgSize = 40960;
  }
  return rule;
}

// Runs the handshake; 1, or the attempt's failure result.
// A vault whose certificate does not verify: said once, with what to do,
// and not retried, since every attempt meets the same certificate.
bool certificateRejected(SsSession* session) {
  const auto* tls = dynamic_cast<const TLSTransport*>(session->transport.get());
  if (tls == nullptr || tls->certificateRejection().empty()) return false;
  log(msg::kVaultHandshakeFailed, csl::kSeverityError,
      Parameter(" " + tls->certificateRejection()));
  return true;
}

void logHandshakeFailed() {
  log(msg::kVaultHandshakeFailed, csl::kSeverityInformation, Parameter(""));
}

int32_t runHandshake(SsSession* session, const std::shared_ptr<VSocket>& socket, int32_t mode,
                     std::string& vaultVersion, int32_t& protection) {
  ClientInfo info;
  char address[32] = {};
  clnt_getlocaladdress(session->client, address, sizeof address);
  info.address = address;
  info.account = session->params.account;
  info.userName = session->params.user;
  info.password = session->params.password;
  info.securityMode = mode;
  ClientHSContext context(socket, &info, session);
  ClientHandShake handshake(&context);
  int32_t result = -1;
  try {
    result = handshake.run();
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    log(msg::kText, csl::kSeverityInformation, I18NMessage::MessageParameter(error));
    session->lastStatus = kAuthErrorStatus;
    return kSsAttemptRetry;
  } catch (const TransportError& error) {
    session->lastStatus = kAuthErrorStatus;
    if (certificateRejected(session)) return kSsAttemptUntrusted;
    I18NMessage::LogMessage(msg::kVaultHandshakeTransport, sset(), csl::kSeverityFatal,
                            Parameter(error.getErrorCode()), Parameter(error.getSystemError()),
                            Parameter(error.getCount()));
    return kSsAttemptRetry;
  } catch (...) {
    session->lastStatus = kAuthErrorStatus;
    if (certificateRejected(session)) return kSsAttemptUntrusted;
    logHandshakeFailed();
    return kSsAttemptRetry;
  }
  if (result == 1) {
    vaultVersion = handshake.message2.text;
    protection = handshake.result;
    return 1;
  }
  session->lastStatus = kAuthErrorStatus;
  if (certificateRejected(session)) return kSsAttemptUntrusted;
  if (result == 0) return kSsAttemptRefused;
  logHandshakeFailed();
  return kSsAttemptRetry;
}

// Puts the transport the vault chose under the connection manager; false
// when the chosen protection cannot be set up.
bool applyProtection(SsSession* session, int32_t protection, bool securityLogged) {
  NetTransport* chosen = nullptr;
  int message = 0;
  switch (protection) {
    case 1:
      chosen = session->encryptedTransport.get();
      message = msg::kVaultSecurityBlowfish;
      break;
    case 2: {
      auto aes = std::make_unique<Encryption::AES>();
      if (aes->open(1, session->encryptedTransport->keyText().c_str()) == 0) return false;
      auto transport = std::make_unique<EncryptedTransport>(session->transport.get(), aes.get());
      session->encryptedTransport = std::move(transport);
      session->cipher = std::move(aes);
      chosen = session->encryptedTransport.get();
      message = msg::kVaultSecurityAes;
      break;
    }
    case 3:
      chosen = session->transport.get();
      message = msg::kVaultSecurityTls;
      break;
    default:
      chosen = session->transport.get();
      message = msg::kVaultSecurityNone;
      break;
  }
  if (securityLogged) log(message, csl::kSeverityInformation);
  session->mgr.setTransport(chosen);
  return true;
}

}  // namespace ss_client

void ss_freesession(SsSession* session) {
  if (session == nullptr) return;
  // A worker left running would outlive the session it works for.
  ss_stopworker(session);
  session->catalog.reset();
  session->synchSet.reset();
  if (session->kind == kSsNullSession || session->kind == kSsLocalSession) {
    if (session->volumeDevice) {
      session->volumeDevice->closeCached();
      csl::dev_dassgn(std::move(session->volumeDevice));
    }
  }
  session->trailerBuffer.clear();
  session->mgr.releaseTransport();
  if (session->client != nullptr) {
    clnt_destroy(session->client);
    session->client = nullptr;
  }
  delete session;
}

VaultAddressParts splitVaultAddress(const std::string& address) {
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close != std::string::npos) {
      const bool withPort = address.size() > close + 1 && address[close + 1] == ':';
      return {address.substr(1, close - 1), withPort ? address.substr(close + 2) : ""};
    }
  }
  const size_t colon = address.find(':');
  // A second colon makes it an IPv6 address without a port.
  if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos)
    return {address, ""};
  return {address.substr(0, colon), address.substr(colon + 1)};
}

SsSession* ss_connect(conninfo* params, isotime* serverTime, const unsigned char* clientSettings,
                      VProgress* reporter, int32_t attempts, const req* request,
                      int32_t* attemptResult, const VaultTimings& timings) {
  using namespace ss_client;
  if (attempts <= 0) return nullptr;
  if (attempts == 1) attempts = 2;
  const bool configuredTls = params->forceTls;
  for (int32_t i = 1; i <= attempts; ++i) {
    // Retries try the other transport, but never fall back from a forced TLS.
    if (i > 1 && !configuredTls) params->forceTls = (i % 2) == 0;
    report(reporter, msg::kProgressVaultAttempt, {Parameter(i)});
    SsSession* session = nullptr;
    const int32_t result = ss_handshakeattempt(&session, params, serverTime, clientSettings,
                                               reporter, request, timings);
    if (attemptResult != nullptr) *attemptResult = result;
    if (result == kSsAttemptDone) {
      params->forceTls = configuredTls;
      return session;
    }
    if (result == kSsAttemptFailed || result == kSsAttemptUntrusted) break;
    if (result == kSsAttemptRefused) {
      log(msg::kVaultHandshakeRefused, csl::kSeverityFatal);
      break;
    }
    if (vaultStopRequested()) break;
    if (i < attempts) {
      report(reporter, msg::kProgressVaultRetrying, {Parameter(i), Parameter(attempts)});
      log(msg::kVaultAttemptRetry, csl::kSeverityInformation, Parameter(i), Parameter(attempts));
      timings.Sleep(timings.retryPause);
    } else {
      report(reporter, msg::kProgressVaultAttemptsFailed);
      log(msg::kVaultAttemptsExhausted, csl::kSeverityFatal);
    }
  }
  params->forceTls = configuredTls;
  return nullptr;
}

int32_t ss_handshakeattempt(SsSession** out, conninfo* params, isotime* serverTime,
                            const unsigned char* clientSettings, VProgress* reporter,
                            const req* request, const VaultTimings& timings) {
  using namespace ss_client;
  rpc_maxmsgsize.store(kDefaultMaxMsgSize);
  *out = new (std::nothrow) SsSession;
  if (*out == nullptr) {
    log(msg::kOutOfMemory, csl::kSeverityFatal,
        Parameter(static_cast<unsigned long>(sizeof(SsSession))));
    return kSsAttemptFailed;
  }
  SsSession* session = *out;
  session->reporter = reporter;
  session->mgr.reporter = reporter;
  session->mgr.timings = timings;
  if (clientSettings != nullptr) {
    std::memcpy(session->clientSettings, clientSettings, kClientSettingsSize);
    session->hasClientSettings = true;
  }

  if (params->server[0] == '\0') {
    session->kind = std::strcmp(params->transport, "NULL") == 0 ? kSsNullSession : kSsLocalSession;
    session->state = 2;
    if (serverTime != nullptr && VDateTime::SetToNowChecked(serverTime) < 1)
      return fail(out, kSsAttemptFailed);
    return kSsAttemptDone;
  }

  const std::vector<std::string> addresses = splitAddresses(params->server);
  patterns::SteadyClockInterface& clock = timings.Clock();
  const auto deadline = clock.Now() + std::chrono::seconds(params->retryPeriod);
  bool socketLibraryBound = false;
  // The first pass runs even with a retry period of 0: that is a quick
  // single try, not no try at all.
  for (int pass = 1; pass == 1 || (clock.Now() < deadline && !vaultStopRequested()); ++pass) {
    if (pass > 1) {
      // A delay of 0 still waits a second: a vault that is down is not
      // dialled in a loop for the whole period.
      for (int32_t left = std::max(params->retryDelay, 1); left > 0; --left) {
        report(reporter, msg::kProgressVaultRetryCountdown, {Parameter(pass), Parameter(left)});
        if (cancelled(reporter)) {
          log(msg::kCancelledByUser, csl::kSeverityFatal);
          return fail(out, kSsAttemptFailed);
        }
        timings.Sleep(timings.countdownSecond);
      }
    }
    if (params->dialUp != 0) {
      // Dial-up networking is not available on this platform.
      if (loadRasApi() != 0) {
        log(msg::kDialUpUnavailable, csl::kSeverityError);
        return fail(out, kSsAttemptFailed);
      }
    }
    if (!socketLibraryBound) {
      if (params->rpcVersion == 0) params->rpcVersion = kNewestRpcVersion;
      copyConnectionInfo(&session->params, params);
      session->kind = kSsServerSession;
      session->flags = params->flags & kConnInfoSimulateNoData;
      if (netxxx_loadwinsock(session->socketLibrary, sizeof session->socketLibrary) < 1) {
        logSocketError();
        continue;
      }
      socketLibraryBound = true;
    }
    session->mgr.maxReconnectAttempts = params->retryPeriod / std::max(params->retryDelay, 30);
    session->mgr.reconnectWaitMs = params->retryDelay * 1000;
    session->state = 2;
    if (session->params.serviceNumberCount == 0) {
      session->params.serviceNumbers[0] = kSsDefaultServiceNumber;
      session->params.serviceNumberCount = 1;
    }

    std::string connected;
    for (const std::string& address : addresses) {
      report(reporter, msg::kProgressVaultConnecting, {Parameter(address)});
      if (cancelled(reporter)) {
        log(msg::kCancelledByUser, csl::kSeverityFatal);
        return fail(out, kSsAttemptFailed);
      }
      const VaultAddressParts parts = splitVaultAddress(address);
      const std::string& host = parts.host;
      std::vector<int32_t> ports(
          session->params.serviceNumbers,
          session->params.serviceNumbers + session->params.serviceNumberCount);
      if (!parts.port.empty()) ports = {std::atoi(parts.port.c_str())};
      for (int32_t port : ports) {
        session->params.currentServiceNumber = port;
        params->currentServiceNumber = port;
        sockaddr_in socketAddress{};
        if (netxxx_svcaddr(host.c_str(), "BRTP", static_cast<uint16_t>(port), &socketAddress) < 1)
          continue;
        session->mgr.setConnInfo(&socketAddress, sizeof socketAddress);
        log(msg::kVaultConnecting, csl::kSeverityInformation, Parameter(host), Parameter(port));
        const ServiceDescriptor descriptor{session->params.transport, kStreamService, nullptr};
        session->client =
            clnt_create(&descriptor, reinterpret_cast<const sockaddr*>(&socketAddress),
                        sizeof socketAddress, static_cast<uint32_t>(session->params.rpcProgram),
                        static_cast<uint32_t>(session->params.rpcVersion),
                        static_cast<int32_t>(session->params.flags), timings);
        if (session->client != nullptr) {
          session->host = host;
          break;
        }
      }
      if (session->client != nullptr) {
        connected = address;
        break;
      }
    }
    if (session->client == nullptr) continue;

    std::strncpy(params->server, connected.c_str(), sizeof params->server - 1);
    std::strncpy(session->params.server, connected.c_str(), sizeof session->params.server - 1);
    report(reporter, msg::kProgressVaultConnected);
    if (cancelled(reporter)) {
      log(msg::kCancelledByUser, csl::kSeverityFatal);
      return fail(out, kSsAttemptFailed);
    }

    // Security and transport.
    const bool securityLogged = logsSecurity(request);
    if (securityLogged)
      log(msg::kVaultConnected, csl::kSeverityInformation, Parameter(session->params.server));
    if (session->hasClientSettings)
      clnt_control(session->client, session->clientSettings, nullptr, 0);
    if (session->params.clientTimeout != 0)
      clnt_control(session->client, &session->params.clientTimeout, nullptr, 1);
    if (!readSizes(session)) return fail(out, kSsAttemptFailed);
    int32_t mode = ClientInfo::kEncryption;
    if (!session->params.encrypted) {
      mode = ClientInfo::kNoEncryption;
    } else if (session->params.forceTls) {
      mode = ClientInfo::kTls;
    }
    // The socket belongs to the transports from here on.
    clnt_control(session->client, nullptr, nullptr, 8);
    auto socket = std::make_shared<NetxxxSocket>(session->client->socket);
    if (mode == ClientInfo::kTls) {
      session->transport =
          std::make_unique<TLSTransport>(socket, session->host, timings.tlsHandshakeWait);
    } else {
      session->transport = std::make_unique<TcpTransport>(socket);
    }
    session->cipher = std::make_unique<Encryption::Blowfish128>();
    session->encryptedTransport =
        std::make_unique<EncryptedTransport>(session->transport.get(), session->cipher.get());

    std::string vaultVersion;
    int32_t protection = 0;
    const int32_t handshaken = runHandshake(session, socket, mode, vaultVersion, protection);
    if (handshaken != 1) return fail(out, handshaken);
    if (!applyProtection(session, protection, securityLogged)) return fail(out, kSsAttemptFailed);
    if (!session->mgr.transport->isSecure() && session->mgr.transport == session->transport.get()) {
      if (session->params.encrypted) {
        // Asked for protection, but the vault left the connection in clear.
        logHandshakeFailed();
        session->lastStatus = kAuthErrorStatus;
        return fail(out, kSsAttemptRetry);
      }
      I18NMessage::LogMessage(msg::kVaultConnectionUnencrypted, sset(), csl::kSeverityWarning,
                              Parameter(session->params.server));
    }

    const VersionRule rule = versionRule(vaultVersion);
    if (rule.rpcVersion != 0 && rule.rpcVersion < session->params.rpcVersion) {
      params->rpcVersion = rule.rpcVersion;
      session->params.rpcVersion = rule.rpcVersion;
      session->client->version = static_cast<uint32_t>(rule.rpcVersion);
    }
    if (rule.maxMsgSize != 0) {
      rpc_maxmsgsize.store(rule.maxMsgSize);
      uint64_t size = rule.maxMsgSize;
      if (clnt_control(session->client, &size, nullptr, 14) < 1) return fail(out, kSsAttemptFailed);
      size = rule.maxMsgSize;
      if (clnt_control(session->client, &size, nullptr, 13) < 1) return fail(out, kSsAttemptFailed);
      if (!readSizes(session)) return fail(out, kSsAttemptFailed);
    }

    SsStatusReply status;
    if (ss_status(session, &status, false) < 1) return fail(out, kSsAttemptRetry);
    clnt_setvers(session->client, status.protocolLevel);
    if (status.protocolLevel >= 3000) {
      unsigned char extended = 0;
      if (ss_statusex(session, &extended) >= 1 && extended == 1) {
        session->kind = kSsExtendedServerSession;
        log(msg::kVaultExtendedMode, csl::kSeverityInformation);
      }
    }

    if (params->password[0] == '\0') {
      log(msg::kLoginSkippedNoPassword, csl::kSeverityError, Parameter(params->user));
      return kSsAttemptDone;
    }
    if (params->account[0] != '\0' && params->user[0] != '\0' && serverTime != nullptr) {
      if (ss_login(session, params, serverTime, request) < 1) return fail(out, kSsAttemptFailed);
    }
    return kSsAttemptDone;
  }

  std::string services;
  for (int32_t i = 0; i < params->serviceNumberCount; ++i)
    services += std::to_string(params->serviceNumbers[i]) + " ";
  I18NMessage::LogMessage(msg::kVaultNoConnection, sset(),
                          (params->flags & kConnInfoQuietConnectFailure) != 0
                              ? csl::kSeverityWarning
                              : csl::kSeverityError,
                          Parameter(params->server), Parameter(services));
  return fail(out, kSsAttemptFailed);
}

int32_t ss_status(SsSession* session, SsStatusReply* reply, bool force) {
  using namespace ss_client;
  if (session->statusDone && !force) {
    if (reply != nullptr) *reply = session->statusReply;
    return 1;
  }
  session->statusDone = true;
  session->lastStatus = kStatusCallStarted;
  session->statusTime = static_cast<int32_t>(std::time(nullptr));
  session->lastStatus = session->mgr.clnt_call(
      session->client, SSNULLOP, nullptr, nullptr, reinterpret_cast<xdrproc_t>(xdr_ss_status_reply),
      &session->statusReply, session->mgr.timings.ReplyTimeoutMs(), false);
  if (session->lastStatus != 0) {
    log(msg::kStatusCallFailed, csl::kSeverityError,
        Parameter(std::string("ss_status(): ") + rpcStatusText(session->lastStatus)));
    return 0;
  }
  session->mgr.sessionId = static_cast<uint32_t>(session->statusReply.sessionId);
  if (reply != nullptr) *reply = session->statusReply;
  return 1;
}

int32_t ss_statusex(SsSession* session, unsigned char* extended) {
  using namespace ss_client;
  session->lastStatus =
      session->mgr.clnt_call(session->client, SSSTATUSEX, nullptr, nullptr,
                             reinterpret_cast<xdrproc_t>(xdr_ss_statusex_reply), extended,
                             session->mgr.timings.ReplyTimeoutMs(), false);
  if (session->lastStatus != 0) {
    log(msg::kStorageCallFailed, csl::kSeverityError, makeRpcStatusParameter(session->lastStatus));
    return 0;
  }
  return 1;
}

int32_t ss_login(SsSession* session, conninfo* params, isotime* serverTime, const req* request) {
  using namespace ss_client;
  if (session->kind != kSsServerSession && session->kind != kSsExtendedServerSession) {
    log(msg::kLoginWithoutServer, csl::kSeverityError);
    return 0;
  }
  report(session->reporter, msg::kProgressLoggingIn, {Parameter(params->user)});
  if (cancelled(session->reporter)) return 0;
  if (session->statusReply.protocolLevel < 3) {
    log(msg::kStorageCallFailed, csl::kSeverityError, makeRpcStatusParameter(kProgVersMismatch));
    return 0;
  }
  // The user name keys the password block, so an empty one cannot be sent:
  // refused as the vault refuses an unknown user.
  if (params->user[0] == '\0') {
    log(msg::kLoginUserRefused, csl::kSeverityFatal, Parameter(params->user));
    return 0;
  }
  std::string computer = computerName();
  char address[32] = {};
  clnt_getlocaladdress(session->client, address, sizeof address);
  std::string version = kSsClientVersion;
  SsLoginArgs args;
  args.account = params->account;
  args.user = params->user;
  args.password = params->password;  // left holding the enciphered block
  args.computerName = computer.data();
  args.localAddress = address;
  args.clientVersion = version.data();
  SsLoginReply reply;
  session->lastStatus = session->mgr.clnt_call(
      session->client, SSCONNECT, reinterpret_cast<xdrproc_t>(xdr_ss_login_args), &args,
      reinterpret_cast<xdrproc_t>(xdr_ss_login_reply), &reply,
      session->mgr.timings.ReplyTimeoutMs(), false);
  // The session's copy holds what the caller's does.
  std::memcpy(session->params.password, params->password, sizeof params->password);
  if (session->lastStatus != 0) {
    log(msg::kStorageCallFailed, csl::kSeverityError, makeRpcStatusParameter(session->lastStatus));
    return 0;
  }
  if (reply.result > 0) {
    report(session->reporter, msg::kProgressLoggedIn);
    if (cancelled(session->reporter)) return 0;
    if (!reply.vaultId.empty() && params->vaultId[0] == '\0') {
      std::strncpy(params->vaultId, reply.vaultId.c_str(), sizeof params->vaultId - 1);
      std::strncpy(session->params.vaultId, reply.vaultId.c_str(),
                   sizeof session->params.vaultId - 1);
    }
    if (serverTime != nullptr) *serverTime = reply.serverTime;
    if (isValidDateTime(reply.serverTime) && logsSecurity(request)) {
      log(msg::kVaultLoggedIn, csl::kSeverityInformation, Parameter(params->account),
          Parameter(params->user));
    }
    return 1;
  }
  switch (reply.result) {
    case -1:
      log(msg::kLoginTimeRefused, csl::kSeverityError, Parameter(VDateTime(reply.serverTime)));
      break;
    case -2:
      log(msg::kLoginUserRefused, csl::kSeverityFatal, Parameter(params->user));
      break;
    case -3:
      log(msg::kLoginComputerRefused, csl::kSeverityFatal, Parameter(computer));
      break;
    case -4:
      log(msg::kLoginAddressRefused, csl::kSeverityFatal, Parameter(std::string(address)));
      break;
    default:
      log(msg::kLoginRefused, csl::kSeverityError);
      break;
  }
  return 0;
}

std::string ss_computerName() { return ss_client::computerName(); }
