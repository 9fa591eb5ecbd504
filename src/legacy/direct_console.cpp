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
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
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

// The hooks of one serving thread's connection. Waiting for and reading a
// request, and sending its answer, each get the connection's time-out as a
// deadline. A request's body ends at its Content-Length: the runtime itself
// would wait for bytes past it, so a document cut short would hold the
// connection instead of earning a fault. The runtime sends nothing for a
// body that ends before its envelope (it takes the end for a peer that
// left) nor for one whose root is not an envelope (it takes it for a plain
// POST), and then either closes or waits for the next request; so such a
// request is noted as owed, the connection is held past its close, and the
// listener answers the fault itself.
struct RequestBounds {
  legacy::ConsoleConnections::Connection* connection = nullptr;
  std::chrono::seconds timeout{0};
  // Per request.
  bool bodyBounded = false;
  ULONG64 bodyLeft = 0;
  bool readPastBody = false;
  ULONG64 bodyLength = 0;
  bool bufferPastBody = false;
  bool parsed = false;
  bool answered = false;
  bool clientKeepAlive = false;
  // Per connection.
  int requestsBegun = 0;
  bool held = false;
  bool heldBodyInBuffer = false;
  int faultKeepAlive = 0;  // requests the fault's header announces; 0: close
  int (*parse)(struct soap*) = nullptr;
  size_t (*recv)(struct soap*, char*, size_t) = nullptr;
  int (*initRecv)(struct soap*) = nullptr;
  int (*finalRecv)(struct soap*) = nullptr;
  int (*initSend)(struct soap*) = nullptr;
  int (*finalSend)(struct soap*) = nullptr;
  int (*close)(struct soap*) = nullptr;
  int (*response)(struct soap*, int, ULONG64) = nullptr;
};
thread_local RequestBounds* activeBounds = nullptr;

void StartDeadline(RequestBounds& bounds) {
  bounds.connection->SetDeadline(legacy::ConsoleConnections::Clock::now() + bounds.timeout);
}

int BoundedParse(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  bounds.bodyBounded = false;
  const int result = bounds.parse(soap);
  bounds.parsed = result == SOAP_OK;
  bounds.bodyLength = soap->length;
  if (!bounds.parsed || soap->length == 0) bounds.bufferPastBody = false;
  // What the client asked of the connection, before any fault changes it.
  bounds.clientKeepAlive = soap->keep_alive != 0;
  if (result == SOAP_OK && soap->length > 0) {
    // What the runtime read past the header is the body's start.
    const ULONG64 buffered = soap->buflen - soap->bufidx;
    bounds.bodyLeft = soap->length > buffered ? soap->length - buffered : 0;
    bounds.bufferPastBody = buffered > soap->length;
    bounds.bodyBounded = true;
  }
  return result;
}

size_t BoundedRecv(struct soap* soap, char* data, size_t size) {
  RequestBounds& bounds = *activeBounds;
  if (bounds.readPastBody) return 0;
  if (!bounds.bodyBounded) return bounds.recv(soap, data, size);
  if (bounds.bodyLeft == 0) {
    bounds.readPastBody = true;
    return 0;
  }
  const size_t got =
      bounds.recv(soap, data, static_cast<size_t>(std::min<ULONG64>(size, bounds.bodyLeft)));
  bounds.bodyLeft -= got;
  return got;
}

// Notes that the connection is held for an owed answer, and whether what
// is left of the owed request's body is all in the buffer: only then can it
// be skipped so that the next bytes begin the next request.
void Hold(RequestBounds& bounds) {
  if (bounds.held) return;
  bounds.held = true;
  bounds.heldBodyInBuffer = bounds.bodyLength > 0 && bounds.bodyLeft == 0 && !bounds.bufferPastBody;
}

int StartRecv(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  if (bounds.parsed && !bounds.answered) {
    // The runtime went on to the next request without answering this one.
    Hold(bounds);
    soap->keep_alive = 0;
    return SOAP_STOP;
  }
  bounds.bodyBounded = false;
  bounds.readPastBody = false;
  bounds.parsed = false;
  bounds.answered = false;
  bounds.clientKeepAlive = false;
  // Once stopping, the connection ends where it would wait for a request.
  if (!bounds.connection->AwaitRequest()) return SOAP_EOF;
  ++bounds.requestsBegun;
  StartDeadline(bounds);
  return bounds.initRecv != nullptr ? bounds.initRecv(soap) : SOAP_OK;
}

int EndRecv(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  bounds.bodyBounded = false;
  bounds.connection->ClearDeadline();
  bounds.connection->RequestRead();
  return bounds.finalRecv != nullptr ? bounds.finalRecv(soap) : SOAP_OK;
}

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
// listener still owes that request its fault.
int CloseUnlessOwed(struct soap* soap) {
  RequestBounds& bounds = *activeBounds;
  if (bounds.held ||
      (bounds.parsed && !bounds.answered && (bounds.readPastBody || soap->error >= SOAP_STOP))) {
    Hold(bounds);
    return SOAP_OK;
  }
  return bounds.close != nullptr ? bounds.close(soap) : SOAP_OK;
}

// The runtime marks every fault as the connection's last answer; the
// listener's own fault keeps the connection the client asked for.
int RespondKeepingAlive(struct soap* soap, int status, ULONG64 count) {
  RequestBounds& bounds = *activeBounds;
  if (bounds.faultKeepAlive > 0) soap->keep_alive = bounds.faultKeepAlive;
  return bounds.response(soap, status, count);
}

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
    soap->fparse = BoundedParse;
    soap->frecv = BoundedRecv;
    soap->fprepareinitrecv = StartRecv;
    soap->fpreparefinalrecv = EndRecv;
    soap->fprepareinitsend = StartSend;
    soap->fpreparefinalsend = EndSend;
    soap->fclose = CloseUnlessOwed;
    soap->fresponse = RespondKeepingAlive;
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
// the whole body was read, so the next bytes are the next request's.
bool AnswerOwedRequest(struct soap* soap, RequestBounds& bounds) {
  bounds.held = false;
  bounds.parsed = false;
  bounds.readPastBody = false;
  // The runtime answers one request more than its maximum.
  const int requestsLeft = vorm::kManagementRequestsPerConnection - bounds.requestsBegun;
  const bool goOn = bounds.clientKeepAlive && bounds.heldBodyInBuffer && requestsLeft > 1;
  if (goOn) soap->bufidx = soap->buflen;
  if (soap->version == 0) soap->version = 1;
  soap_sender_fault(soap, "The request body is not a SOAP envelope", nullptr);
  bounds.faultKeepAlive = goOn ? requestsLeft - 1 : 0;
  const int sent = soap_send_fault(soap);
  bounds.faultKeepAlive = 0;
  if (!goOn || sent != SOAP_FAULT || !soap_valid_socket(soap->socket)) {
    if (soap_valid_socket(soap->socket)) bounds.close(soap);
    return false;
  }
  soap_destroy(soap);
  soap_end(soap);
  soap->error = SOAP_OK;
  soap->max_keep_alive = requestsLeft - 1;
  return true;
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
  for (;;) {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // The slots stay where they are: the deadline watch still serves them.
      for (Slot& slot : slots_) {
        if (!slot.thread.joinable()) continue;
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
