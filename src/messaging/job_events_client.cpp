#include "messaging/job_events_client.h"

#include <limits>
#include <stdexcept>
#include <vector>

#include "csl/v_error.h"
#include "messaging/epoch_seconds.h"
#include "messaging/proto/job_events.pb.h"
#include "messaging/protobuf_payload.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/memory_stream.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/storage_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"

namespace tavro {

namespace {

const char kJobEventsService[] = "JobEventsService";

job_events::RequestBase Common(const std::string& backupPlanId, const std::string& jobName,
                               agent::BackupPlatform platform, agent::OperationType operationType,
                               const isotime& time) {
  job_events::RequestBase request;
  request.set_backup_plan_id(backupPlanId);
  request.set_job_name(jobName);
  request.set_platform(agent::backupPlatformToString(platform));
  request.set_operation_type(agent::operationTypeToString(operationType));
  request.set_time(SecondsSinceEpoch(time));
  return request;
}

std::string ErrorText(const VI18NError& error) {
  const I18NMessage::Message* m = error.GetMessage();
  if (m == nullptr) return "unknown error";
  std::string text = m->GetFacility() + " " + std::to_string(m->GetNumber());
  for (const auto& p : m->GetParameters()) text += " " + p.GetText();
  return text;
}

}  // namespace

// Completes one delivery attempt; holds the client weakly.
class JobEventsClient::MessageCallback : public RequestCallbackInterface {
 public:
  explicit MessageCallback(std::weak_ptr<JobEventsClient> client) : client_(std::move(client)) {}
  void OnReply(const void*, std::size_t) override {
    if (auto client = client_.lock()) client->Acknowledged();
  }
  void OnRequestError(const VI18NError& error) override {
    if (auto client = client_.lock()) client->Failed(error);
  }

 private:
  std::weak_ptr<JobEventsClient> client_;
};

JobEventsClient::JobEventsClient(BrokerInterface& broker, const std::string& destination,
                                 patterns::StorageInterface& storage,
                                 patterns::LifetimeManagerInterface& lifetime,
                                 patterns::ThreadpoolInterface& threadpool,
                                 patterns::TraceWriterInterface& trace,
                                 std::uint32_t retryMilliseconds)
    : broker_(broker),
      lifetime_(lifetime),
      threadpool_(threadpool),
      trace_(trace),
      queue_(storage),
      destination_(destination),
      retryMilliseconds_(retryMilliseconds) {
  lifetime_.OnCreated([this] {
    if (queue_.size() > 0) SendEvents();
  });
}

void JobEventsClient::RaiseStartEvent(const std::string& backupPlanId, const std::string& jobName,
                                      agent::BackupPlatform platform,
                                      agent::OperationType operationType, const isotime& time,
                                      const std::string& operationId, const std::string& scheduleId,
                                      int deferAfter, bool deltaProcessing, bool quickFileScan,
                                      const std::string& retention,
                                      agent::CompressionLevel compressionLevel) {
  job_events::RequestBase request = Common(backupPlanId, jobName, platform, operationType, time);
  auto* event = request.MutableExtension(job_events::StartEventRequest::ID);
  event->set_operation_id(operationId);
  event->set_schedule_id(scheduleId);
  event->set_defer_after(static_cast<std::uint32_t>(deferAfter));
  event->set_delta_processing(deltaProcessing);
  event->set_quick_file_scan(quickFileScan);
  event->set_retention(retention);
  event->set_compression_level(agent::compressionLevelToString(compressionLevel));
  EnqueueEvent(request.SerializePartialAsString());
}

void JobEventsClient::RaiseFinishEvent(
    const std::string& backupPlanId, const std::string& jobName, agent::BackupPlatform platform,
    agent::OperationType operationType, const isotime& time, const std::string& operationId,
    agent::OperationState finalState, std::uint32_t safesetNumber, std::uint64_t originalSize,
    std::uint64_t deltizedBytesProcessed, std::uint64_t compressedBytesProcessed,
    std::uint64_t approximateBytesDeferred, std::uint32_t errorCount, std::uint32_t warningCount) {
  job_events::RequestBase request = Common(backupPlanId, jobName, platform, operationType, time);
  auto* event = request.MutableExtension(job_events::FinishEventRequest::ID);
  event->set_operation_id(operationId);
  event->set_final_state(agent::operationStateToString(finalState));
  event->set_safeset_number(safesetNumber);
  event->set_original_size(originalSize);
  event->set_deltized_bytes_processed(deltizedBytesProcessed);
  event->set_compressed_bytes_processed(compressedBytesProcessed);
  event->set_approximate_bytes_deferred(approximateBytesDeferred);
  event->set_error_count(errorCount);
  event->set_warning_count(warningCount);
  EnqueueEvent(request.SerializePartialAsString());
}

void JobEventsClient::RaiseMissedEvent(const std::string& backupPlanId, const std::string& jobName,
                                       agent::BackupPlatform platform,
                                       agent::OperationType operationType, const isotime& time,
                                       const isotime& scheduledTime) {
  job_events::RequestBase request = Common(backupPlanId, jobName, platform, operationType, time);
  request.MutableExtension(job_events::MissedEventRequest::ID)
      ->set_scheduled_time(SecondsSinceEpoch(scheduledTime));
  EnqueueEvent(request.SerializePartialAsString());
}

void JobEventsClient::EnqueueEvent(const std::string& encoded) {
  patterns::ArrayStream<char> in(encoded.data(), encoded.size());
  if (queue_.push(in)) SendEvents();
}

void JobEventsClient::SendEvents() {
  std::lock_guard<std::recursive_mutex> guard(sendMutex_);
  auto head = queue_.front();
  if (!head) return;
  auto callback = std::make_shared<MessageCallback>(
      std::weak_ptr<JobEventsClient>(patterns::ShareWithLifetime(lifetime_, this)));
  std::vector<char> bytes;
  char buffer[4096];
  for (std::uint64_t n; (n = head->Read(buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  head.reset();
  try {
    broker_.RequestAsync(destination_, kJobEventsService, bytes.data(), bytes.size(), callback);
  } catch (const VI18NError& error) {
    // The event is stored; without a retry here nothing would send it again
    // until the queue runs empty, which it never would.
    ScheduleRetry(ErrorText(error));
  } catch (const std::exception& error) {
    ScheduleRetry(error.what());
  }
}

void JobEventsClient::Acknowledged() {
  // Waits until a SendEvents in progress on another thread has returned.
  { std::lock_guard<std::recursive_mutex> guard(sendMutex_); }
  if (queue_.pop()) SendEvents();
}

void JobEventsClient::Failed(const VI18NError& error) {
  { std::lock_guard<std::recursive_mutex> guard(sendMutex_); }
  ScheduleRetry(ErrorText(error));
}

void JobEventsClient::ScheduleRetry(const std::string& reason) {
  // The event stays at the head; a payload the service keeps rejecting must
  // show up somewhere.
  trace_.Trace(1, "Job event delivery to " + destination_ + " failed (" + reason + "); " +
                      std::to_string(queue_.size()) + " event(s) waiting, retrying in " +
                      std::to_string(retryMilliseconds_) + " ms");
  std::weak_ptr<JobEventsClient> self = patterns::ShareWithLifetime(lifetime_, this);
  threadpool_.ScheduleAfter(patterns::MakeAsync(self, &JobEventsClient::SendEvents),
                            retryMilliseconds_);
}

JobEventsService::JobEventsService(BrokerInterface& broker,
                                   patterns::LifetimeManagerInterface& lifetime,
                                   agent::JobEventsInterface& receiver)
    : broker_(broker), receiver_(receiver) {
  lifetime.OnCreated([this, &lifetime] {
    std::shared_ptr<MessageHandlerInterface> self =
        patterns::ShareWithLifetime(lifetime, static_cast<MessageHandlerInterface*>(this));
    broker_.PublishService(kJobEventsService, self, std::numeric_limits<std::size_t>::max());
  });
}

std::shared_ptr<MessageInterface> JobEventsService::OnRequest(const std::string&, const void* data,
                                                              std::size_t size) {
  job_events::RequestBase request;
  if (!ParsePayload(request, data, size)) throw std::logic_error("Invalid job events message");
  const isotime time = TimeFromEpochSeconds(request.time());
  if (request.HasExtension(job_events::StartEventRequest::ID)) {
    const auto& event = request.GetExtension(job_events::StartEventRequest::ID);
    const agent::CompressionLevel level =
        event.compression_level().empty()
            ? agent::CompressionStandard
            : agent::compressionLevelFromString(event.compression_level());
    const agent::OperationType type = agent::operationTypeFromString(request.operation_type());
    const agent::BackupPlatform platform = agent::backupPlatformFromString(request.platform());
    receiver_.RaiseStartEvent(request.backup_plan_id(), request.job_name(), platform, type, time,
                              event.operation_id(), event.schedule_id(),
                              static_cast<int>(event.defer_after()), event.delta_processing(),
                              event.quick_file_scan(), event.retention(), level);
  } else if (request.HasExtension(job_events::FinishEventRequest::ID)) {
    const auto& event = request.GetExtension(job_events::FinishEventRequest::ID);
    const agent::OperationState state = agent::operationStateFromString(event.final_state());
    const agent::OperationType type = agent::operationTypeFromString(request.operation_type());
    const agent::BackupPlatform platform = agent::backupPlatformFromString(request.platform());
    receiver_.RaiseFinishEvent(
        request.backup_plan_id(), request.job_name(), platform, type, time, event.operation_id(),
        state, event.safeset_number(), event.original_size(), event.deltized_bytes_processed(),
        event.compressed_bytes_processed(), event.approximate_bytes_deferred(), event.error_count(),
        event.warning_count());
  } else if (request.HasExtension(job_events::MissedEventRequest::ID)) {
    const isotime scheduled = TimeFromEpochSeconds(
        request.GetExtension(job_events::MissedEventRequest::ID).scheduled_time());
    const agent::OperationType type = agent::operationTypeFromString(request.operation_type());
    const agent::BackupPlatform platform = agent::backupPlatformFromString(request.platform());
    receiver_.RaiseMissedEvent(request.backup_plan_id(), request.job_name(), platform, type, time,
                               scheduled);
  } else {
    throw std::logic_error("Unrecognized Job Events message");
  }
  return EncodePayload(job_events::AcknowledgmentResponse());
}

void JobEventsService::OnNotify(const std::string&, const void*, std::size_t) {}

}  // namespace tavro
