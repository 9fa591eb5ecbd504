#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "messaging/broker_service_interface.h"
#include "messaging/message_frame.h"
#include "messaging/message_protocol_interface.h"
#include "messaging/peer_fault_log.h"
#include "messaging/tavro_export.h"
#include "messaging/zmq_context.h"
#include "messaging/zmq_message_pump.h"
#include "patterns/observer_list.h"

class VI18NError;

namespace patterns {
class I18NMessageSerializerInterface;
class LifetimeManagerInterface;
class SocketsInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace tavro {

class PeerSessionInterface;

// The broker: one ROUTER socket on TCP (TLS per client) and on an
// in-process endpoint (passthrough). Routes requests, notifications,
// replies and errors between clients by identity. All socket work runs on
// the message pump's thread.
class TAVRO_API ZMQBrokerService : public BrokerServiceInterface {
 public:
  using LocalConnectionFactory =
      std::function<std::shared_ptr<BrokerInterface>(const std::string&)>;
  using ProtocolFactory = std::function<std::shared_ptr<MessageProtocolInterface>()>;

  ZMQBrokerService(ZMQContextInterface& context, ZMQMessagePumpInterface& pump,
                   patterns::LifetimeManagerInterface& lifetime,
                   patterns::ThreadpoolInterface& threadpool,
                   patterns::I18NMessageSerializerInterface& serializer,
                   patterns::XLogWriterInterface& xlog, patterns::TraceWriterInterface& trace,
                   patterns::SocketsInterface& sockets,
                   const LocalConnectionFactory& localConnectionFactory,
                   const ProtocolFactory& protocolFactory,
                   const std::function<std::string()>& nameProvider,
                   const BrokerServiceConfiguration& configuration);
  ZMQBrokerService(const ZMQBrokerService&) = delete;
  ZMQBrokerService& operator=(const ZMQBrokerService&) = delete;
  ~ZMQBrokerService();

  std::shared_ptr<BrokerInterface> CreateLocalConnection() override;
  void Start() override;
  void Stop() override;
  void Attach(const std::weak_ptr<BrokerServiceObserverInterface>& observer) override;
  void Detach(const std::weak_ptr<BrokerServiceObserverInterface>& observer) override;
  std::string GetClientSystemUUID(const std::string& clientId) override;

  // The TCP port the broker listens on (useful with port 0), or -1.
  int BoundPort() const { return boundPort_; }
  // How long a reset client may stay silent before it is forgotten, and how
  // often that is checked (on the pump's thread, as messages arrive).
  void SetIdleResetLimit(std::chrono::milliseconds limit, std::chrono::milliseconds sweepInterval) {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    idleResetLimit_ = limit;
    sweepInterval_ = sweepInterval;
  }
  // The number of identities the broker keeps a protocol for.
  std::size_t ClientCount() {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    return clients_.size();
  }

  struct ClientInfo {
    bool reset = false;
    // Reached through the in-process endpoint, and so without TLS.
    bool local = false;
    std::shared_ptr<MessageProtocolInterface> protocol;
    // The protocol's session, or null when it has none (passthrough).
    PeerSessionInterface* session = nullptr;
    // The protocol hands messages on unchanged, so the loop reads and sends
    // them without it (nothing ever waits in it).
    bool passthrough = false;
    // The current protocol has been fed data.
    bool fed = false;
    // The client random of the hello that began the current session.
    std::string helloRandom;
    // When the current protocol was made: its handshake time-out runs from here.
    std::chrono::steady_clock::time_point sessionStarted;
    std::unordered_set<std::string> services;
    std::string systemUUID;
    std::chrono::steady_clock::time_point lastActivity;
    // The TCP connection it last spoke over, or -1.
    int descriptor = -1;
    // The peer's address without its port, for the fault log.
    std::string peer;
  };
  struct ConnectionInfo {
    std::string clientId;
    std::string address;
  };

 private:
  void OnRouterMessage(MessageInterface** parts, std::size_t count);
  void OnEventMessage(MessageInterface** parts, std::size_t count);
  // Acts on one message the client sent.
  void Receive(ClientInfo& client, const std::string& identity,
               std::shared_ptr<MessageInterface> held, const MessageInterface& message);
  // The payload is passed apart from the frame: the bytes of `message` from
  // `offset` on, which go on where they arrived when `held` (the same
  // message, or null) allows it (MessageFrame::Encode), else copied once
  // into the routed message.
  void Route(MessageFrame& frame, std::shared_ptr<MessageInterface> held,
             const MessageInterface& message, std::size_t offset, ClientInfo& sender);
  // Gives the client a message just encoded (held by no one else): through
  // its protocol, or straight to its socket when the protocol would pass it
  // on unchanged.
  void Queue(ClientInfo& client, const std::string& clientId, std::shared_ptr<ZMQMessage> encoded);
  // Sends a message to a client whose protocol passes it on unchanged.
  void SendTo(const std::string& clientId, ZMQMessage&& message);
  void SendError(ClientInfo& client, const std::string& clientId, std::int32_t requestId,
                 const VI18NError& error);
  void Drain(ClientInfo& client, const std::string& clientId);
  void NotifyPublish(const std::string& clientId, const std::string& serviceName);
  void NewProtocol(ClientInfo& client, std::chrono::steady_clock::time_point now);
  static bool Established(ClientInfo& client);
  void ResetClient(ClientInfo& client, const std::string& clientId, const std::string& why);
  // Resets a client that makes the broker hold more than the limit for it.
  void LimitBacklog(ClientInfo& client, const std::string& clientId);
  // Forgets reset clients that stay silent and clients whose handshake is
  // overdue; at most once per sweep interval unless forced.
  void SweepClients(std::chrono::steady_clock::time_point now, bool force);
  void ArmSweep();
  void OnSweepTimer();
  std::string PeerOf(int descriptor) const;
  void CheckPort();
  // Handles the connection events already waiting, so that a new
  // connection's first message finds the end of an old one handled.
  void TakeWaitingEvents();
  void ForgetClosedConnection(int descriptor);
  static std::string PeerAddress(int descriptor);

  ZMQContextInterface& context_;
  ZMQMessagePumpInterface& pump_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::I18NMessageSerializerInterface& serializer_;
  patterns::TraceWriterInterface& trace_;
  patterns::SocketsInterface& sockets_;
  LocalConnectionFactory localConnectionFactory_;
  ProtocolFactory protocolFactory_;
  std::function<std::string()> nameProvider_;
  BrokerServiceConfiguration configuration_;
  std::string monitorEndpoint_;
  std::mutex endpointMutex_;
  std::string localEndpoint_;
  // Lock order: startMutex_, then clientsMutex_.
  std::mutex startMutex_;
  int boundPort_ = -1;
  // Changed only on the pump's thread; read by GetClientSystemUUID. Also
  // guards the socket handles, which Stop takes away.
  std::mutex clientsMutex_;
  SocketRef routerSocket_;
  SocketRef monitorSocket_;
  // Before clients_: the protocols' fault sinks point to it.
  PeerFaultLog faults_;
  // The identity last heard on each TCP connection.
  std::unordered_map<int, std::string> connectionClients_;
  std::unordered_map<std::string, ClientInfo> clients_;
  std::map<int, ConnectionInfo> connections_;
  std::chrono::milliseconds idleResetLimit_;
  std::chrono::milliseconds sweepInterval_{1000};
  std::chrono::steady_clock::time_point lastSweep_;
  // Clients forgotten since the allocator was last asked to give memory back.
  std::size_t forgottenSinceTrim_ = 0;
  // A sweep is scheduled on the thread pool; guarded by startMutex_.
  bool sweepArmed_ = false;
  patterns::ObserverList<BrokerServiceObserverInterface> observers_;
};

}  // namespace tavro
