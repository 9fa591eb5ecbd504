#pragma once
// Sends the coordinator's system information to the console when worker
// agents connect to the broker, at most once a minute however many connect.
// Free of gSOAP: the composition root includes it.

#include <functional>
#include <mutex>
#include <optional>

#include "csl/v_date_time.h"
#include "messaging/broker_service_interface.h"

namespace patterns {
class SystemClockInterface;
class TraceWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// Whoever sends the system information to the console. Called on the
// broker's threads: implementations must not block on the console.
class SystemInfoUploadInterface {
 public:
  virtual void uploadSystemInfo() = 0;

 protected:
  ~SystemInfoUploadInterface() = default;
};

class EnvironmentUpdater : public tavro::BrokerServiceObserverInterface {
 public:
  // More than this since the last upload allows the next one.
  static constexpr std::uint32_t kQuietSeconds = 59;

  // None of the collaborators is owned; all outlive the updater.
  EnvironmentUpdater(SystemInfoUploadInterface& notifier, patterns::SystemClockInterface& clock,
                     patterns::TraceWriterInterface& trace);
  virtual ~EnvironmentUpdater() = default;

  // Thread-safe: clients connecting together cause one upload.
  void OnClientConnected(tavro::BrokerServiceInterface& service, const std::string& clientId,
                         const std::string& address) override;
  void OnClientDisconnected(tavro::BrokerServiceInterface&, const std::string&,
                            const std::string&) override {}
  void OnServicePublished(tavro::BrokerServiceInterface&, const std::string&,
                          const std::string&) override {}

 private:
  SystemInfoUploadInterface& notifier_;
  patterns::SystemClockInterface& clock_;
  patterns::TraceWriterInterface& trace_;
  std::mutex mutex_;
  // Empty until the first upload.
  std::optional<isotime> lastUpdate_;
};

}  // namespace agent::coordinator
