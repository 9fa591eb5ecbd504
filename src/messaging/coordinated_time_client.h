#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/broker_interface.h"
#include "messaging/tavro_export.h"

namespace patterns {
class LifetimeManagerInterface;
class SystemClockInterface;
}  // namespace patterns

namespace tavro {

// Asks the "CoordinatedTimeService" of the broker client `destination` for
// its current time. `broker` must outlive the client.
class TAVRO_API CoordinatedTimeClient {
 public:
  static constexpr int kTimeoutSeconds = 15;

  CoordinatedTimeClient(BrokerInterface& broker, std::string destination,
                        int timeoutSeconds = kTimeoutSeconds);
  CoordinatedTimeClient(const CoordinatedTimeClient& other) = default;
  virtual ~CoordinatedTimeClient() = default;

  // Seconds since 1970-01-01 00:00:00 on the service's clock. Blocks up to
  // the time-out (then VI18NError 118/9931); never call it on a broker
  // callback thread.
  std::chrono::duration<std::int64_t> GetTime();

 private:
  BrokerInterface& broker_;
  std::string destination_;
  int timeoutSeconds_;
};

// Publishes "CoordinatedTimeService" and answers with `clock`'s time.
class TAVRO_API CoordinatedTimeService : public MessageHandlerInterface {
 public:
  CoordinatedTimeService(BrokerInterface& broker, patterns::LifetimeManagerInterface& lifetime,
                         patterns::SystemClockInterface& clock);
  CoordinatedTimeService(const CoordinatedTimeService& other) = default;
  virtual ~CoordinatedTimeService() = default;

  std::shared_ptr<MessageInterface> OnRequest(const std::string& sender, const void* data,
                                              std::size_t size) override;
  void OnNotify(const std::string& sender, const void* data, std::size_t size) override;

 private:
  patterns::SystemClockInterface& clock_;
};

}  // namespace tavro
