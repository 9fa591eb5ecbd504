#pragma once

#include "messaging/broker_service_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

// One log entry per accepted and per closed TCP connection of a broker
// client. Keeps no state; the writer serialises its own writes.
class NetworkLogger : public tavro::BrokerServiceObserverInterface {
 public:
  explicit NetworkLogger(patterns::XLogWriterInterface& writer) : writer_(writer) {}
  void OnClientConnected(tavro::BrokerServiceInterface& service, const std::string& clientId,
                         const std::string& address) override;
  void OnClientDisconnected(tavro::BrokerServiceInterface& service, const std::string& clientId,
                            const std::string& address) override;
  void OnServicePublished(tavro::BrokerServiceInterface&, const std::string&,
                          const std::string&) override {}

 private:
  patterns::XLogWriterInterface& writer_;
};

}  // namespace agent::coordinator
