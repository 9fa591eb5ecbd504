#include "messaging/zmq_message_pump.h"

#include <zmq.h>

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

namespace {
constexpr int kBatch = 64;
}  // namespace

struct ZMQMessagePump::Entry {
  void* socket;
  std::shared_ptr<MessageCallback> callback;
};

struct ZMQMessagePump::ControlCommand {
  enum Kind : std::int32_t { STOP = 0, ADD_SOCKET = 1, REMOVE_SOCKET = 2, SEND_MESSAGE = 3 };
  Kind kind;
  void* socket = nullptr;
  MessageCallback callback;
  std::unique_ptr<ZMQMessage> message;
  std::int32_t flags = 0;
};

ZMQMessagePump::ZMQMessagePump(ZMQContextInterface& context, patterns::AsyncSchedulerInterface& scheduler,
                               patterns::LifetimeManagerInterface& lifetime,
                               patterns::ExceptionStrategyInterface& exceptionStrategy,
                               const std::function<std::string()>& nameProvider, patterns::TraceWriterInterface* trace)
    : context_(context),
      scheduler_(scheduler),
      exceptionStrategy_(exceptionStrategy),
      lifetime_(lifetime),
      trace_(trace),
      latch_(std::make_unique<patterns::AsyncLatch>(scheduler)) {
  const std::string endpoint = "inproc://" + nameProvider();
  // Commands must never block or be refused: no high-water mark on either end.
  controlSocket_ = std::make_unique<ZMQSocket>(context, ZMQ_PAIR);
  controlSocket_->SetOption(ZMQ_SNDHWM, 0);
  controlSocket_->SetOption(ZMQ_RCVHWM, 0);
  controlSocket_->Bind(endpoint);
  ZMQSocket receiver(context, ZMQ_PAIR);
  receiver.SetOption(ZMQ_SNDHWM, 0);
  receiver.SetOption(ZMQ_RCVHWM, 0);
  receiver.Connect(endpoint);
  auto callback = std::make_shared<MessageCallback>(
      [this](MessageInterface** parts, std::size_t count) { HandleControlMessage(parts, count); });
  entries_.push_back(Entry{receiver.Handle(), std::move(callback)});
  receiver.Release();
}

ZMQMessagePump::~ZMQMessagePump() { CloseAll(); }

void ZMQMessagePump::Start() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (state_ != NOT_STARTED) throw std::logic_error("The ZMQMessage pump has already been started.");
  auto self = patterns::ShareWithLifetime(lifetime_, this);
  state_ = RUNNING;
  latch_->Schedule(patterns::MakeAsync(self, &ZMQMessagePump::PumpMessages));
}

void ZMQMessagePump::Stop() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (state_ != STOPPED) {
    const bool running = state_ == RUNNING;
    auto command = std::make_unique<ControlCommand>();
    command->kind = ControlCommand::STOP;
    SendControlMessage(std::move(command));
    // Called from a callback the loop ends by itself after this pass; waiting
    // here would wait for ourselves.
    if (OnLoopThread()) return;
    if (running) {
      lock.unlock();
      latch_->Wait();
      lock.lock();
    }
  }
  if (OnLoopThread()) return;
  lock.unlock();
  CloseAll();
}

void ZMQMessagePump::AddSocket(void* socket, const MessageCallback& callback) {
  auto command = std::make_unique<ControlCommand>();
  command->kind = ControlCommand::ADD_SOCKET;
  command->socket = socket;
  command->callback = callback;
  SendControlMessage(std::move(command));
}

void ZMQMessagePump::RemoveSocket(void* socket) {
  auto command = std::make_unique<ControlCommand>();
  command->kind = ControlCommand::REMOVE_SOCKET;
  command->socket = socket;
  SendControlMessage(std::move(command));
}

void ZMQMessagePump::SendMessage(void* socket, const void* data, std::size_t size, int flags) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (state_ == STOPPED) throw MakeTvoError(msg::kMessagePumpStopped);
  auto command = std::make_unique<ControlCommand>();
  command->kind = ControlCommand::SEND_MESSAGE;
  command->socket = socket;
  command->message = std::make_unique<ZMQMessage>(data, size);
  command->flags = flags;
  SendControlMessage(std::move(command));
}

bool ZMQMessagePump::OnLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }

void ZMQMessagePump::SendControlMessage(std::unique_ptr<ControlCommand> command) {
  std::vector<std::shared_ptr<MessageCallback>> removed;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ == RUNNING && !OnLoopThread()) {
      ControlCommand* address = command.get();
      ZMQMessage message(&address, sizeof address);
      controlSocket_->Send(message, 0);
      command.release();  // the loop owns it now
      return;
    }
    // On the loop, commands that other threads queued earlier go first, so
    // that sends on one socket keep their order (a TLS stream breaks when
    // its records are reordered).
    if (state_ == RUNNING) ExecuteQueuedCommands(removed);
    removed.push_back(Execute(*command));
  }
  // Removed callbacks die outside our locks: their owners may call back in.
}

void ZMQMessagePump::ExecuteQueuedCommands(std::vector<std::shared_ptr<MessageCallback>>& removed) {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  if (entries_.empty()) return;
  zmq_msg_t message;
  zmq_msg_init(&message);
  while (context_.zmq_msg_recv(&message, entries_[0].socket, ZMQ_DONTWAIT) == sizeof(ControlCommand*)) {
    ControlCommand* address = nullptr;
    std::memcpy(&address, zmq_msg_data(&message), sizeof address);
    std::unique_ptr<ControlCommand> command(address);
    removed.push_back(Execute(*command));
  }
  zmq_msg_close(&message);
}

void ZMQMessagePump::HandleControlMessage(MessageInterface** parts, std::size_t count) {
  if (count == 0 || parts[0]->Size() != sizeof(ControlCommand*)) return;
  ControlCommand* address = nullptr;
  std::memcpy(&address, parts[0]->Data(), sizeof address);
  std::unique_ptr<ControlCommand> command(address);
  Execute(*command);
}

std::shared_ptr<MessageCallback> ZMQMessagePump::Execute(ControlCommand& command) {
  switch (command.kind) {
    case ControlCommand::STOP: {
      // Under the mutex: a sender either queued its command before this,
      // for CloseAll to find, or sees STOPPED and runs it itself.
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      state_ = STOPPED;
      return {};
    }
    case ControlCommand::ADD_SOCKET: {
      std::lock_guard<std::recursive_mutex> lock(listMutex_);
      try {
        entries_.push_back(Entry{command.socket, std::make_shared<MessageCallback>(std::move(command.callback))});
      } catch (...) {
        context_.zmq_close(command.socket);
      }
      return {};
    }
    case ControlCommand::REMOVE_SOCKET: {
      std::shared_ptr<MessageCallback> removed;
      {
        std::lock_guard<std::recursive_mutex> lock(listMutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
          if (it->socket != command.socket) continue;
          context_.zmq_close(it->socket);
          removed = std::move(it->callback);
          entries_.erase(it);
          break;
        }
      }
      return removed;
    }
    case ControlCommand::SEND_MESSAGE: {
      std::lock_guard<std::recursive_mutex> lock(listMutex_);
      bool known = false;
      for (const Entry& entry : entries_) known = known || entry.socket == command.socket;
      if (!known) return {};
      const bool more = (command.flags & ZMQ_SNDMORE) != 0;
      if (droppingSocket_ == command.socket) {
        // The first part of this message could not be sent.
        if (!more) droppingSocket_ = nullptr;
        return {};
      }
      // Never block the loop on one slow or vanished peer.
      if (context_.zmq_msg_send(command.message->Handle(), command.socket, command.flags | ZMQ_DONTWAIT) >= 0) {
        return {};
      }
      const int code = context_.zmq_errno();
      if (more) droppingSocket_ = command.socket;
      if (trace_ != nullptr) {
        trace_->Trace(1, "A message could not be sent and was dropped (error code " + std::to_string(code) + ").");
      }
      return {};
    }
  }
  return {};
}

void ZMQMessagePump::PumpMessages() {
  loopThread_ = std::this_thread::get_id();
  std::vector<zmq_pollitem_t> items;
  std::vector<std::shared_ptr<MessageCallback>> callbacks;
  std::vector<std::unique_ptr<ZMQMessage>> parts;
  std::vector<MessageInterface*> pointers;
  while (state_ == RUNNING) {
    {
      std::lock_guard<std::recursive_mutex> lock(listMutex_);
      items.clear();
      callbacks.clear();
      for (const Entry& entry : entries_) {
        items.push_back(zmq_pollitem_t{entry.socket, 0, ZMQ_POLLIN, 0});
        callbacks.push_back(entry.callback);
      }
    }
    const int ready = context_.zmq_poll(items.data(), static_cast<int>(items.size()), -1);
    if (ready < 0 && context_.zmq_errno() == ETERM) {
      state_ = STOPPED;
      break;
    }
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < items.size() && state_ == RUNNING; ++i) {
      if ((items[i].revents & ZMQ_POLLIN) == 0) continue;
      // A bounded batch per socket and pass: no socket starves the others,
      // and a busy socket does not pay for one poll per message.
      for (int batch = 0; batch < kBatch && state_ == RUNNING; ++batch) {
        const std::size_t count = ReceiveParts(items[i].socket, parts);
        if (count == 0) break;
        pointers.clear();
        for (std::size_t p = 0; p < count; ++p) pointers.push_back(parts[p].get());
        try {
          (*callbacks[i])(pointers.data(), count);
        } catch (...) {
          exceptionStrategy_.HandleException(0);
        }
      }
    }
  }
  // Free the last message's parts before the latch is released.
  parts.clear();
  callbacks.clear();
  loopThread_ = std::thread::id();
}

std::size_t ZMQMessagePump::ReceiveParts(void* socket, std::vector<std::unique_ptr<ZMQMessage>>& parts) {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  bool known = false;
  for (const Entry& entry : entries_) known = known || entry.socket == socket;
  if (!known) return 0;  // removed during this pass
  std::size_t count = 0;
  for (bool more = true; more; ++count) {
    if (parts.size() <= count) parts.push_back(std::make_unique<ZMQMessage>());
    ZMQMessage& part = *parts[count];
    part.Reset();
    // The parts of one message arrive together: only the first may be absent.
    if (context_.zmq_msg_recv(part.Handle(), socket, count == 0 ? ZMQ_DONTWAIT : 0) < 0) return 0;
    more = part.More();
  }
  return count;
}

void ZMQMessagePump::CloseAll() {
  std::vector<Entry> entries;
  std::vector<std::shared_ptr<MessageCallback>> removed;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Commands sent while the loop was ending still own their records.
    ExecuteQueuedCommands(removed);
    std::lock_guard<std::recursive_mutex> listLock(listMutex_);
    entries.swap(entries_);
  }
  for (const Entry& entry : entries) context_.zmq_close(entry.socket);
  // Callbacks are destroyed outside the lock: their owners may call back.
}

}  // namespace tavro
