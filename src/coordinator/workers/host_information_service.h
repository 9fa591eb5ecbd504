#pragma once

#include <memory>
#include <string>

#include "messaging/broker_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/trace_writer_interface.h"

namespace tavro {
class ProtobufSerializer;
}

namespace agent::coordinator {

class HostInformationServiceInterface {
 public:
  // Whether the host can read the snapshot. Blocks up to the answer
  // time-out; throws on time-out and on errors of the broker or the worker.
  virtual bool testSnapshotAccessibility(const std::string& host,
                                         const std::string& snapshotData) = 0;

 protected:
  ~HostInformationServiceInterface() = default;
};

// Asks a worker's "HostInformation" service. Holds no state of its own:
// calls may run concurrently.
class HostInformationService : public HostInformationServiceInterface {
 public:
  static constexpr int kDefaultAnswerSeconds = 60;

  HostInformationService(tavro::BrokerInterface& broker,
                         patterns::LifetimeManagerInterface& lifetimeManager,
                         patterns::TraceWriterInterface& trace,
                         int answerSeconds = kDefaultAnswerSeconds);
  ~HostInformationService();

  bool testSnapshotAccessibility(const std::string& host, const std::string& snapshotData) override;

 private:
  tavro::BrokerInterface& broker_;
  patterns::TraceWriterInterface& trace_;
  const int answerSeconds_;
  std::unique_ptr<tavro::ProtobufSerializer> protobuf_;
};

}  // namespace agent::coordinator
