#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "messaging/broker_interface.h"
#include "messaging/tavro_export.h"

namespace tavro {

// Lets a thread send a request and block until its reply or error. Held by
// std::shared_ptr, since the broker keeps it until the request completes.
// Never wait on a broker callback thread: the completion would never come.
class TAVRO_API SynchronousRequestCallback : public RequestCallbackInterface {
 public:
  SynchronousRequestCallback() = default;
  ~SynchronousRequestCallback() = default;

  void OnReply(const void* data, std::size_t size) override;
  void OnRequestError(const VI18NError& error) override;

  // The reply; rethrows the request's error. Waits without limit.
  std::shared_ptr<MessageInterface> WaitForReply();
  // As WaitForReply, but an empty pointer once `seconds` have passed (0 or
  // less: only what has already arrived). Measured on the monotonic clock.
  std::shared_ptr<MessageInterface> WaitForReplyOrTimeout(int seconds);

 private:
  bool Completed() const { return reply_ || error_; }
  std::shared_ptr<MessageInterface> Result();

  std::mutex lock_;
  std::condition_variable completed_;
  std::shared_ptr<MessageInterface> reply_;
  std::exception_ptr error_;
};

}  // namespace tavro
