#include "messaging/zmq_broker_service.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "messaging/passthrough_protocol.h"
#include "messaging/peer_session_interface.h"
#include "messaging/tvo_error.h"
#include "messaging/zmq_message.h"
#include "messaging/zmq_socket.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/memory_stream.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/sockets_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"

namespace tavro {

namespace {

constexpr int kServiceHighWaterMark = 50000;
constexpr int kServiceMonitoredEvents = ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED;
constexpr std::chrono::milliseconds kDefaultIdleResetLimit{60000};
// Forgetting this many clients asks the allocator to give memory back.
constexpr std::size_t kTrimAfterForgotten = 32;
constexpr const char* kInProcessPeer = "in-process";
constexpr const char* kUnknownPeer = "unknown";

std::string Text(const MessageInterface& part) {
  return std::string(static_cast<const char*>(part.Data()), static_cast<std::size_t>(part.Size()));
}

// Where a message came from: TCP messages carry their connection's
// descriptor as metadata (beside the peer's address, which libzmq attaches
// with it); in-process ones carry none. One lookup answers both questions.
struct RouterSource {
  bool overTcp = true;
  int descriptor = -1;
};
RouterSource RouterSourceOf(MessageInterface& part) {
  auto* message = dynamic_cast<ZMQMessage*>(&part);
  if (message == nullptr) return {};
  const int descriptor = message->SourceDescriptor();
  return {descriptor >= 0, descriptor};
}

// A plaintext TLS handshake record holding a ClientHello: a peer starting
// anew. The lengths must agree, so that an encrypted handshake record of a
// running session is not taken for one.
bool StartsTlsSession(const MessageInterface& part) {
  const auto* bytes = static_cast<const unsigned char*>(part.Data());
  if (bytes == nullptr || part.Size() < 9 || bytes[0] != 22 || bytes[1] != 3 || bytes[5] != 1)
    return false;
  const std::size_t recordLength = (std::size_t{bytes[3]} << 8) | bytes[4];
  const std::size_t helloLength =
      (std::size_t{bytes[6]} << 16) | (std::size_t{bytes[7]} << 8) | bytes[8];
  return recordLength >= 4 && helloLength <= recordLength - 4;
}

// The client random of a ClientHello record: a hello repeated after the
// server asked for another key share keeps it; a new session does not.
std::string HelloRandom(const MessageInterface& part) {
  constexpr std::size_t kRandomOffset = 11;
  constexpr std::size_t kRandomSize = 32;
  if (part.Size() < kRandomOffset + kRandomSize) return {};
  return std::string(static_cast<const char*>(part.Data()) + kRandomOffset, kRandomSize);
}

}  // namespace

ZMQBrokerService::ZMQBrokerService(
    ZMQContextInterface& context, ZMQMessagePumpInterface& pump,
    patterns::LifetimeManagerInterface& lifetime, patterns::ThreadpoolInterface& threadpool,
    patterns::I18NMessageSerializerInterface& serializer, patterns::XLogWriterInterface& xlog,
    patterns::TraceWriterInterface& trace, patterns::SocketsInterface& sockets,
    const LocalConnectionFactory& localConnectionFactory, const ProtocolFactory& protocolFactory,
    const std::function<std::string()>& nameProvider,
    const BrokerServiceConfiguration& configuration)
    : context_(context),
      pump_(pump),
      threadpool_(threadpool),
      lifetime_(lifetime),
      serializer_(serializer),
      trace_(trace),
      sockets_(sockets),
      localConnectionFactory_(localConnectionFactory),
      protocolFactory_(protocolFactory),
      nameProvider_(nameProvider),
      configuration_(configuration),
      monitorEndpoint_("inproc://" + nameProvider()),
      localEndpoint_("inproc://" + nameProvider()),
      faults_(xlog, std::chrono::milliseconds(configuration.faultLogInterval)),
      idleResetLimit_(configuration.clientTimeout > 0
                          ? std::chrono::milliseconds(configuration.clientTimeout)
                          : kDefaultIdleResetLimit) {}

ZMQBrokerService::~ZMQBrokerService() {
  try {
    Stop();
  } catch (...) {
    // The pump is gone or stopped; it closes its sockets itself.
  }
}

std::shared_ptr<BrokerInterface> ZMQBrokerService::CreateLocalConnection() {
  std::string endpoint;
  {
    std::lock_guard<std::mutex> lock(endpointMutex_);
    endpoint = localEndpoint_;
  }
  return localConnectionFactory_(endpoint);
}

void ZMQBrokerService::CheckPort() {
  const int socket = sockets_.Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket < 0) throw VI18NError(facility::kOstv, msg::kSocketCreateFailed, kSeverityFatal);
  // Connections of an earlier run lingering in TIME_WAIT must not fail the
  // check; a listening socket still does (Linux semantics).
  const int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr =
      ::inet_addr(configuration_.address.empty() ? "0.0.0.0" : configuration_.address.c_str());
  address.sin_port = htons(static_cast<std::uint16_t>(configuration_.port));
  const int bound =
      sockets_.Bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  sockets_.CloseSocket(socket);
  if (bound != 0)
    throw MakeTvoError(msg::kBrokerPortUnavailable, kSeverityFatal,
                       {static_cast<int>(configuration_.port)});
}

void ZMQBrokerService::Start() {
  std::lock_guard<std::mutex> startLock(startMutex_);
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    if (routerSocket_) throw MakeTvoText("The ZeroMQ broker service has already started.");
  }
  if (configuration_.port != -1) CheckPort();
  ZMQSocket router(context_, ZMQ_ROUTER);
  router.Monitor(monitorEndpoint_, kServiceMonitoredEvents);
  ZMQSocket monitor(context_, ZMQ_PAIR);
  monitor.Connect(monitorEndpoint_);
  router.SetOption(ZMQ_ROUTER_MANDATORY, 1);
  // Option 41 is raw ROUTER mode in libzmq 4, which our DEALER clients
  // cannot talk to: it is deliberately not set. A peer reconnecting under
  // its identity while its old connection lingers takes the identity over
  // instead of being refused.
  router.SetOption(ZMQ_ROUTER_HANDOVER, 1);
  router.SetOption(ZMQ_SNDHWM, kServiceHighWaterMark);
  router.SetOption(ZMQ_RCVHWM, kServiceHighWaterMark);
  router.Bind(localEndpoint_);
  boundPort_ = -1;
  if (configuration_.port != -1) {
    router.Bind("tcp://" +
                (configuration_.address.empty() ? std::string("*") : configuration_.address) + ":" +
                std::to_string(configuration_.port));
    char endpoint[256] = {};
    std::size_t length = sizeof endpoint;
    if (context_.zmq_getsockopt(router.Handle(), ZMQ_LAST_ENDPOINT, endpoint, &length) == 0) {
      const char* colon = std::strrchr(endpoint, ':');
      boundPort_ = colon != nullptr ? std::atoi(colon + 1) : configuration_.port;
    }
  }
  std::weak_ptr<ZMQBrokerService> weak = patterns::ShareWithLifetime(lifetime_, this);
  const SocketRef routerSocket(router);
  const SocketRef monitorSocket(monitor);
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    routerSocket_ = routerSocket;
    monitorSocket_ = monitorSocket;
  }
  pump_.AddSocket(std::move(router), [weak](MessageInterface** parts, std::size_t count) {
    if (auto self = weak.lock()) self->OnRouterMessage(parts, count);
  });
  pump_.AddSocket(std::move(monitor), [weak](MessageInterface** parts, std::size_t count) {
    if (auto self = weak.lock()) self->OnEventMessage(parts, count);
  });
  if (!sweepArmed_) {
    sweepArmed_ = true;
    ArmSweep();
  }
}

void ZMQBrokerService::Stop() {
  std::lock_guard<std::mutex> startLock(startMutex_);
  SocketRef router;
  SocketRef monitor;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    router = std::exchange(routerSocket_, SocketRef());
    monitor = std::exchange(monitorSocket_, SocketRef());
  }
  if (!router) return;
  pump_.RemoveSocket(router);
  pump_.RemoveSocket(monitor);
  // The pump closes the sockets later, and libzmq releases their endpoints
  // later still: a new start takes fresh in-process names.
  monitorEndpoint_ = "inproc://" + nameProvider_();
  std::lock_guard<std::mutex> endpointLock(endpointMutex_);
  localEndpoint_ = "inproc://" + nameProvider_();
}

void ZMQBrokerService::Attach(const std::weak_ptr<BrokerServiceObserverInterface>& observer) {
  observers_.add(observer);
}

void ZMQBrokerService::Detach(const std::weak_ptr<BrokerServiceObserverInterface>& observer) {
  observers_.remove(observer);
}

std::string ZMQBrokerService::GetClientSystemUUID(const std::string& clientId) {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  auto found = clients_.find(clientId);
  return found == clients_.end() ? std::string() : found->second.systemUUID;
}

void ZMQBrokerService::OnRouterMessage(MessageInterface** parts, std::size_t count) {
  if (count == 0) return;
  MessageInterface& data = *parts[count - 1];
  const auto [overTcp, descriptor] = RouterSourceOf(data);
  if (count != 2) {
    // Any peer can send these at will: logged once, then counted.
    TakeWaitingEvents();
    std::string peer;
    {
      std::lock_guard<std::mutex> lock(clientsMutex_);
      peer = overTcp ? PeerOf(descriptor) : kInProcessPeer;
    }
    faults_.Report(peer, MakeTvoError(msg::kUnexpectedMessageForm),
                   std::chrono::steady_clock::now());
    return;
  }
  const std::string identity = Text(*parts[0]);
  const bool startsSession = overTcp && StartsTlsSession(*parts[1]);
  if (startsSession) TakeWaitingEvents();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(clientsMutex_);
  SweepClients(now, false);
  auto found = clients_.find(identity);
  if (overTcp && (identity.empty() || identity[0] == '_')) {
    // Names beginning with '_' belong to in-process clients, which alone
    // may talk without TLS.
    trace_.Trace(1, "Dropped a message from the TCP client \"" + identity +
                        "\", whose name is reserved for in-process clients.");
    return;
  }
  if (found != clients_.end() && found->second.local == overTcp) {
    // One identity keeps the transport it first came by.
    trace_.Trace(1, "Dropped a message from \"" + identity +
                        "\", a name already in use over another transport.");
    return;
  }
  if (found == clients_.end()) {
    ClientInfo info;
    info.local = !overTcp;
    info.peer = overTcp ? PeerOf(descriptor) : kInProcessPeer;
    NewProtocol(info, now);
    found = clients_.emplace(identity, std::move(info)).first;
  }
  ClientInfo& client = found->second;
  client.lastActivity = now;
  const bool newConnection = descriptor >= 0 && client.descriptor != descriptor;
  if (newConnection) {
    client.descriptor = descriptor;
    client.peer = PeerOf(descriptor);
    connectionClients_[descriptor] = identity;
  }
  // A hello starts a new session whatever state the old one was in: a peer
  // back over a new connection, or one restarting a handshake it left half
  // done, must not be answered from the stale state. The same hello again
  // on the same connection (after a retry request) belongs to the session
  // it began.
  if (startsSession) {
    std::string random = HelloRandom(*parts[1]);
    if (client.fed && (newConnection || random != client.helloRandom)) {
      NewProtocol(client, now);
      client.reset = false;
    }
    client.helloRandom = std::move(random);
  }
  client.fed = true;
  bool ok = true;
  if (client.passthrough) {
    client.reset = false;
    Receive(client, identity, nullptr, *parts[1]);
  } else {
    ok = client.protocol->ReceiveData(*parts[1]);
    if (ok) client.reset = false;
    std::shared_ptr<MessageProtocolInterface> protocol = client.protocol;
    while (std::shared_ptr<MessageInterface> message = protocol->ReadMessage()) {
      const MessageInterface& bytes = *message;
      Receive(client, identity, std::move(message), bytes);
    }
  }
  // A reset client gets nothing until it starts anew; the failing call
  // itself may still carry one alert, so a stale peer learns to reset.
  if (!client.reset) {
    Drain(client, identity);
  } else {
    while (client.protocol->GetDataToSend()) {
    }
  }
  if (!ok) {
    ResetClient(client, identity, "");
  } else {
    LimitBacklog(client, identity);
  }
}

void ZMQBrokerService::Receive(ClientInfo& client, const std::string& identity,
                               std::shared_ptr<MessageInterface> held,
                               const MessageInterface& message) {
  MessageFrame frame;
  const std::size_t offset = frame.ReadEnvelope(message);
  const std::size_t size = static_cast<std::size_t>(message.Size()) - offset;
  const char* payload = size == 0 ? nullptr : static_cast<const char*>(message.Data()) + offset;
  frame.sender = identity;
  switch (frame.type) {
    case PUBLISH_SERVICE:
      if (client.services.insert(frame.service).second) {
        threadpool_.ScheduleAfter(
            patterns::MakeAsync(
                std::weak_ptr<ZMQBrokerService>(patterns::ShareWithLifetime(lifetime_, this)),
                &ZMQBrokerService::NotifyPublish, identity, frame.service),
            0);
      }
      break;
    case SYSTEM_UUID:
      client.systemUUID = size == 0 ? std::string() : std::string(payload, size);
      break;
    default:
      Route(frame, std::move(held), message, offset, client);
      break;
  }
}

void ZMQBrokerService::NewProtocol(ClientInfo& client, std::chrono::steady_clock::time_point now) {
  client.protocol = client.local ? std::make_shared<PassthroughProtocol>() : protocolFactory_();
  client.session = dynamic_cast<PeerSessionInterface*>(client.protocol.get());
  client.passthrough = PassesThrough(*client.protocol);
  if (client.session != nullptr) {
    client.session->ReportFaultsTo(
        [&faults = faults_, peer = client.peer](const VI18NError& error) {
          faults.Report(peer, error, std::chrono::steady_clock::now());
        });
  }
  client.fed = false;
  client.sessionStarted = now;
}

bool ZMQBrokerService::Established(ClientInfo& client) {
  return !client.reset && (client.session == nullptr || client.session->Established());
}

void ZMQBrokerService::ResetClient(ClientInfo& client, const std::string& clientId,
                                   const std::string& why) {
  trace_.Trace(3, "Connection to \"" + clientId + "\" has been reset." + why);
  NewProtocol(client, std::chrono::steady_clock::now());
  client.reset = true;
}

void ZMQBrokerService::LimitBacklog(ClientInfo& client, const std::string& clientId) {
  if (client.session == nullptr) return;
  const std::size_t pending = client.session->PendingBytes();
  if (pending <=
      static_cast<std::size_t>(std::max<std::int64_t>(configuration_.clientBacklogLimit, 0)))
    return;
  ResetClient(client, clientId, " It held " + std::to_string(pending) + " bytes.");
}

void ZMQBrokerService::Route(MessageFrame& frame, std::shared_ptr<MessageInterface> held,
                             const MessageInterface& message, std::size_t offset,
                             ClientInfo& sender) {
  auto destination = clients_.find(frame.destination);
  if (destination == clients_.end()) {
    SendError(sender, frame.sender, frame.requestId,
              MakeTvoError(msg::kNoSuchClient, kSeverityError, {frame.destination}));
    return;
  }
  // Nothing is queued for a client whose session is not up: a peer that
  // never finishes its handshake must not collect data.
  if (((frame.type == REQUEST || frame.type == NOTIFICATION) &&
       destination->second.services.count(frame.service) == 0) ||
      !Established(destination->second)) {
    SendError(
        sender, frame.sender, frame.requestId,
        MakeTvoError(msg::kNoSuchService, kSeverityError, {frame.service, frame.destination}));
    return;
  }
  try {
    // The payload stays where it was decrypted: only the envelope changes.
    ClientInfo& receiver = destination->second;
    if (held) {
      Queue(receiver, destination->first, frame.Encode(std::move(held), offset));
    } else {
      const std::size_t size = static_cast<std::size_t>(message.Size()) - offset;
      ZMQMessage encoded = frame.EncodeMessage(
          size == 0 ? nullptr : static_cast<const char*>(message.Data()) + offset, size);
      if (receiver.passthrough) {
        SendTo(destination->first, std::move(encoded));
      } else {
        receiver.protocol->TakeMessage(std::make_shared<ZMQMessage>(std::move(encoded)));
      }
    }
    Drain(destination->second, destination->first);
    LimitBacklog(destination->second, destination->first);
  } catch (const ZeroMQException& e) {
    SendError(sender, frame.sender, frame.requestId,
              MakeTvoText("Failed to route message due to an unexpected ZMQ error (error code=" +
                          std::to_string(e.code) + ")."));
  }
}

void ZMQBrokerService::SendError(ClientInfo& client, const std::string& clientId,
                                 std::int32_t requestId, const VI18NError& error) {
  patterns::MemoryStream out;
  serializer_.Serialize(*error.GetMessage(), out);
  if (out.GetBuffer().empty()) return;
  MessageFrame frame;
  frame.type = ERROR;
  frame.requestId = requestId;
  frame.destination = clientId;
  frame.version = FRAME_VERSION;
  frame.payload.assign(out.GetBuffer().begin(), out.GetBuffer().end());
  Queue(client, clientId, frame.Encode());
}

void ZMQBrokerService::Queue(ClientInfo& client, const std::string& clientId,
                             std::shared_ptr<ZMQMessage> encoded) {
  if (!client.passthrough) {
    client.protocol->TakeMessage(std::move(encoded));
    return;
  }
  // Nothing else holds a message just encoded.
  SendTo(clientId, std::move(*encoded));
}

void ZMQBrokerService::SendTo(const std::string& clientId, ZMQMessage&& message) {
  if (!routerSocket_) return;  // stopped
  pump_.SendMessage(routerSocket_, clientId.data(), clientId.size(), ZMQ_SNDMORE);
  pump_.SendMessage(routerSocket_, std::move(message), 0);
}

void ZMQBrokerService::Drain(ClientInfo& client, const std::string& clientId) {
  if (!routerSocket_) return;  // stopped
  while (std::shared_ptr<MessageInterface> chunk = client.protocol->GetDataToSend()) {
    pump_.SendMessage(routerSocket_, clientId.data(), clientId.size(), ZMQ_SNDMORE);
    SendChunk(pump_, routerSocket_, std::move(chunk));
  }
}

void ZMQBrokerService::SweepClients(std::chrono::steady_clock::time_point now, bool force) {
  if (!force && now - lastSweep_ < sweepInterval_) return;
  lastSweep_ = now;
  const std::chrono::milliseconds handshakeTimeout(configuration_.handshakeTimeout);
  for (auto entry = clients_.begin(); entry != clients_.end();) {
    ClientInfo& client = entry->second;
    const bool silentReset = client.reset && now - client.lastActivity > idleResetLimit_;
    const bool handshakeOverdue =
        !client.local && now - client.sessionStarted > handshakeTimeout && !Established(client);
    if (!silentReset && !handshakeOverdue) {
      ++entry;
      continue;
    }
    auto named = connectionClients_.find(client.descriptor);
    if (named != connectionClients_.end() && named->second == entry->first)
      connectionClients_.erase(named);
    ++forgottenSinceTrim_;
    entry = clients_.erase(entry);
  }
}

std::string ZMQBrokerService::PeerOf(int descriptor) const {
  auto found = connections_.find(descriptor);
  if (found == connections_.end()) return kUnknownPeer;
  const std::string& address = found->second.address;
  return address.substr(0, address.rfind(':'));
}

void ZMQBrokerService::ArmSweep() {
  const auto period = std::clamp(std::chrono::milliseconds(configuration_.handshakeTimeout) / 4,
                                 std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
  threadpool_.ScheduleAfter(patterns::MakeAsync(std::weak_ptr<ZMQBrokerService>(
                                                    patterns::ShareWithLifetime(lifetime_, this)),
                                                &ZMQBrokerService::OnSweepTimer),
                            static_cast<std::uint32_t>(period.count()));
}

void ZMQBrokerService::OnSweepTimer() {
  // Peers that send nothing more must be forgotten too, so the sweep does
  // not wait for traffic.
  const auto now = std::chrono::steady_clock::now();
  bool trim = false;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    SweepClients(now, true);
    if (forgottenSinceTrim_ >= kTrimAfterForgotten) {
      forgottenSinceTrim_ = 0;
      trim = true;
    }
  }
  faults_.Flush(now);
  // Sessions are freed in many small blocks, which the allocator keeps.
  if (trim) ::malloc_trim(0);
  std::lock_guard<std::mutex> startLock(startMutex_);
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    started = static_cast<bool>(routerSocket_);
  }
  if (started) {
    ArmSweep();
  } else {
    sweepArmed_ = false;
  }
}

void ZMQBrokerService::NotifyPublish(const std::string& clientId, const std::string& serviceName) {
  observers_.notify([&](BrokerServiceObserverInterface& observer) {
    observer.OnServicePublished(*this, clientId, serviceName);
  });
}

void ZMQBrokerService::OnEventMessage(MessageInterface** parts, std::size_t count) {
  // libzmq 4: the event (16 bits) and its value (32 bits: the descriptor
  // for these events), then the endpoint in a second part.
  if (count < 1 || parts[0]->Size() < 6) return;
  std::uint16_t event = 0;
  std::int32_t descriptor = 0;
  std::memcpy(&event, parts[0]->Data(), sizeof event);
  std::memcpy(&descriptor, static_cast<const char*>(parts[0]->Data()) + 2, sizeof descriptor);
  if (event == ZMQ_EVENT_ACCEPTED) {
    std::string address;
    try {
      address = PeerAddress(descriptor);
    } catch (const VI18NError& error) {
      // A peer that closes at once: nothing to announce, and no log flood.
      faults_.Report(kUnknownPeer, error, std::chrono::steady_clock::now());
      return;
    }
    {
      std::lock_guard<std::mutex> lock(clientsMutex_);
      connections_[descriptor] = ConnectionInfo{"", address};
    }
    observers_.notify(
        [&](BrokerServiceObserverInterface& o) { o.OnClientConnected(*this, "", address); });
  } else if (event == ZMQ_EVENT_DISCONNECTED) {
    ConnectionInfo info;
    {
      std::lock_guard<std::mutex> lock(clientsMutex_);
      ForgetClosedConnection(descriptor);
      auto found = connections_.find(descriptor);
      if (found == connections_.end()) return;
      info = found->second;
      connections_.erase(found);
    }
    observers_.notify([&](BrokerServiceObserverInterface& o) {
      o.OnClientDisconnected(*this, info.clientId, info.address);
    });
  }
}

void ZMQBrokerService::ForgetClosedConnection(int descriptor) {
  // A client whose connection closed is gone with its TLS session; if it
  // returns it starts anew. (Clients that stay connected are kept.)
  auto named = connectionClients_.find(descriptor);
  if (named == connectionClients_.end()) return;
  auto client = clients_.find(named->second);
  if (client != clients_.end() && client->second.descriptor == descriptor) {
    clients_.erase(client);
    ++forgottenSinceTrim_;
  }
  connectionClients_.erase(named);
}

void ZMQBrokerService::TakeWaitingEvents() {
  void* monitor = nullptr;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    monitor = monitorSocket_.Handle();
  }
  if (monitor == nullptr) return;
  // On the pump's thread, the only one that uses the socket.
  ZMQMessage event;
  ZMQMessage endpoint;
  while (context_.zmq_msg_recv(event.Handle(), monitor, ZMQ_DONTWAIT) >= 0) {
    MessageInterface* parts[2] = {&event, &endpoint};
    std::size_t count = 1;
    if (event.More() && context_.zmq_msg_recv(endpoint.Handle(), monitor, 0) >= 0) count = 2;
    OnEventMessage(parts, count);
  }
}

std::string ZMQBrokerService::PeerAddress(int descriptor) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ThrowTvoText("Failed to get peer name for socket (error code " + std::to_string(errno) + ").");
  }
  if (storage.ss_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
    char text[22];
    if (::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text) == nullptr) {
      ThrowTvoText("Failed to translate IPv4 address to a string (error code = " +
                   std::to_string(errno) + ")");
    }
    return std::string(text) + ":" + std::to_string(ntohs(in4->sin_port));
  }
  if (storage.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    char text[65];
    if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) {
      ThrowTvoText("Failed to translate IPv6 address to a string (error code = " +
                   std::to_string(errno) + ")");
    }
    return std::string(text) + ":" + std::to_string(ntohs(in6->sin6_port));
  }
  ThrowTvoText("Failed to translate network address to a string - unknown address family");
}

}  // namespace tavro
