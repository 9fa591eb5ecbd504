#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "messaging/message_interface.h"
#include "messaging/tavro_export.h"
#include "messaging/zmq_context.h"
#include "messaging/zmq_socket.h"
#include "patterns/component_interface.h"

namespace patterns {
class AsyncLatch;
class AsyncSchedulerInterface;
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class TraceWriterInterface;
}  // namespace patterns

namespace tavro {

class ZMQMessage;

// Receives the parts of one multipart message; the pointers are valid only
// during the call, and the callback may take a part's content (a ZMQMessage
// moved from is empty): the pump reads into fresh parts next.
using MessageCallback = std::function<void(MessageInterface** parts, std::size_t count)>;

// Owns every socket handed to it and serves them from one loop; callers name
// a socket by its SocketRef. AddSocket, RemoveSocket and SendMessage may be
// called from any thread, and reach the loop in the order they were called;
// called on the loop itself they take effect at once. Every socket is closed
// with linger 0.
class TAVRO_API ZMQMessagePumpInterface : public patterns::ComponentInterface {
 public:
  void Start() override = 0;
  // Must not be called from a callback of the pump.
  void Stop() override = 0;
  // Takes the socket over and returns its name.
  virtual SocketRef AddSocket(ZMQSocket&& socket, const MessageCallback& callback) = 0;
  // Closes the socket; an unknown one is ignored.
  virtual void RemoveSocket(SocketRef socket) = 0;
  // Copies the bytes; returns before they are sent. Throws VI18NError
  // 118/4644 once the pump is stopped.
  virtual void SendMessage(SocketRef socket, const void* data, std::size_t size, int flags) = 0;
  // As above, but takes the message's content instead of copying it.
  virtual void SendMessage(SocketRef socket, ZMQMessage&& message, int flags) = 0;
  // Called from a callback of the pump, runs the action once the pass in
  // progress has delivered everything it read, so that a callback wakes
  // another thread once per pass rather than once per message; called from
  // any other thread, runs it at once.
  virtual void AfterPass(std::function<void()> action) { action(); }

 protected:
  ~ZMQMessagePumpInterface() = default;
};

// Sends one protocol chunk as the last part of a message: moved into the
// pump when the chunk is a ZMQMessage no one else holds, copied otherwise.
TAVRO_API void SendChunk(ZMQMessagePumpInterface& pump, SocketRef socket,
                         std::shared_ptr<MessageInterface> chunk);

class TAVRO_API ZMQMessagePump : public ZMQMessagePumpInterface {
 public:
  enum State : std::int32_t { NOT_STARTED = 0, RUNNING = 1, STOPPED = 2 };

  // trace (optional) receives the sends the pump had to drop.
  ZMQMessagePump(ZMQContextInterface& context, patterns::AsyncSchedulerInterface& scheduler,
                 patterns::LifetimeManagerInterface& lifetime,
                 patterns::ExceptionStrategyInterface& exceptionStrategy,
                 const std::function<std::string()>& nameProvider,
                 patterns::TraceWriterInterface* trace = nullptr);
  ZMQMessagePump(const ZMQMessagePump&) = delete;
  ZMQMessagePump& operator=(const ZMQMessagePump&) = delete;

  void Start() override;
  void Stop() override;
  SocketRef AddSocket(ZMQSocket&& socket, const MessageCallback& callback) override;
  void RemoveSocket(SocketRef socket) override;
  void SendMessage(SocketRef socket, const void* data, std::size_t size, int flags) override;
  void SendMessage(SocketRef socket, ZMQMessage&& message, int flags) override;
  void AfterPass(std::function<void()> action) override;
  virtual ~ZMQMessagePump();

  struct Command;
  struct Entry;

 private:
  void Submit(Command&& command);
  // Runs the commands other threads queued, in order; on the loop only.
  void RunQueued();
  // Removed entries go to retired_, for the caller to free unlocked.
  void Execute(Command& command);
  // Sends one part on the loop; a failed part drops the rest of its message.
  void Send(void* socket, ZMQMessage& message, int flags);
  void PumpMessages();
  // Runs what the pass's callbacks left for its end; on the loop only.
  void RunAfterPass();
  // Receives and delivers up to a batch of messages; true when more may wait.
  bool Serve(Entry& entry, std::vector<std::unique_ptr<ZMQMessage>>& parts,
             std::vector<MessageInterface*>& pointers);
  std::size_t ReceiveParts(void* socket, std::vector<std::unique_ptr<ZMQMessage>>& parts);
  void MarkReady(Entry& entry);
  void CloseSocket(void* socket);
  void CloseAll();
  bool OnLoopThread() const;

  ZMQContextInterface& context_;
  patterns::AsyncSchedulerInterface& scheduler_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::TraceWriterInterface* trace_;
  std::unique_ptr<patterns::AsyncLatch> latch_;
  // Guards queue_, state_ changes and, while no loop runs, the socket table.
  // Never held while a callback runs or is destroyed.
  std::mutex queueMutex_;
  std::vector<Command> queue_;
  std::atomic<bool> queued_{false};
  // Set while the loop may block in its wait: a submitter writes the
  // wake-up only then. The loop sets it before it looks at queued_ one
  // last time, a submitter sets queued_ before it looks at this, so one of
  // the two always sees the other.
  std::atomic<bool> sleeping_{false};
  std::atomic<std::int32_t> state_{NOT_STARTED};
  // Set by Stop: no more sends are taken.
  std::atomic<bool> stopRequested_{false};
  // CloseAll has run: a socket added now is closed at once.
  bool closed_ = false;
  // Loop thread only: the commands being run, and the end of the loop.
  std::vector<Command> running_;
  bool stopping_ = false;
  std::atomic<std::thread::id> loopThread_{};
  // The socket table: touched by the loop thread alone while it runs.
  std::unordered_map<void*, std::unique_ptr<Entry>> entries_;
  // Removed during a pass, freed at its end (the pass may still point at them).
  std::vector<std::unique_ptr<Entry>> retired_;
  // Left by callbacks for the end of the pass (AfterPass); loop thread only.
  std::vector<std::function<void()>> afterPass_;
  // Sockets to serve without waiting: signalled, written to, or not drained.
  std::vector<Entry*> ready_;
  int epoll_ = -1;
  int wakeup_ = -1;
  // A socket whose multipart send failed part-way drops the rest of it.
  void* droppingSocket_ = nullptr;
};

}  // namespace tavro
