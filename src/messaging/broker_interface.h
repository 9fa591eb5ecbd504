#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "messaging/message_interface.h"
#include "messaging/tavro_export.h"

class VI18NError;

namespace tavro {

class BrokerInterface;

// A service published on the broker. Called on thread-pool threads, at most
// the publication's maxConcurrency calls at once.
class TAVRO_API MessageHandlerInterface {
 public:
  // Returns the reply (never empty; size 0 for no content). A throw is
  // reported to the requester as an error. data is null when size is 0.
  virtual std::shared_ptr<MessageInterface> OnRequest(const std::string& sender, const void* data,
                                                      std::size_t size) = 0;
  virtual void OnNotify(const std::string& sender, const void* data, std::size_t size) = 0;

 protected:
  ~MessageHandlerInterface() = default;
};

// Completion of one asynchronous request: exactly one call per accepted
// request (a request without time-out may stay pending until a reset).
class TAVRO_API RequestCallbackInterface {
 public:
  virtual void OnReply(const void* data, std::size_t size) = 0;
  virtual void OnRequestError(const VI18NError& error) = 0;

 protected:
  ~RequestCallbackInterface() = default;
};

// Observes one broker connection; called on the message pump's thread.
class TAVRO_API BrokerObserverInterface {
 public:
  virtual void OnConnect(BrokerInterface& broker, const std::string& address) = 0;
  virtual void OnReconnect(BrokerInterface& broker, const std::string& address) = 0;
  virtual void OnDisconnect(BrokerInterface& broker, const std::string& address) = 0;

 protected:
  ~BrokerObserverInterface() = default;
};

// One connection to the broker. Every operation may be called from any
// thread.
class TAVRO_API BrokerInterface {
 public:
  // Throws VI18NError 118/9929 when the name is already published here.
  virtual void PublishService(const std::string& service,
                              const std::weak_ptr<MessageHandlerInterface>& handler,
                              std::size_t maxConcurrency) = 0;
  virtual void RequestAsync(const std::string& client, const std::string& service, const void* data,
                            std::size_t size,
                            const std::shared_ptr<RequestCallbackInterface>& callback) = 0;
  virtual void RequestAsyncTimeout(const std::string& client, const std::string& service,
                                   const void* data, std::size_t size,
                                   unsigned int timeoutMilliseconds,
                                   const std::shared_ptr<RequestCallbackInterface>& callback) = 0;
  virtual void Notify(const std::string& client, const std::string& service, const void* data,
                      std::size_t size) = 0;
  // Observers are held weakly; Detach removes every entry of that object.
  virtual void Attach(const std::weak_ptr<BrokerObserverInterface>& observer) = 0;
  virtual void Detach(const std::weak_ptr<BrokerObserverInterface>& observer) = 0;

 protected:
  ~BrokerInterface() = default;
};

}  // namespace tavro
