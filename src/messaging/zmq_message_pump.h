#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/message_interface.h"
#include "messaging/tavro_export.h"
#include "messaging/zmq_context.h"
#include "patterns/component_interface.h"

struct zmq_pollitem_t;

namespace patterns {
class AsyncLatch;
class AsyncSchedulerInterface;
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class TraceWriterInterface;
}  // namespace patterns

namespace tavro {

class ZMQMessage;
class ZMQSocket;

// Receives the parts of one multipart message; the pointers are valid only
// during the call.
using MessageCallback = std::function<void(MessageInterface** parts, std::size_t count)>;

// Owns every socket handed to it and serves them from one poll loop.
// AddSocket, RemoveSocket and SendMessage may be called from any thread;
// called on the loop itself they take effect at once.
class TAVRO_API ZMQMessagePumpInterface : public patterns::ComponentInterface {
 public:
  void Start() override = 0;
  // Must not be called from a callback of the pump.
  void Stop() override = 0;
  virtual void AddSocket(void* socket, const MessageCallback& callback) = 0;
  virtual void RemoveSocket(void* socket) = 0;
  // Copies the bytes; returns before they are sent. Throws VI18NError
  // 118/4644 once the pump is stopped.
  virtual void SendMessage(void* socket, const void* data, std::size_t size, int flags) = 0;

 protected:
  ~ZMQMessagePumpInterface() = default;
};

class TAVRO_API ZMQMessagePump : public ZMQMessagePumpInterface {
 public:
  enum State : std::int32_t { NOT_STARTED = 0, RUNNING = 1, STOPPED = 2 };

  // trace (optional) receives the sends the pump had to drop.
  ZMQMessagePump(ZMQContextInterface& context, patterns::AsyncSchedulerInterface& scheduler,
                 patterns::LifetimeManagerInterface& lifetime, patterns::ExceptionStrategyInterface& exceptionStrategy,
                 const std::function<std::string()>& nameProvider, patterns::TraceWriterInterface* trace = nullptr);
  ZMQMessagePump(const ZMQMessagePump&) = delete;
  ZMQMessagePump& operator=(const ZMQMessagePump&) = delete;

  void Start() override;
  void Stop() override;
  void AddSocket(void* socket, const MessageCallback& callback) override;
  void RemoveSocket(void* socket) override;
  void SendMessage(void* socket, const void* data, std::size_t size, int flags) override;
  virtual ~ZMQMessagePump();

  struct ControlCommand;

 private:
  struct Entry;
  void SendControlMessage(std::unique_ptr<ControlCommand> command);
  void HandleControlMessage(MessageInterface** parts, std::size_t count);
  // Runs the commands waiting on the control channel, in order.
  void ExecuteQueuedCommands(std::vector<std::shared_ptr<MessageCallback>>& removed);
  // Returns a removed socket's callback, for the caller to drop unlocked.
  std::shared_ptr<MessageCallback> Execute(ControlCommand& command);
  void PumpMessages();
  // Receives one whole message from a registered socket; 0 when none.
  std::size_t ReceiveParts(void* socket, std::vector<std::unique_ptr<ZMQMessage>>& parts);
  void CloseAll();
  bool OnLoopThread() const;

  ZMQContextInterface& context_;
  patterns::AsyncSchedulerInterface& scheduler_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::TraceWriterInterface* trace_;
  // Lock order: mutex_ before listMutex_.
  std::recursive_mutex mutex_;
  std::unique_ptr<patterns::AsyncLatch> latch_;
  // The registered sockets and their callbacks, entry 0 the control channel.
  std::recursive_mutex listMutex_;
  std::vector<Entry> entries_;
  std::unique_ptr<ZMQSocket> controlSocket_;
  std::atomic<std::int32_t> state_{NOT_STARTED};
  std::atomic<std::thread::id> loopThread_{};
  // A socket whose multipart send failed part-way drops the rest of it.
  void* droppingSocket_ = nullptr;
};

}  // namespace tavro
