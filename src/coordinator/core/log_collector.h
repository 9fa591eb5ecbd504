#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/log_repository_interface.h"
#include "messaging/broker_interface.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace tavro {
class SerializerInterface;
}

namespace agent::coordinator {

// (The serializer is only declared here: its header's operation vocabulary
// must stay apart from the coordinator's.)
// The broker service "LogUploads": workers send their log files block by
// block and each block is written into the log repository. Keeps no state;
// blocks of different uploads may interleave.
class LogCollector : public tavro::MessageHandlerInterface {
 public:
  // Publishes "LogUploads" once the container owns the collector. No
  // uploaded log may grow beyond maxLogSize bytes; keepFolderLimit runs
  // before each block is written.
  LogCollector(LogRepositoryInterface& repository, tavro::SerializerInterface& serializer,
               patterns::XLogWriterInterface& writer, patterns::TraceWriterInterface& trace,
               patterns::ExceptionStrategyInterface& exceptionStrategy,
               tavro::BrokerInterface& broker, patterns::LifetimeManagerInterface& lifetimeManager,
               std::uint64_t maxLogSize, std::function<void()> keepFolderLimit = {});

  // Writes one block and answers an empty reply; a block that cannot be
  // written is logged and the error goes back to the worker.
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string& sender, const void* data,
                                                     std::size_t size) override;
  void OnNotify(const std::string&, const void*, std::size_t) override {}

 private:
  void WriteBlock(const std::string& sender, const void* data, std::size_t size);

  LogRepositoryInterface& repository_;
  tavro::SerializerInterface& serializer_;
  patterns::XLogWriterInterface& writer_;
  patterns::TraceWriterInterface& trace_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  std::uint64_t maxLogSize_;
  std::function<void()> keepFolderLimit_;
};

}  // namespace agent::coordinator
