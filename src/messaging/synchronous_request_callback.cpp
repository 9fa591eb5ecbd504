#include "messaging/synchronous_request_callback.h"

#include <chrono>

#include "csl/v_error.h"
#include "messaging/zmq_message.h"

namespace tavro {

void SynchronousRequestCallback::OnReply(const void* data, std::size_t size) {
  auto reply = std::make_shared<ZMQMessage>(data, size);
  {
    std::lock_guard<std::mutex> guard(lock_);
    reply_ = std::move(reply);
  }
  completed_.notify_all();
}

void SynchronousRequestCallback::OnRequestError(const VI18NError& error) {
  auto copy = std::make_exception_ptr(VI18NError(error));
  {
    std::lock_guard<std::mutex> guard(lock_);
    error_ = std::move(copy);
  }
  completed_.notify_all();
}

std::shared_ptr<MessageInterface> SynchronousRequestCallback::Result() {
  // The error wins over a reply; every waiter rethrows its own copy.
  if (error_) {
    try {
      std::rethrow_exception(error_);
    } catch (const VI18NError& error) {
      throw VI18NError(error);
    }
  }
  return reply_;
}

std::shared_ptr<MessageInterface> SynchronousRequestCallback::WaitForReply() {
  std::unique_lock<std::mutex> guard(lock_);
  completed_.wait(guard, [this] { return Completed(); });
  return Result();
}

std::shared_ptr<MessageInterface> SynchronousRequestCallback::WaitForReplyOrTimeout(int seconds) {
  // Monotonic: a change of the system time neither cuts nor stretches the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
  std::unique_lock<std::mutex> guard(lock_);
  completed_.wait_until(guard, deadline, [this] { return Completed(); });
  return Completed() ? Result() : nullptr;
}

}  // namespace tavro
