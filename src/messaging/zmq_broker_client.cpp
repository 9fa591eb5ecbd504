#include "messaging/zmq_broker_client.h"

#include <zmq.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <utility>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "messaging/passthrough_protocol.h"
#include "messaging/tvo_error.h"
#include "messaging/zmq_message.h"
#include "messaging/zmq_socket.h"
#include "patterns/async_callback_interface.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/memory_stream.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace tavro {

namespace {

constexpr int kClientHighWaterMark = 50000;
constexpr int kClientMonitoredEvents =
    ZMQ_EVENT_CONNECTED | ZMQ_EVENT_CONNECT_RETRIED | ZMQ_EVENT_DISCONNECTED;

// The envelope's fields; the payload is encoded from the caller's bytes.
MessageFrame OutgoingFrame(FrameType type, std::int32_t id, const std::string& client,
                           const std::string& service) {
  MessageFrame frame;
  frame.type = type;
  frame.requestId = id;
  frame.destination = client;
  frame.service = service;
  frame.version = FRAME_VERSION;
  return frame;
}

// Empties a list kept between calls when the scope ends, however it ends.
struct ClearOnExit {
  std::vector<std::shared_ptr<MessageInterface>>& list;
  ~ClearOnExit() { list.clear(); }
};

// Turns a frame around so it goes back to whoever sent it.
void ReturnToSender(MessageFrame& frame) {
  frame.service.clear();
  std::swap(frame.destination, frame.sender);
  frame.sender.clear();
}

}  // namespace

class ZMQBrokerClient::MessageHandler {
 public:
  using Member = void (ZMQBrokerClient::*)(MessageInterface**, std::size_t);
  MessageHandler(std::weak_ptr<ZMQBrokerClient> client, Member member)
      : client_(std::move(client)), member_(member) {}
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  void operator()(MessageInterface** parts, std::size_t count) const {
    if (auto client = client_.lock()) ((*client).*member_)(parts, count);
  }

  ~MessageHandler() {
    if (auto client = client_.lock()) client->FailPending(MakeTvoError(msg::kMessagePumpStopped));
  }

 private:
  std::weak_ptr<ZMQBrokerClient> client_;
  Member member_;
};

// A service's requests and notifications wait here in arrival order and
// run on the pool, at most `limit` at once. A runner takes one item after
// another until none is left, so a steady stream costs one pool item per
// runner rather than one per message. Whenever items wait and every runner
// is inside a handler (which may block), one more runner is posted while the
// limit allows, so nothing waits for a handler that blocks.
class ZMQBrokerClient::ServiceQueue : public std::enable_shared_from_this<ServiceQueue> {
 public:
  using Work = std::shared_ptr<patterns::AsyncCallbackInterface>;

  ServiceQueue(patterns::ThreadpoolInterface& pool, std::size_t limit)
      : pool_(pool), limit_(std::max<std::size_t>(limit, 1)) {}
  ServiceQueue(const ServiceQueue&) = delete;
  ServiceQueue& operator=(const ServiceQueue&) = delete;

  // From the pump's loop the runner is posted once the pass ends: the items
  // that arrive meanwhile go with it, for one wake-up.
  void Push(Work work, ZMQMessagePumpInterface& pump) {
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(work));
      post = NeedsRunnerLocked();
    }
    if (post) pump.AfterPass([self = shared_from_this()] { self->Post(); });
  }

 private:
  class Runner;

  // Counts the runner to be posted, if one is needed.
  bool NeedsRunnerLocked() {
    if (items_.empty() || free_ != 0 || runners_ >= limit_) return false;
    ++runners_;
    ++free_;
    return true;
  }

  void Post();

  // A runner's loop, on a pool thread.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (items_.empty()) {
        --runners_;
        --free_;
        return;
      }
      Work work = std::move(items_.front());
      items_.pop_front();
      --free_;
      const bool post = NeedsRunnerLocked();
      lock.unlock();
      if (post) Post();
      try {
        work->Run();
      } catch (...) {
        // The pool reports it, as it would an item's; the items behind it
        // go on with a runner of their own.
        work.reset();
        bool again = false;
        lock.lock();
        --runners_;
        again = NeedsRunnerLocked();
        lock.unlock();
        if (again) Post();
        throw;
      }
      // Released unlocked: its destructor may send.
      work.reset();
      lock.lock();
      ++free_;
    }
  }

  // A runner the pool dropped without running it (shut down).
  void Dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    --runners_;
    --free_;
  }

  patterns::ThreadpoolInterface& pool_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::deque<Work> items_;
  // Runners posted or running, and those of them not inside a handler
  // (posted, or about to look at the queue again).
  std::size_t runners_ = 0;
  std::size_t free_ = 0;
};

class ZMQBrokerClient::ServiceQueue::Runner final : public patterns::AsyncCallbackInterface {
 public:
  explicit Runner(std::shared_ptr<ServiceQueue> queue) : queue_(std::move(queue)) {}
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner() {
    if (!started_) queue_->Dropped();
  }
  void Run() override {
    started_ = true;
    queue_->Run();
  }

 private:
  std::shared_ptr<ServiceQueue> queue_;
  bool started_ = false;
};

void ZMQBrokerClient::ServiceQueue::Post() {
  // Out of memory: the count goes back (a runner the pool did not take gives
  // it back as it dies), and what waits goes with the next runner.
  std::shared_ptr<Runner> runner;
  try {
    runner = std::make_shared<Runner>(shared_from_this());
  } catch (...) {
    Dropped();
    return;
  }
  try {
    pool_.Schedule(std::move(runner));
  } catch (...) {
    // Given back by the runner's destructor.
  }
}

ZMQBrokerClient::ZMQBrokerClient(
    ZMQContextInterface& context, ZMQMessagePumpInterface& pump,
    patterns::LifetimeManagerInterface& lifetime, patterns::ThreadpoolInterface& threadpool,
    patterns::I18NMessageSerializerInterface& serializer, patterns::XLogWriterInterface& xlog,
    patterns::TraceWriterInterface& trace, const ProtocolFactory& protocolFactory,
    const std::function<std::string()>& nameProvider, const std::string& identity,
    const std::string& systemUUID, const std::string& endpoint, unsigned short minimumVersion,
    unsigned short maximumVersion)
    : context_(context),
      pump_(pump),
      lifetime_(lifetime),
      threadpool_(threadpool),
      serializer_(serializer),
      xlog_(xlog),
      trace_(trace),
      protocolFactory_(protocolFactory),
      minimumVersion_(minimumVersion),
      maximumVersion_(maximumVersion),
      systemUUID_(systemUUID) {
  if (identity.find('/') != std::string::npos)
    throw MakeTvoError(msg::kClientIdentityHasSlash, kSeverityError, {identity});
  Reset();
  lifetime_.OnCreated(
      [this, nameProvider, identity, endpoint] { Connect(nameProvider, identity, endpoint); });
}

ZMQBrokerClient::~ZMQBrokerClient() {
  try {
    if (SocketRef socket = dealerSocket_.exchange(SocketRef())) pump_.RemoveSocket(socket);
    if (SocketRef socket = monitorSocket_.exchange(SocketRef())) pump_.RemoveSocket(socket);
  } catch (...) {
    // A pump that can no longer take commands closes its sockets itself.
  }
}

void ZMQBrokerClient::Connect(const std::function<std::string()>& nameProvider,
                              const std::string& identity, const std::string& endpoint) {
  const std::string monitorEndpoint = "inproc://broker_client_events_" + nameProvider();
  ZMQSocket dealer(context_, ZMQ_DEALER);
  dealer.Monitor(monitorEndpoint, kClientMonitoredEvents);
  ZMQSocket monitor(context_, ZMQ_PAIR);
  monitor.Connect(monitorEndpoint);
  dealer.SetOption(ZMQ_IDENTITY, identity);
  dealer.SetOption(ZMQ_LINGER, 0);
  dealer.SetOption(ZMQ_SNDHWM, kClientHighWaterMark);
  dealer.SetOption(ZMQ_RCVHWM, kClientHighWaterMark);
  dealer.Connect(endpoint);
  std::shared_ptr<ZMQBrokerClient> self = patterns::ShareWithLifetime(lifetime_, this);
  weakSelf_ = self;
  auto onDealer = std::make_shared<MessageHandler>(self, &ZMQBrokerClient::OnDealerMessage);
  auto onEvent = std::make_shared<MessageHandler>(self, &ZMQBrokerClient::OnEventMessage);
  self.reset();
  // Named before the pump has them: a message may arrive before AddSocket returns.
  dealerSocket_ = SocketRef(dealer);
  monitorSocket_ = SocketRef(monitor);
  pump_.AddSocket(std::move(dealer), [onDealer](MessageInterface** parts, std::size_t count) {
    (*onDealer)(parts, count);
  });
  pump_.AddSocket(std::move(monitor), [onEvent](MessageInterface** parts, std::size_t count) {
    (*onEvent)(parts, count);
  });
  // Whatever was written before the socket existed (a TLS hello, early
  // publications) can go now.
  SendLowLevelMessages();
}

std::weak_ptr<ZMQBrokerClient> ZMQBrokerClient::Weak() {
  if (!weakSelf_.expired()) return weakSelf_;
  return patterns::ShareWithLifetime(lifetime_, this);
}

void ZMQBrokerClient::PublishService(const std::string& service,
                                     const std::weak_ptr<MessageHandlerInterface>& handler,
                                     std::size_t maxConcurrency) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  if (publishedServices_.count(service) != 0)
    throw MakeTvoError(msg::kServiceAlreadyPublished, kSeverityError, {service});
  publishedServices_[service] =
      PublishedService{handler, std::make_shared<ServiceQueue>(threadpool_, maxConcurrency)};
  MessageFrame frame;
  frame.type = PUBLISH_SERVICE;
  frame.service = service;
  frame.version = FRAME_VERSION;
  Send(frame.Encode());
}

void ZMQBrokerClient::RequestAsync(const std::string& client, const std::string& service,
                                   const void* data, std::size_t size,
                                   const std::shared_ptr<RequestCallbackInterface>& callback) {
  CreateRequest(client, service, data, size, callback);
}

void ZMQBrokerClient::RequestAsyncTimeout(
    const std::string& client, const std::string& service, const void* data, std::size_t size,
    unsigned int timeoutMilliseconds, const std::shared_ptr<RequestCallbackInterface>& callback) {
  const std::int32_t id = CreateRequest(client, service, data, size, callback);
  threadpool_.ScheduleAfter(patterns::MakeAsync(Weak(), &ZMQBrokerClient::ExpireRequest, id),
                            timeoutMilliseconds);
}

void ZMQBrokerClient::Notify(const std::string& client, const std::string& service,
                             const void* data, std::size_t size) {
  Send(OutgoingFrame(NOTIFICATION, ++nextRequestId_, client, service).Encode(data, size));
}

void ZMQBrokerClient::Attach(const std::weak_ptr<BrokerObserverInterface>& observer) {
  observers_.add(observer);
}

void ZMQBrokerClient::Detach(const std::weak_ptr<BrokerObserverInterface>& observer) {
  observers_.remove(observer);
}

std::int32_t ZMQBrokerClient::CreateRequest(
    const std::string& client, const std::string& service, const void* data, std::size_t size,
    const std::shared_ptr<RequestCallbackInterface>& callback) {
  const MessageFrame frame = OutgoingFrame(REQUEST, ++nextRequestId_, client, service);
  std::shared_ptr<ZMQMessage> encoded = frame.Encode(data, size);
  AddRequest(frame.requestId, client, callback);
  try {
    Send(std::move(encoded));
  } catch (...) {
    // Nothing went out: the caller learns of it from the exception alone.
    std::lock_guard<std::mutex> lock(requestMutex_);
    pendingRequests_.erase(frame.requestId);
    throw;
  }
  return frame.requestId;
}

void ZMQBrokerClient::AddRequest(std::int32_t id, const std::string& destination,
                                 const std::shared_ptr<RequestCallbackInterface>& callback) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  pendingRequests_[id] = PendingRequest{destination, callback};
}

void ZMQBrokerClient::ExpireRequest(std::int32_t id) {
  std::shared_ptr<RequestCallbackInterface> callback;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    auto found = pendingRequests_.find(id);
    if (found == pendingRequests_.end()) return;
    callback = std::move(found->second.callback);
    pendingRequests_.erase(found);
  }
  // Callbacks run unlocked: they may send again, or wait on a lock of their
  // own that a sender holds while it calls us.
  callback->OnRequestError(MakeTvoError(msg::kRequestTimedOut, kSeverityWarning));
}

void ZMQBrokerClient::InvokeService(MessageFrame&& frame,
                                    void (ZMQBrokerClient::*handle)(MessageFrame&,
                                                                    const HandlerRef&)) {
  std::shared_ptr<ServiceQueue> queue;
  HandlerRef handler;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    auto found = publishedServices_.find(frame.service);
    if (found == publishedServices_.end() || found->second.handler.expired()) return;
    queue = found->second.queue;
    handler = found->second.handler;
  }
  queue->Push(patterns::MakeAsync(Weak(), handle, std::move(frame), std::move(handler)), pump_);
}

void ZMQBrokerClient::HandleRequest(MessageFrame& frame, const HandlerRef& service) {
  std::shared_ptr<MessageHandlerInterface> handler = service.lock();
  if (!handler) return;
  std::exception_ptr failure;
  std::shared_ptr<ZMQMessage> answer;
  ReturnToSender(frame);
  try {
    std::shared_ptr<MessageInterface> reply =
        handler->OnRequest(frame.destination, frame.PayloadData(), frame.PayloadSize());
    frame.type = REPLY;
    // Encoded straight from the service's bytes.
    answer = frame.Encode(reply->Data(),
                          reply->Data() == nullptr ? 0 : static_cast<std::size_t>(reply->Size()));
  } catch (...) {
    failure = std::current_exception();
    frame.payload = SerializedMessage(*MakeTvoError(msg::kServiceFailed).GetMessage());
    frame.type = ERROR;
    answer = frame.Encode();
  }
  Send(std::move(answer));
  if (failure) std::rethrow_exception(failure);
}

void ZMQBrokerClient::HandleNotification(MessageFrame& frame, const HandlerRef& service) {
  if (std::shared_ptr<MessageHandlerInterface> handler = service.lock()) {
    handler->OnNotify(frame.sender, frame.PayloadData(), frame.PayloadSize());
  }
}

ZMQBrokerClient::PendingNode ZMQBrokerClient::TakeAnswered(const MessageFrame& frame) {
  auto found = pendingRequests_.find(frame.requestId);
  if (found == pendingRequests_.end()) return {};
  if (!frame.sender.empty() && frame.sender != found->second.destination) {
    trace_.Trace(1, "Ignored an answer to request " + std::to_string(frame.requestId) + " from \"" +
                        frame.sender + "\", which the request was not sent to.");
    return {};
  }
  return pendingRequests_.extract(found);
}

void ZMQBrokerClient::HandleReply(const MessageFrame& frame, bool waiting,
                                  const PendingNode& pending) {
  if (!waiting) {
    xlog_.Write(
        *MakeTvoError(msg::kUnexpectedReply, kSeverityError, {static_cast<int>(frame.requestId)})
             .GetMessage());
    return;
  }
  if (pending) pending.mapped().callback->OnReply(frame.PayloadData(), frame.PayloadSize());
}

void ZMQBrokerClient::HandleError(const MessageFrame& frame, const PendingNode& pending) {
  if (!pending) return;
  VI18NError error;
  try {
    I18NMessage::Message message;
    patterns::ArrayStream<char> in(static_cast<const char*>(frame.PayloadData()),
                                   frame.PayloadSize());
    serializer_.Deserialize(in, message);
    error = VI18NError(&message);
  } catch (...) {
    // The requester must still learn that its request failed.
    error = MakeTvoText("The error returned for request " + std::to_string(frame.requestId) +
                        " could not be read.");
  }
  pending.mapped().callback->OnRequestError(error);
}

bool ZMQBrokerClient::ValidateSenderVersion(std::uint16_t version) const {
  return minimumVersion_ <= version && version <= maximumVersion_;
}

std::vector<char> ZMQBrokerClient::SerializedMessage(const I18NMessage::Message& message) {
  patterns::MemoryStream out;
  serializer_.Serialize(message, out);
  const auto& bytes = out.GetBuffer();
  return std::vector<char>(bytes.begin(), bytes.end());
}

void ZMQBrokerClient::OnDealerMessage(MessageInterface** parts, std::size_t count) {
  if (count != 1) throw MakeTvoError(msg::kUnexpectedMessageForm);
  // On the pump's loop alone: kept between calls, so that a message
  // costs no list of its own.
  std::vector<std::shared_ptr<MessageInterface>>& messages = received_;
  bool ok = false;
  if (passthrough_.load(std::memory_order_relaxed)) {
    // The protocol would hand it on unchanged: neither it nor its lock is needed.
    messages.push_back(TakeReceived(*parts[0]));
    ok = true;
  } else {
    std::shared_lock<std::shared_mutex> lock(protocolMutex_);
    ok = protocol_->ReceiveData(*parts[0]);
    if (ok) {
      while (std::shared_ptr<MessageInterface> message = protocol_->ReadMessage())
        messages.push_back(std::move(message));
    }
  }
  if (!ok) {
    trace_.Trace(
        3,
        "A protocol error occurred communicating with the broker; the connection has been reset.");
    Reset();
    SendPublishedServices();
    if (!systemUUID_.empty()) SendSystemUUID();
    return;
  }
  {
    const ClearOnExit clear{messages};  // however the dispatch ends
    // The payload stays in the received message: no copy on its way to
    // the service or the callback.
    for (std::shared_ptr<MessageInterface>& message : messages) {
      MessageFrame frame;
      frame.Keep(std::move(message));
      Dispatch(frame);
    }
  }
  // What the protocol made of the data (a handshake's answer, say); one
  // that passes messages on makes nothing.
  if (!passthrough_.load(std::memory_order_relaxed)) SendLowLevelMessages();
}

void ZMQBrokerClient::Dispatch(MessageFrame& frame) {
  const bool inRange = ValidateSenderVersion(frame.version);
  const int major = frame.version >> 8;
  const int minor = frame.version & 0xFF;
  switch (frame.type) {
    case REQUEST:
      if (inRange) {
        InvokeService(std::move(frame), &ZMQBrokerClient::HandleRequest);
      } else {
        xlog_.Write(*MakeTvoError(msg::kRequestVersionUnsupported, kSeverityError,
                                  {frame.sender, major, minor})
                         .GetMessage());
        MessageFrame answer = frame;
        answer.payload =
            SerializedMessage(*MakeTvoError(msg::kServiceVersionUnsupported, kSeverityError,
                                            {frame.service, major, minor})
                                   .GetMessage());
        answer.type = ERROR;
        ReturnToSender(answer);
        answer.version = FRAME_VERSION;
        Send(answer.Encode());
      }
      return;
    case NOTIFICATION:
      if (inRange) {
        InvokeService(std::move(frame), &ZMQBrokerClient::HandleNotification);
      } else {
        xlog_.Write(*MakeTvoError(msg::kNotificationVersionUnsupported, kSeverityError,
                                  {frame.sender, major, minor})
                         .GetMessage());
      }
      return;
    case REPLY:
      if (!inRange) {
        frame.payload =
            SerializedMessage(*MakeTvoError(msg::kReplyVersionUnsupported, kSeverityError,
                                            {frame.sender, major, minor})
                                   .GetMessage());
        frame.type = ERROR;
      }
      PostAnswer(std::move(frame));
      return;
    case ERROR:
      PostAnswer(std::move(frame));
      return;
    default:
      return;
  }
}

void ZMQBrokerClient::PostAnswer(MessageFrame&& frame) {
  {
    std::lock_guard<std::mutex> lock(answersMutex_);
    answers_.push_back(std::move(frame));
    if (std::exchange(answersPosted_, true)) return;
  }
  // Posted when the pump's pass ends, with every answer it read.
  // The pool outlives the pump's loop, which runs on it; the client may not.
  pump_.AfterPass([&pool = threadpool_, client = Weak()] {
    pool.ScheduleAfter(patterns::MakeAsync(client, &ZMQBrokerClient::DeliverAnswers), 0);
  });
}

void ZMQBrokerClient::DeliverAnswers() {
  std::vector<MessageFrame> batch;
  {
    std::lock_guard<std::mutex> lock(answersMutex_);
    batch.swap(answers_);
    answersPosted_ = false;
  }
  // The requests of the whole batch are taken under one lock: a requester
  // adding requests meanwhile waits for it once, not once per answer.
  std::vector<PendingNode> pending(batch.size());
  std::vector<char> waiting(batch.size(), 0);
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      waiting[i] = pendingRequests_.count(batch[i].requestId) != 0;
      pending[i] = TakeAnswered(batch[i]);
    }
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    try {
      if (batch[i].type == REPLY) {
        HandleReply(batch[i], waiting[i] != 0, pending[i]);
      } else {
        HandleError(batch[i], pending[i]);
      }
      pending[i] = PendingNode();  // the callback dies now, as it would alone
    } catch (...) {
      // The failure goes to the pool's exception handler as an item's
      // would; the answers behind it go on in an item of their own, their
      // requests pending again as they were.
      bool post = false;
      {
        std::lock_guard<std::mutex> requests(requestMutex_);
        for (std::size_t j = i + 1; j < batch.size(); ++j) {
          if (pending[j]) pendingRequests_.insert(std::move(pending[j]));
        }
      }
      {
        std::lock_guard<std::mutex> lock(answersMutex_);
        answers_.insert(
            answers_.begin(),
            std::make_move_iterator(std::next(batch.begin(), static_cast<std::ptrdiff_t>(i + 1))),
            std::make_move_iterator(batch.end()));
        post = !answers_.empty() && !std::exchange(answersPosted_, true);
      }
      if (post) {
        threadpool_.ScheduleAfter(patterns::MakeAsync(Weak(), &ZMQBrokerClient::DeliverAnswers), 0);
      }
      throw;
    }
  }
}

void ZMQBrokerClient::OnEventMessage(MessageInterface** parts, std::size_t count) {
  // libzmq 4: the event number (16 bits) and a 32-bit value, then the
  // endpoint in a second part.
  if (count < 2 || parts[0]->Size() < sizeof(std::uint16_t)) return;
  std::uint16_t event = 0;
  std::memcpy(&event, parts[0]->Data(), sizeof event);
  const std::string address(static_cast<const char*>(parts[1]->Data()),
                            static_cast<std::size_t>(parts[1]->Size()));
  switch (event) {
    case ZMQ_EVENT_CONNECTED:
      NotifyObservers(&BrokerObserverInterface::OnConnect, address);
      SendPublishedServices();
      if (!systemUUID_.empty()) SendSystemUUID();
      return;
    case ZMQ_EVENT_CONNECT_RETRIED:
      NotifyObservers(&BrokerObserverInterface::OnReconnect, address);
      return;
    case ZMQ_EVENT_DISCONNECTED:
      NotifyObservers(&BrokerObserverInterface::OnDisconnect, address);
      return;
    default:
      return;
  }
}

void ZMQBrokerClient::NotifyObservers(void (BrokerObserverInterface::*event)(BrokerInterface&,
                                                                             const std::string&),
                                      const std::string& address) {
  observers_.notify([&](BrokerObserverInterface& observer) { (observer.*event)(*this, address); });
}

void ZMQBrokerClient::Reset() {
  std::shared_ptr<MessageProtocolInterface> fresh = protocolFactory_();
  std::shared_ptr<MessageProtocolInterface> old;
  {
    std::lock_guard<std::shared_mutex> protocolLock(protocolMutex_);
    passthrough_.store(PassesThrough(*fresh), std::memory_order_relaxed);
    old = std::exchange(protocol_, std::move(fresh));
  }
  FailPending(MakeTvoError(msg::kBrokerConnectionReset, kSeverityInformation));
}

void ZMQBrokerClient::FailPending(const VI18NError& error) {
  std::unordered_map<std::int32_t, PendingRequest> pending;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    pending.swap(pendingRequests_);
  }
  // Unlocked: a callback may send a new request at once (and so take our
  // locks), or take a lock of its own that one of our callers holds.
  for (auto& entry : pending) entry.second.callback->OnRequestError(error);
}

void ZMQBrokerClient::Send(std::shared_ptr<ZMQMessage> encoded) {
  // A protocol that passes messages on unchanged is skipped when no drain
  // is under way: taking the drain, the caller sends what waits in the
  // protocol, then its own message, in the order they came.
  if (passthrough_.load(std::memory_order_relaxed)) {
    const SocketRef socket = dealerSocket_.load();
    int idle = 0;
    if (socket && drainRequests_.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
      ServeDrains(socket, std::move(encoded));
      return;
    }
  }
  {
    std::shared_lock<std::shared_mutex> lock(protocolMutex_);
    protocol_->TakeMessage(std::move(encoded));
  }
  SendLowLevelMessages();
}

void ZMQBrokerClient::SendLowLevelMessages() {
  // One drainer at a time, so chunks reach the pump in the protocol's order.
  // A caller that finds a drain under way leaves its chunks to that drainer,
  // which looks at the protocol once more for it, instead of waiting: the
  // pump's loop never waits for a pool thread's drain, nor one pool thread
  // for another's.
  if (drainRequests_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
  ServeDrains(SocketRef(), nullptr);
}

void ZMQBrokerClient::ServeDrains(SocketRef socket, std::shared_ptr<ZMQMessage> last) {
  int served = 1;
  try {
    for (;;) {
      DrainProtocol();
      if (last) SendChunk(pump_, socket, std::exchange(last, nullptr));
      served = drainRequests_.fetch_sub(served, std::memory_order_acq_rel) - served;
      if (served == 0) return;
    }
  } catch (...) {
    // The next caller drains what is left.
    drainRequests_.store(0, std::memory_order_release);
    throw;
  }
}

void ZMQBrokerClient::DrainProtocol() {
  const SocketRef socket = dealerSocket_.load();
  if (!socket) return;  // kept until the socket exists
  // A few chunks per lock: one lock for a message and the look that finds
  // nothing more, yet never so long that the pump waits to decrypt what
  // arrives while a large message leaves.
  constexpr std::size_t kChunksPerLock = 4;
  std::vector<std::shared_ptr<MessageInterface>>& chunks = drained_;
  for (;;) {
    bool more = true;
    {
      std::shared_lock<std::shared_mutex> lock(protocolMutex_);
      while (chunks.size() < kChunksPerLock) {
        std::shared_ptr<MessageInterface> chunk = protocol_->GetDataToSend();
        if (!chunk) {
          more = false;
          break;
        }
        chunks.push_back(std::move(chunk));
      }
    }
    const ClearOnExit clear{chunks};  // however the sends end
    for (std::shared_ptr<MessageInterface>& chunk : chunks)
      SendChunk(pump_, socket, std::move(chunk));
    if (!more) return;
  }
}

void ZMQBrokerClient::SendPublishedServices() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  for (const auto& entry : publishedServices_) {
    MessageFrame frame;
    frame.type = PUBLISH_SERVICE;
    frame.service = entry.first;
    frame.version = FRAME_VERSION;
    Send(frame.Encode());
  }
}

void ZMQBrokerClient::SendSystemUUID() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  MessageFrame frame;
  frame.type = SYSTEM_UUID;
  frame.version = FRAME_VERSION;
  frame.payload.assign(systemUUID_.begin(), systemUUID_.end());
  Send(frame.Encode());
}

}  // namespace tavro
