#include "messaging/zmq_message_pump.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "csl/message_ids.h"
#include "messaging/tvo_error.h"
#include "messaging/zmq_message.h"
#include "messaging/zmq_socket.h"
#include "patterns/async_latch.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/trace_writer_interface.h"

namespace tavro {

namespace zmq_message_pump {
// Messages taken from one socket before the others get their turn.
constexpr int kBatch = 64;
constexpr int kEvents = 64;
}  // namespace zmq_message_pump

void SendChunk(ZMQMessagePumpInterface& pump, SocketRef socket,
               std::shared_ptr<MessageInterface> chunk) {
  auto* message = dynamic_cast<ZMQMessage*>(chunk.get());
  if (message != nullptr && chunk.use_count() == 1) {
    pump.SendMessage(socket, std::move(*message), 0);
  } else {
    pump.SendMessage(socket, chunk->Data(), static_cast<std::size_t>(chunk->Size()), 0);
  }
}

struct ZMQMessagePump::Entry {
  void* socket = nullptr;
  int descriptor = -1;
  std::shared_ptr<MessageCallback> callback;
  // In ready_: to be served without waiting for its descriptor.
  bool ready = false;
  bool removed = false;
};

struct ZMQMessagePump::Command {
  enum Kind : std::int32_t { STOP = 0, ADD_SOCKET = 1, REMOVE_SOCKET = 2, SEND_MESSAGE = 3 };
  Kind kind = STOP;
  void* socket = nullptr;
  MessageCallback callback;
  ZMQMessage message;
  std::int32_t flags = 0;
};

ZMQMessagePump::ZMQMessagePump(ZMQContextInterface& context,
                               patterns::AsyncSchedulerInterface& scheduler,
                               patterns::LifetimeManagerInterface& lifetime,
                               patterns::ExceptionStrategyInterface& exceptionStrategy,
                               const std::function<std::string()>& /*nameProvider*/,
                               patterns::TraceWriterInterface* trace)
    : context_(context),
      scheduler_(scheduler),
      exceptionStrategy_(exceptionStrategy),
      lifetime_(lifetime),
      trace_(trace),
      latch_(std::make_unique<patterns::AsyncLatch>(scheduler)) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0)
    ThrowTvoText("Failed to create the message pump's event set (error code " +
                 std::to_string(errno) + ").");
  wakeup_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;  // the wake-up descriptor
  if (wakeup_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeup_, &event) != 0) {
    const int code = errno;
    if (wakeup_ >= 0) ::close(wakeup_);
    ::close(epoll_);
    ThrowTvoText("Failed to create the message pump's wake-up event (error code " +
                 std::to_string(code) + ").");
  }
}

ZMQMessagePump::~ZMQMessagePump() {
  CloseAll();
  ::close(wakeup_);
  ::close(epoll_);
}

void ZMQMessagePump::Start() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (state_ != NOT_STARTED)
    throw std::logic_error("The ZMQMessage pump has already been started.");
  auto self = patterns::ShareWithLifetime(lifetime_, this);
  state_ = RUNNING;
  latch_->Schedule(patterns::MakeAsync(self, &ZMQMessagePump::PumpMessages));
}

void ZMQMessagePump::Stop() {
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    running = state_ == RUNNING;
    if (running && !stopRequested_) {
      stopRequested_ = true;
      Command command;
      command.kind = Command::STOP;
      const bool wasEmpty = queue_.empty();
      queue_.push_back(std::move(command));
      queued_ = true;
      const std::uint64_t one = 1;
      if (wasEmpty && ::write(wakeup_, &one, sizeof one) < 0) {
        // The counter cannot overflow here; a failed write still leaves it readable.
      }
    }
    if (!running) {
      stopRequested_ = true;
      state_ = STOPPED;
    }
  }
  // Called from a callback the loop ends by itself after this pass; waiting
  // here would wait for ourselves.
  if (OnLoopThread()) return;
  if (running) latch_->Wait();
  CloseAll();
}

SocketRef ZMQMessagePump::AddSocket(ZMQSocket&& socket, const MessageCallback& callback) {
  Command command;
  command.kind = Command::ADD_SOCKET;
  command.socket = socket.Release();
  command.callback = callback;
  const SocketRef added(command.socket);
  Submit(std::move(command));
  return added;
}

void ZMQMessagePump::RemoveSocket(SocketRef socket) {
  Command command;
  command.kind = Command::REMOVE_SOCKET;
  command.socket = socket.Handle();
  Submit(std::move(command));
}

void ZMQMessagePump::SendMessage(SocketRef socket, const void* data, std::size_t size, int flags) {
  SendMessage(socket, ZMQMessage(data, size), flags);
}

void ZMQMessagePump::SendMessage(SocketRef socket, ZMQMessage&& message, int flags) {
  if (stopRequested_) throw MakeTvoError(msg::kMessagePumpStopped);
  if (OnLoopThread()) {
    // As Submit would, without building a command: the broker's routing
    // sends from the loop twice per message.
    if (queued_.load(std::memory_order_acquire)) RunQueued();
    Send(socket.Handle(), message, flags);
    return;
  }
  Command command;
  command.kind = Command::SEND_MESSAGE;
  command.socket = socket.Handle();
  command.message = std::move(message);
  command.flags = flags;
  Submit(std::move(command));
}

void ZMQMessagePump::AfterPass(std::function<void()> action) {
  if (!OnLoopThread()) {
    action();
    return;
  }
  afterPass_.push_back(std::move(action));
}

void ZMQMessagePump::RunAfterPass() {
  // An action may leave another (it runs on the loop): run until none is left.
  while (!afterPass_.empty()) {
    std::vector<std::function<void()>> actions;
    actions.swap(afterPass_);
    for (auto& action : actions) {
      try {
        action();
      } catch (...) {
        exceptionStrategy_.HandleException(std::current_exception(), 0);
      }
    }
  }
}

bool ZMQMessagePump::OnLoopThread() const {
  return loopThread_.load() == std::this_thread::get_id();
}

void ZMQMessagePump::Submit(Command&& command) {
  if (OnLoopThread()) {
    // Commands other threads queued earlier go first, so that sends on one
    // socket keep their order (a TLS stream breaks when its records are
    // reordered). Nothing to look at when nothing is queued.
    if (queued_.load(std::memory_order_acquire)) RunQueued();
    Execute(command);
    return;
  }
  std::vector<std::unique_ptr<Entry>> dead;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (state_ == RUNNING) {
      wake = queue_.empty();
      queue_.push_back(std::move(command));
      queued_.store(true);
    } else {
      // No loop runs: the table is ours under the lock.
      Execute(command);
      dead.swap(retired_);
    }
  }
  // Woken unlocked, so the loop taking the queue never waits for this
  // system call, and only when it may sleep: a loop at work takes the
  // command on its next pass. If a pass took the command meanwhile, the
  // wake-up costs the loop one empty pass. The descriptor is closed only
  // with the pump, which no call may outlast.
  const std::uint64_t one = 1;
  if (wake && sleeping_.load() && ::write(wakeup_, &one, sizeof one) < 0) {
    // Only EAGAIN is possible, with the counter already non-zero.
  }
  // Removed callbacks die outside the lock: their owners may call back in.
}

void ZMQMessagePump::RunQueued() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    running_.swap(queue_);
    queued_.store(false, std::memory_order_relaxed);
  }
  for (Command& command : running_) Execute(command);
  running_.clear();
}

void ZMQMessagePump::MarkReady(Entry& entry) {
  if (entry.ready || entry.removed) return;
  entry.ready = true;
  ready_.push_back(&entry);
}

void ZMQMessagePump::CloseSocket(void* socket) {
  // A stopping pump must never wait for a peer that will not read.
  const int zero = 0;
  context_.zmq_setsockopt(socket, ZMQ_LINGER, &zero, sizeof zero);
  context_.zmq_close(socket);
}

void ZMQMessagePump::Execute(Command& command) {
  switch (command.kind) {
    case Command::STOP:
      stopping_ = true;
      return;
    case Command::ADD_SOCKET: {
      if (closed_ || entries_.count(command.socket) != 0) {
        CloseSocket(command.socket);
        return;
      }
      auto entry = std::make_unique<Entry>();
      entry->socket = command.socket;
      std::size_t length = sizeof entry->descriptor;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.ptr = entry.get();
      try {
        entry->callback = std::make_shared<MessageCallback>(std::move(command.callback));
        if (context_.zmq_getsockopt(command.socket, ZMQ_FD, &entry->descriptor, &length) != 0 ||
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, entry->descriptor, &event) != 0) {
          throw std::runtime_error("The socket cannot be watched.");
        }
        Entry& added = *entry;
        entries_.emplace(command.socket, std::move(entry));
        // Messages may be waiting already, their signal long consumed.
        MarkReady(added);
      } catch (...) {
        CloseSocket(command.socket);
        exceptionStrategy_.HandleException(std::current_exception(), 0);
      }
      return;
    }
    case Command::REMOVE_SOCKET: {
      auto found = entries_.find(command.socket);
      if (found == entries_.end()) return;
      std::unique_ptr<Entry> entry = std::move(found->second);
      entries_.erase(found);
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry->descriptor, nullptr);
      CloseSocket(entry->socket);
      entry->removed = true;
      if (entry->ready) std::erase(ready_, entry.get());
      // The pass in progress may still hold it; freed when the pass ends.
      retired_.push_back(std::move(entry));
      return;
    }
    case Command::SEND_MESSAGE:
      Send(command.socket, command.message, command.flags);
      return;
  }
}

void ZMQMessagePump::Send(void* socket, ZMQMessage& message, int flags) {
  auto found = entries_.find(socket);
  if (found == entries_.end()) return;
  const bool more = (flags & ZMQ_SNDMORE) != 0;
  if (droppingSocket_ == socket) {
    // The first part of this message could not be sent.
    if (!more) droppingSocket_ = nullptr;
    return;
  }
  // Never block the loop on one slow or vanished peer.
  const int sent = context_.zmq_msg_send(message.Handle(), socket, flags | ZMQ_DONTWAIT);
  // A send may consume the socket's signal for arrived messages: look at
  // it again before waiting (libzmq's edge-triggered descriptor rule).
  MarkReady(*found->second);
  if (sent >= 0) return;
  const int code = context_.zmq_errno();
  if (more) droppingSocket_ = socket;
  if (trace_ != nullptr) {
    trace_->Trace(1, "A message could not be sent and was dropped (error code " +
                         std::to_string(code) + ").");
  }
}

void ZMQMessagePump::PumpMessages() {
  loopThread_ = std::this_thread::get_id();
  epoll_event events[zmq_message_pump::kEvents];
  std::vector<Entry*> serving;
  std::vector<std::unique_ptr<ZMQMessage>> parts;
  std::vector<MessageInterface*> pointers;
  while (!stopping_) {
    int timeout = 0;
    if (ready_.empty()) {
      sleeping_.store(true);
      if (!queued_.load()) timeout = -1;
    }
    const int count = ::epoll_wait(epoll_, events, zmq_message_pump::kEvents, timeout);
    sleeping_.store(false, std::memory_order_relaxed);
    if (count < 0 && errno != EINTR) {
      exceptionStrategy_.HandleException(
          std::make_exception_ptr(MakeTvoText("The message pump cannot wait (error code " +
                                              std::to_string(errno) + ").")),
          0);
      break;
    }
    bool woken = false;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.ptr == nullptr) {
        woken = true;
      } else {
        MarkReady(*static_cast<Entry*>(events[i].data.ptr));
      }
    }
    if (woken) {
      std::uint64_t value = 0;
      if (::read(wakeup_, &value, sizeof value) < 0) {
        // Already read: another pass took the commands.
      }
    }
    if (queued_.load(std::memory_order_acquire)) RunQueued();
    serving.swap(ready_);
    for (Entry* entry : serving) {
      if (stopping_) break;
      if (entry->removed) continue;
      entry->ready = false;
      if (Serve(*entry, parts, pointers)) MarkReady(*entry);
    }
    serving.clear();
    RunAfterPass();
    // Removed callbacks die with no lock held: their owners may call back in.
    std::vector<std::unique_ptr<Entry>> dead;
    dead.swap(retired_);
  }
  // A pass cut short by the stop still runs what its callbacks left.
  RunAfterPass();
  // Free the last message's parts before the latch is released.
  parts.clear();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopRequested_ = true;
    state_ = STOPPED;
    loopThread_ = std::thread::id();
  }
}

bool ZMQMessagePump::Serve(Entry& entry, std::vector<std::unique_ptr<ZMQMessage>>& parts,
                           std::vector<MessageInterface*>& pointers) {
  // A bounded batch per socket and pass: no socket starves the others.
  for (int batch = 0; batch < zmq_message_pump::kBatch; ++batch) {
    const std::size_t count = ReceiveParts(entry.socket, parts);
    if (count == 0) return false;
    pointers.clear();
    for (std::size_t p = 0; p < count; ++p) pointers.push_back(parts[p].get());
    try {
      (*entry.callback)(pointers.data(), count);
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
    }
    if (entry.removed || stopping_) return false;
  }
  return true;
}

std::size_t ZMQMessagePump::ReceiveParts(void* socket,
                                         std::vector<std::unique_ptr<ZMQMessage>>& parts) {
  std::size_t count = 0;
  for (bool more = true; more; ++count) {
    if (parts.size() <= count) parts.push_back(std::make_unique<ZMQMessage>());
    ZMQMessage& part = *parts[count];
    part.Reset();
    // The parts of one message arrive together: only the first may be absent.
    if (context_.zmq_msg_recv(part.Handle(), socket, count == 0 ? ZMQ_DONTWAIT : 0) < 0) {
      if (context_.zmq_errno() == ETERM) stopping_ = true;
      return 0;
    }
    more = part.More();
  }
  return count;
}

void ZMQMessagePump::CloseAll() {
  std::vector<std::unique_ptr<Entry>> dead;
  std::vector<Command> leftovers;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (state_ == NOT_STARTED) state_ = STOPPED;
    stopRequested_ = true;
    // Commands sent while the loop was ending: their sockets are ours to close.
    leftovers.swap(queue_);
    queued_ = false;
    for (Command& command : leftovers) Execute(command);
    closed_ = true;
    for (auto& [socket, entry] : entries_) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry->descriptor, nullptr);
      CloseSocket(socket);
      dead.push_back(std::move(entry));
    }
    entries_.clear();
    ready_.clear();
    for (auto& entry : retired_) dead.push_back(std::move(entry));
    retired_.clear();
  }
  // Callbacks are destroyed outside the lock: their owners may call back.
}

}  // namespace tavro
