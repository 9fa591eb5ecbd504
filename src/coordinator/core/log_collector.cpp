#include "coordinator/core/log_collector.h"

#include <stdexcept>

#include "coordinator/core/plain_name.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "messaging/serializer_interface.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/storage_interface.h"
#include "patterns/stream_metadata_interface.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

namespace {

// Each "/"-separated level of a container must be a plain name; the empty
// container is the logs folder itself.
void CheckContainer(const std::string& container) {
  if (container.empty()) return;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = container.find('/', start);
    const std::string level =
        container.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!isPlainName(level)) {
      throw VI18NError(facility::kOstv, msg::kFreeText,
                       "The log container '" + container + "' is not a plain folder path.");
    }
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace

LogCollector::LogCollector(LogRepositoryInterface& repository,
                           tavro::SerializerInterface& serializer,
                           patterns::XLogWriterInterface& writer,
                           patterns::TraceWriterInterface& trace,
                           patterns::ExceptionStrategyInterface& exceptionStrategy,
                           tavro::BrokerInterface& broker,
                           patterns::LifetimeManagerInterface& lifetimeManager,
                           std::uint64_t maxLogSize, std::function<void()> keepFolderLimit)
    : repository_(repository),
      serializer_(serializer),
      writer_(writer),
      trace_(trace),
      exceptionStrategy_(exceptionStrategy),
      maxLogSize_(maxLogSize),
      keepFolderLimit_(std::move(keepFolderLimit)) {
  lifetimeManager.OnCreated([this, &broker, &lifetimeManager] {
    std::shared_ptr<tavro::MessageHandlerInterface> self =
        patterns::ShareWithLifetime(lifetimeManager, this);
    broker.PublishService("LogUploads", self, static_cast<std::size_t>(-1));
  });
}

std::shared_ptr<tavro::MessageInterface> LogCollector::OnRequest(const std::string& sender,
                                                                 const void* data,
                                                                 std::size_t size) {
  try {
    WriteBlock(sender, data, size);
  } catch (...) {
    writer_.Write(
        I18NMessage::Message(msg::kFreeText, "OSTV", csl::kSeverityError,
                             "Failed to collect log contents from worker, '" + sender + "'."));
    // The broker answers the worker with an error and reports the
    // exception on this side.
    throw;
  }
  return std::make_shared<tavro::VectorMessage>(nullptr, 0);
}

void LogCollector::WriteBlock(const std::string& sender, const void* data, std::size_t size) {
  tavro::LogUploadRequestMessage request;
  serializer_.Deserialize(data, size, &request);
  CheckContainer(request.container);
  if (!isPlainName(request.logName)) {
    throw VI18NError(facility::kOstv, msg::kFreeText,
                     "The log name '" + request.logName + "' is not a plain file name.");
  }
  const std::uint64_t length = request.logContents.size();
  if (request.logOffset < 0 || static_cast<std::uint64_t>(request.logOffset) > maxLogSize_ ||
      length > maxLogSize_ - static_cast<std::uint64_t>(request.logOffset)) {
    throw VI18NError(facility::kOstv, msg::kFreeText,
                     "The log block at offset " + std::to_string(request.logOffset) + " with " +
                         std::to_string(length) + " bytes lies outside the allowed log size.");
  }
  const std::list<std::string> tags(request.tags.begin(), request.tags.end());
  // Uploads count against the logs folder's limit like every other log.
  if (keepFolderLimit_) keepFolderLimit_();
  auto stream = repository_.OpenLogStream(request.logName, request.container, tags);
  const auto offset = static_cast<std::uint64_t>(request.logOffset);
  stream->Seek(static_cast<std::int64_t>(offset), patterns::SeekOrigin::Begin);
  stream->Write(request.logContents.data(), length);
  stream->SetSize(offset + length);
  if (request.creationTime || request.lastModifiedTime) {
    std::exception_ptr failure;
    try {
      auto* metadata = dynamic_cast<patterns::StreamMetadataInterface*>(stream.get());
      if (metadata == nullptr) {
        failure = std::make_exception_ptr(std::logic_error("The log stream keeps no times"));
      } else {
        if (request.creationTime) metadata->SetCreationTime(*request.creationTime);
        if (request.lastModifiedTime) metadata->SetLastWriteTime(*request.lastModifiedTime);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) exceptionStrategy_.HandleException(failure, 2);
  }
  trace_.Trace(patterns::kTraceDebug, "Received '" + request.logName + "' log file block from '" +
                                          sender + "' (offset=" + std::to_string(offset) +
                                          ", length=" + std::to_string(length) + ").");
}

}  // namespace agent::coordinator
