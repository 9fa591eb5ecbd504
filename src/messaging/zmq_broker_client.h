#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "messaging/broker_interface.h"
#include "messaging/message_frame.h"
#include "messaging/message_protocol_interface.h"
#include "messaging/tavro_export.h"
#include "messaging/zmq_context.h"
#include "messaging/zmq_message_pump.h"
#include "patterns/observer_list.h"

namespace patterns {
class AsyncCallbackInterface;
class I18NMessageSerializerInterface;
class LifetimeManagerInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace I18NMessage {
class Message;
}

namespace tavro {

using ProtocolFactory = std::function<std::shared_ptr<MessageProtocolInterface>()>;

// One process's connection to the broker over a DEALER socket that the
// message pump owns. Must be owned by a shared pointer whose owner the
// lifetime manager knows: its connection step runs as a post-construction
// action. All operations may be called from any thread.
//
// Lock order: requestMutex_, a service queue's lock, protocolMutex_, the
// pump's lock. No callback of a caller runs under any of them.
class TAVRO_API ZMQBrokerClient : public BrokerInterface {
 public:
  ZMQBrokerClient(ZMQContextInterface& context, ZMQMessagePumpInterface& pump,
                  patterns::LifetimeManagerInterface& lifetime,
                  patterns::ThreadpoolInterface& threadpool,
                  patterns::I18NMessageSerializerInterface& serializer,
                  patterns::XLogWriterInterface& xlog, patterns::TraceWriterInterface& trace,
                  const ProtocolFactory& protocolFactory,
                  const std::function<std::string()>& nameProvider, const std::string& identity,
                  const std::string& systemUUID, const std::string& endpoint,
                  unsigned short minimumVersion, unsigned short maximumVersion);
  ZMQBrokerClient(const ZMQBrokerClient&) = delete;
  ZMQBrokerClient& operator=(const ZMQBrokerClient&) = delete;

  void PublishService(const std::string& service,
                      const std::weak_ptr<MessageHandlerInterface>& handler,
                      std::size_t maxConcurrency) override;
  void RequestAsync(const std::string& client, const std::string& service, const void* data,
                    std::size_t size,
                    const std::shared_ptr<RequestCallbackInterface>& callback) override;
  void RequestAsyncTimeout(const std::string& client, const std::string& service, const void* data,
                           std::size_t size, unsigned int timeoutMilliseconds,
                           const std::shared_ptr<RequestCallbackInterface>& callback) override;
  void Notify(const std::string& client, const std::string& service, const void* data,
              std::size_t size) override;
  void Attach(const std::weak_ptr<BrokerObserverInterface>& observer) override;
  void Detach(const std::weak_ptr<BrokerObserverInterface>& observer) override;
  virtual ~ZMQBrokerClient();

  // Links a pump callback to the client without keeping it alive; when the
  // pump drops the callback, pending requests fail with 118/4644.
  class MessageHandler;
  // Runs the requests and notifications of one published service.
  class ServiceQueue;

 private:
  struct PendingRequest {
    std::string destination;
    std::shared_ptr<RequestCallbackInterface> callback;
  };
  struct PublishedService {
    std::weak_ptr<MessageHandlerInterface> handler;
    std::shared_ptr<ServiceQueue> queue;
  };

  void Connect(const std::function<std::string()>& nameProvider, const std::string& identity,
               const std::string& endpoint);
  std::weak_ptr<ZMQBrokerClient> Weak();
  std::int32_t CreateRequest(const std::string& client, const std::string& service,
                             const void* data, std::size_t size,
                             const std::shared_ptr<RequestCallbackInterface>& callback);
  void AddRequest(std::int32_t id, const std::string& destination,
                  const std::shared_ptr<RequestCallbackInterface>& callback);
  void ExpireRequest(std::int32_t id);
  using HandlerRef = std::weak_ptr<MessageHandlerInterface>;
  using PendingNode = std::unordered_map<std::int32_t, PendingRequest>::node_type;
  // An answer's callback: an error, or a reply to a request still pending
  // (`waiting`) whose callback `pending` holds, or nothing.
  void HandleError(const MessageFrame& frame, const PendingNode& pending);
  void HandleNotification(MessageFrame& frame, const HandlerRef& service);
  void HandleReply(const MessageFrame& frame, bool waiting, const PendingNode& pending);
  void HandleRequest(MessageFrame& frame, const HandlerRef& service);
  // Queues a reply or error for the pool: one item carries every answer
  // that arrives before it starts, instead of one item each.
  void PostAnswer(MessageFrame&& frame);
  void DeliverAnswers();
  // Queues the frame for the service it names, with that service's handler,
  // so that the pool thread running it needs none of our locks to find it.
  void InvokeService(MessageFrame&& frame,
                     void (ZMQBrokerClient::*handle)(MessageFrame&, const HandlerRef&));
  void OnDealerMessage(MessageInterface** parts, std::size_t count);
  void OnEventMessage(MessageInterface** parts, std::size_t count);
  void Dispatch(MessageFrame& frame);
  void Reset();
  // Gives the encoded envelope to the protocol and sends what it makes.
  void Send(std::shared_ptr<ZMQMessage> encoded);
  void SendLowLevelMessages();
  // Drains for every caller counted in drainRequests_, the first of them the
  // caller itself; sends `last` (if any) on `socket` after the first drain.
  void ServeDrains(SocketRef socket, std::shared_ptr<ZMQMessage> last);
  // Hands the protocol's chunks to the pump until it has none.
  void DrainProtocol();
  void SendPublishedServices();
  void SendSystemUUID();
  bool ValidateSenderVersion(std::uint16_t version) const;
  // Takes the pending request answered by the frame, if the frame comes
  // from where the request went (or from the broker itself); requestMutex_
  // held.
  PendingNode TakeAnswered(const MessageFrame& frame);
  std::vector<char> SerializedMessage(const I18NMessage::Message& message);
  void NotifyObservers(void (BrokerObserverInterface::*event)(BrokerInterface&, const std::string&),
                       const std::string& address);
  void FailPending(const VI18NError& error);

  ZMQContextInterface& context_;
  ZMQMessagePumpInterface& pump_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::I18NMessageSerializerInterface& serializer_;
  patterns::XLogWriterInterface& xlog_;
  patterns::TraceWriterInterface& trace_;
  ProtocolFactory protocolFactory_;
  std::mutex requestMutex_;
  std::atomic<std::int32_t> nextRequestId_{0};
  std::unordered_map<std::int32_t, PendingRequest> pendingRequests_;
  std::unordered_map<std::string, PublishedService> publishedServices_;
  // Messages the protocol gave OnDealerMessage; the pump's loop only.
  std::vector<std::shared_ptr<MessageInterface>> received_;
  // Chunks DrainProtocol took and has yet to send; its one drainer only.
  std::vector<std::shared_ptr<MessageInterface>> drained_;
  // Answers read by the pump and not yet taken by a pool item; set while
  // such an item is posted and has not started.
  std::mutex answersMutex_;
  std::vector<MessageFrame> answers_;
  bool answersPosted_ = false;
  // Calls of SendLowLevelMessages not yet served: the caller that raises it
  // from 0 drains for every caller that raises it meanwhile.
  std::atomic<int> drainRequests_{0};
  // Guards which protocol is current: each protocol call is atomic by
  // itself, so the pump feeding it and a pool thread sending through it
  // share the lock; only Reset, which replaces it, takes it alone.
  std::shared_mutex protocolMutex_;
  std::shared_ptr<MessageProtocolInterface> protocol_;
  // The protocol passes messages on unchanged: what arrives is read without
  // it. Changed by Reset, read on the pump's loop.
  std::atomic<bool> passthrough_{false};
  std::uint16_t minimumVersion_;
  std::uint16_t maximumVersion_;
  std::string systemUUID_;
  std::atomic<SocketRef> dealerSocket_{};
  std::atomic<SocketRef> monitorSocket_{};
  std::weak_ptr<ZMQBrokerClient> weakSelf_;
  patterns::ObserverList<BrokerObserverInterface> observers_;
};

}  // namespace tavro
