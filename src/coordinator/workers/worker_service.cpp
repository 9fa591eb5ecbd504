#include "coordinator/workers/worker_service.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "coordinator/workers/operation_exception.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "messaging/operation_message.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/synchronous_request_callback.h"
#include "ovccl/string_utils.h"
#include "patterns/async_semaphore.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/make_async.h"
#include "patterns/memory_stream.h"
#include "patterns/share_with_lifetime.h"
#include "platform/ascii_case.h"

namespace agent::coordinator {

namespace worker_service {

constexpr const char kWorkerService[] = "BackupAndRestore";
constexpr const char kEventsService[] = "BackupAndRestoreEvents";

[[noreturn]] void fail(const std::string& text) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError, text);
}

agent::OperationStatus statusWithState(agent::OperationState state) {
  agent::OperationStatus status;
  status.operationState = state;
  return status;
}

std::vector<char> bytesOf(const std::string& text) {
  return std::vector<char>(text.begin(), text.end());
}

}  // namespace worker_service

WorkerService::WorkerService(patterns::ThreadpoolInterface& threadpool,
                             patterns::LifetimeManagerInterface& lifetimeManager,
                             patterns::TraceWriterInterface& trace, tavro::BrokerInterface& broker,
                             tavro::BrokerServiceInterface& brokerService,
                             BrokerClientMonitorInterface& workerInventory,
                             patterns::SystemClockInterface& clock,
                             std::int32_t offlineTimeoutMinutes, WorkerServiceTimings timings)
    : threadpool_(threadpool),
      lifetimeManager_(lifetimeManager),
      trace_(trace),
      broker_(broker),
      brokerService_(brokerService),
      workerInventory_(workerInventory),
      clock_(clock),
      offlineTimeoutMinutes_(offlineTimeoutMinutes > 0 ? offlineTimeoutMinutes
                                                       : kDefaultOfflineMinutes),
      timings_(timings) {
  static patterns::NullTraceWriter discardedTrace;
  protobuf_ = std::make_unique<tavro::ProtobufSerializer>(discardedTrace);
  lifetimeManager_.OnCreated([this] { initialize(); });
}

WorkerService::~WorkerService() = default;

void WorkerService::initialize() {
  std::shared_ptr<WorkerService> self = patterns::ShareWithLifetime(lifetimeManager_, this);
  broker_.PublishService(worker_service::kEventsService,
                         std::weak_ptr<tavro::MessageHandlerInterface>(self), 1);
  brokerService_.Attach(std::weak_ptr<tavro::BrokerServiceObserverInterface>(self));
  schedulePoll();
}

void WorkerService::schedulePoll() {
  std::weak_ptr<WorkerService> self = patterns::ShareWithLifetime(lifetimeManager_, this);
  threadpool_.ScheduleAfter(patterns::MakeAsync(self, &WorkerService::pollHosts),
                            timings_.pollIntervalMs);
}

std::string WorkerService::toJson(const patterns::PropertyReaderInterface& properties,
                                  const std::string& what) {
  patterns::NullPropertySetSerializationStrategy keepValues;
  patterns::JSONPropertySetSerializer serializer(keepValues,
                                                 patterns::JSONPropertySetSerializer::kCompact);
  patterns::MemoryStream out;
  try {
    serializer.Serialize(properties, out);
  } catch (...) {
    // The task holds secure values in the clear: its error never names them.
    worker_service::fail("The " + what + " cannot be written for the worker.");
  }
  const auto& buffer = out.GetBuffer();
  return std::string(buffer.begin(), buffer.end());
}

void WorkerService::startBackup(const std::string& host, const std::string& operationId,
                                const patterns::PropertyReaderInterface& task,
                                const std::weak_ptr<WorkerServiceCallbackInterface>& callback) {
  startOperation(agent::BACKUP, host, operationId, task, callback);
}

void WorkerService::startRestore(const std::string& host, const std::string& operationId,
                                 const patterns::PropertyReaderInterface& task,
                                 const std::weak_ptr<WorkerServiceCallbackInterface>& callback) {
  startOperation(agent::RESTORE, host, operationId, task, callback);
}

void WorkerService::startOperation(agent::OperationType type, const std::string& host,
                                   const std::string& operationId,
                                   const patterns::PropertyReaderInterface& task,
                                   const std::weak_ptr<WorkerServiceCallbackInterface>& callback) {
  std::shared_ptr<tavro::OperationMessage> message;
  if (type == agent::BACKUP) {
    auto request = std::make_shared<tavro::BackupRequest>();
    request->operationId = operationId;
    request->backupOptions =
        worker_service::bytesOf(toJson(task, "task of operation " + operationId));
    message = request;
  } else if (type == agent::RESTORE) {
    auto request = std::make_shared<tavro::RestoreRequest>();
    request->operationId = operationId;
    request->restoreOptions =
        worker_service::bytesOf(toJson(task, "task of operation " + operationId));
    message = request;
  } else {
    worker_service::fail("Don't know how to create remote operations for this operation type.");
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    operations_.try_emplace(
        operationId, OperationEntry{host, callback,
                                    std::make_shared<patterns::AsyncSemaphore>(threadpool_, 1), 0});
  }
  threadpool_.Schedule(patterns::MakeAsync(patterns::ShareWithLifetime(lifetimeManager_, this),
                                           &WorkerService::sendRemoteRequest, host, operationId,
                                           message));
}

void WorkerService::sendRemoteRequest(const std::string& host, const std::string& operationId,
                                      const std::shared_ptr<tavro::OperationMessage>& message) {
  try {
    std::shared_ptr<tavro::MessageInterface> bytes = protobuf_->Serialize(*message);
    auto callback = std::make_shared<tavro::SynchronousRequestCallback>();
    broker_.RequestAsync(host, worker_service::kWorkerService, bytes->Data(), bytes->Size(),
                         callback);
    std::shared_ptr<tavro::MessageInterface> reply =
        callback->WaitForReplyOrTimeout(timings_.startAcknowledgeSeconds);
    if (!reply)
      worker_service::fail("Timed out waiting for remote operation " + operationId + " to start.");
    std::shared_ptr<tavro::OperationMessage> decoded;
    protobuf_->Deserialize(reply->Data(), reply->Size(), &decoded);
  } catch (const VI18NError& error) {
    I18NMessage::Message message;
    if (error.GetMessage() != nullptr) message = *error.GetMessage();
    message.SetOrigin(host);
    handleNotify(operationId, "", message);
    handleComplete(operationId,
                   worker_service::statusWithState(agent::makeFailureState(agent::NetworkFailure)),
                   "");
  }
}

std::shared_ptr<tavro::MessageInterface> WorkerService::sendToOperationHost(
    const tavro::OperationMessage& message, const std::string& operationId, bool wait) {
  std::string host;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = operations_.find(operationId);
    if (found == operations_.end())
      worker_service::fail("The operation '" + operationId + "' is not in progress.");
    host = found->second.host;
  }
  std::shared_ptr<tavro::MessageInterface> bytes = protobuf_->Serialize(message);
  if (!wait) {
    broker_.Notify(host, worker_service::kWorkerService, bytes->Data(), bytes->Size());
    return nullptr;
  }
  auto callback = std::make_shared<tavro::SynchronousRequestCallback>();
  broker_.RequestAsync(host, worker_service::kWorkerService, bytes->Data(), bytes->Size(),
                       callback);
  std::shared_ptr<tavro::MessageInterface> reply =
      callback->WaitForReplyOrTimeout(timings_.replySeconds);
  if (!reply) worker_service::fail("Timed out waiting for host service to respond.");
  return reply;
}

void WorkerService::cancel(const std::string& operationId, const std::string& objectName,
                           bool terminate) {
  tavro::CancelRequest request;
  request.operationId = operationId;
  request.objectName = objectName;
  request.terminate = terminate;
  try {
    sendToOperationHost(request, operationId, !terminate);
  } catch (...) {
    throw agent::OperationException(VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                                               "The operation '" + operationId + " not found"),
                                    agent::kCancelFailedCode);
  }
  if (objectName.empty() && terminate) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = operations_.find(operationId);
    if (found != operations_.end()) {
      found->second.serializer->Schedule(patterns::MakeAsync(
          patterns::ShareWithLifetime(lifetimeManager_, this), &WorkerService::handleComplete,
          operationId, worker_service::statusWithState(agent::CANCELLED), std::string()));
    }
  }
}

agent::OperationStatus WorkerService::getStatus(const std::string& operationId,
                                                const std::string& objectName) {
  tavro::GetStatusRequest request;
  request.operationId = operationId;
  request.objectName = objectName;
  std::shared_ptr<tavro::MessageInterface> reply = sendToOperationHost(request, operationId, true);
  std::shared_ptr<tavro::OperationMessage> decoded;
  protobuf_->Deserialize(reply->Data(), reply->Size(), &decoded);
  auto* response = dynamic_cast<tavro::GetStatusResponse*>(decoded.get());
  if (response == nullptr) {
    worker_service::fail(
        "Unable to get operation status; the host service returned an unexpected response.");
  }
  return response->status;
}

void WorkerService::notifyHost(const std::string& host, const tavro::OperationMessage& message) {
  std::shared_ptr<tavro::MessageInterface> bytes = protobuf_->Serialize(message);
  broker_.Notify(host, worker_service::kWorkerService, bytes->Data(), bytes->Size());
}

void WorkerService::releaseSnapshot(const std::string& host, const std::string& snapshotData) {
  tavro::ReleaseSnapshotRequest request;
  request.snapshotData = worker_service::bytesOf(snapshotData);
  notifyHost(host, request);
}

void WorkerService::restartHost(const std::string& host) {
  notifyHost(host, tavro::RestartRequest());
}

void WorkerService::cleanupVirtualMachine(const std::string& host,
                                          const std::string& virtualMachineName,
                                          const std::string& morefId, const std::string& uuid,
                                          const patterns::PropertyReaderInterface& options) {
  tavro::CleanupVMRequest request;
  request.virtualMachineName = virtualMachineName;
  request.virtualMachineMorefId = morefId;
  request.virtualMachineUuid = uuid;
  request.cleanupOptions = worker_service::bytesOf(toJson(options, "clean-up options"));
  notifyHost(host, request);
}

std::string WorkerService::getHostSystemId(const std::string& host) {
  return brokerService_.GetClientSystemUUID(host);
}

std::string WorkerService::chooseWorker(const std::vector<std::string>& candidates) {
  std::vector<std::string> online;
  for (auto ids = workerInventory_.getClientIds(); ids && ids->MoveNext();)
    online.push_back(ids->Current());
  std::sort(online.begin(), online.end());
  std::vector<std::string> pool;
  if (candidates.empty()) {
    pool = online;
  } else {
    std::vector<std::string> sorted = candidates;
    std::sort(sorted.begin(), sorted.end());
    std::set_intersection(sorted.begin(), sorted.end(), online.begin(), online.end(),
                          std::back_inserter(pool));
  }
  if (pool.empty()) worker_service::fail("There are no online Agent Hosts.");
  std::lock_guard<std::mutex> lock(lock_);
  ++roundRobin_;
  return pool[roundRobin_ % pool.size()];
}

void WorkerService::addObserver(const std::weak_ptr<WorkerServiceObserverInterface>& observer) {
  observers_.add(observer);
}

void WorkerService::removeObserver(const std::weak_ptr<WorkerServiceObserverInterface>& observer) {
  observers_.remove(observer);
}

void WorkerService::OnServicePublished(tavro::BrokerServiceInterface&, const std::string& clientId,
                                       const std::string& serviceName) {
  if (serviceName != worker_service::kWorkerService) return;
  observers_.notify(
      [&](WorkerServiceObserverInterface& o) { o.onWorkerAvailable(*this, clientId); });
}

bool WorkerService::fromOperationHost(const std::string& sender, const std::string& operationId,
                                      const OperationEntry& entry) {
  if (ovccl::string::icompare(sender, entry.host) == 0) return true;
  trace_.Trace(1, "Message received for operation " + operationId + " from " + sender +
                      ", which does not run it.");
  return false;
}

std::shared_ptr<tavro::MessageInterface> WorkerService::OnRequest(const std::string& sender,
                                                                  const void* data,
                                                                  std::size_t size) {
  std::shared_ptr<tavro::OperationMessage> message;
  protobuf_->Deserialize(data, size, &message);
  std::shared_ptr<tavro::OperationMessage> answer;
  switch (message->type) {
    case tavro::kOperationStartedRequestKind:
    case tavro::kOperationNotifyRequestKind:
    case tavro::kOperationErrorRequestKind:
    case tavro::kOperationCheckpointRequestKind:
    case tavro::kOperationCompleteRequestKind: {
      std::string id;
      if (auto* m = dynamic_cast<tavro::OperationStartedRequest*>(message.get()))
        id = m->operationId;
      if (auto* m = dynamic_cast<tavro::OperationObjectRequest*>(message.get()))
        id = m->operationId;
      if (auto* m = dynamic_cast<tavro::OperationCheckpointRequest*>(message.get()))
        id = m->operationId;
      if (auto* m = dynamic_cast<tavro::OperationCompleteRequest*>(message.get()))
        id = m->operationId;
      // Built outside the lock: decoding a notification may throw.
      std::shared_ptr<patterns::AsyncCallbackInterface> delivery =
          createMessageCallback(sender, *message);
      std::lock_guard<std::mutex> lock(lock_);
      auto found = operations_.find(id);
      if (found == operations_.end()) {
        trace_.Trace(1, "Notification received from unknown operation " + id);
      } else if (fromOperationHost(sender, id, found->second)) {
        found->second.serializer->Schedule(delivery);
      }
      answer = std::make_shared<tavro::AcknowledgeResponse>();
      break;
    }
    case tavro::kOperationBatchRequestKind: {
      auto& batch = static_cast<tavro::OperationBatchRequest&>(*message);
      auto response = std::make_shared<tavro::OperationBatchResponse>();
      for (auto& [id, list] : batch.operations) {
        std::vector<std::shared_ptr<patterns::AsyncCallbackInterface>> deliveries;
        for (const auto& item : list.messages)
          deliveries.push_back(createMessageCallback(sender, *item));
        const std::uint32_t count = static_cast<std::uint32_t>(list.messages.size());
        const std::uint32_t first = list.messageNumber;
        tavro::OperationMessageList& out = response->operations[id];
        std::lock_guard<std::mutex> lock(lock_);
        auto found = operations_.find(id);
        if (found == operations_.end()) {
          trace_.Trace(1,
                       "Message received for operation " + id + ", but no such operation exists.");
          out.messageNumber = first + count;
          continue;
        }
        if (!fromOperationHost(sender, id, found->second)) {
          out.messageNumber = first + count;
          continue;
        }
        OperationEntry& entry = found->second;
        std::uint32_t next = entry.nextMessageNumber;
        if (next < first) {
          trace_.Trace(1, "Operation " + id + " appears to have skipped " +
                              std::to_string(first - next) + " message(s)");
          next = first;
        }
        const std::uint32_t skip = next - first;
        if (skip < count) {
          for (std::uint32_t i = skip; i < count; ++i) {
            if (deliveries[i]) entry.serializer->Schedule(deliveries[i]);
            out.messages.push_back(std::make_shared<tavro::AcknowledgeResponse>());
            ++next;
          }
          entry.nextMessageNumber = next;
        }
        out.messageNumber = next;
      }
      answer = response;
      break;
    }
    default:
      worker_service::fail("Unexpected request type " + std::to_string(message->type) +
                           " received from worker");
  }
  return protobuf_->Serialize(*answer);
}

std::shared_ptr<patterns::AsyncCallbackInterface> WorkerService::createMessageCallback(
    const std::string& sender, const tavro::OperationMessage& message) {
  std::shared_ptr<WorkerService> self = patterns::ShareWithLifetime(lifetimeManager_, this);
  switch (message.type) {
    case tavro::kOperationStartedRequestKind: {
      auto& m = static_cast<const tavro::OperationStartedRequest&>(message);
      return patterns::MakeAsync(self, &WorkerService::handleStarted, m.operationId);
    }
    case tavro::kOperationNotifyRequestKind: {
      auto& m = static_cast<const tavro::OperationNotifyRequest&>(message);
      I18NMessage::Message decoded;
      if (!m.message.empty()) {
        patterns::JSONI18NMessageSerializer serializer;
        patterns::ArrayStream<char> in(m.message.data(), m.message.size());
        serializer.Deserialize(in, decoded);
      }
      decoded.SetOrigin(sender);
      return patterns::MakeAsync(self, &WorkerService::handleNotify, m.operationId, m.objectName,
                                 decoded);
    }
    case tavro::kOperationErrorRequestKind: {
      auto& m = static_cast<const tavro::OperationErrorRequest&>(message);
      return patterns::MakeAsync(self, &WorkerService::handleError, m.operationId, m.objectName,
                                 m.error);
    }
    case tavro::kOperationCheckpointRequestKind: {
      auto& m = static_cast<const tavro::OperationCheckpointRequest&>(message);
      return patterns::MakeAsync(self, &WorkerService::handleCheckpoint, m.operationId, m.status);
    }
    case tavro::kOperationCompleteRequestKind: {
      auto& m = static_cast<const tavro::OperationCompleteRequest&>(message);
      return patterns::MakeAsync(self, &WorkerService::handleComplete, m.operationId, m.finalStatus,
                                 std::string(m.payload.begin(), m.payload.end()));
    }
    default:
      return nullptr;
  }
}

std::shared_ptr<WorkerServiceCallbackInterface> WorkerService::findCallback(
    const std::string& operationId) {
  std::lock_guard<std::mutex> lock(lock_);
  auto found = operations_.find(operationId);
  if (found == operations_.end()) {
    trace_.Trace(
        1, "Message received for operation " + operationId + ", but no such operation exists.");
    return nullptr;
  }
  std::shared_ptr<WorkerServiceCallbackInterface> callback = found->second.callback.lock();
  if (!callback) operations_.erase(found);
  return callback;
}

void WorkerService::handleStarted(const std::string& operationId) {
  if (auto callback = findCallback(operationId)) callback->operationStarted(operationId);
}

void WorkerService::handleNotify(const std::string& operationId, const std::string& objectName,
                                 const I18NMessage::Message& message) {
  if (auto callback = findCallback(operationId))
    callback->operationNotify(operationId, objectName, message);
}

void WorkerService::handleError(const std::string& operationId, const std::string& objectName,
                                agent::OperationError error) {
  if (auto callback = findCallback(operationId))
    callback->operationError(operationId, objectName, error);
}

void WorkerService::handleCheckpoint(const std::string& operationId,
                                     const agent::OperationStatus& status) {
  if (auto callback = findCallback(operationId)) callback->operationCheckpoint(operationId, status);
}

void WorkerService::handleComplete(const std::string& operationId,
                                   const agent::OperationStatus& status,
                                   const std::string& payload) {
  if (auto callback = findCallback(operationId))
    callback->operationComplete(operationId, status, payload);
  std::lock_guard<std::mutex> lock(lock_);
  operations_.erase(operationId);
}

void WorkerService::pollHosts() {
  // The inventory may wait while it knows no worker: read it before locking.
  std::vector<std::string> online;
  for (auto ids = workerInventory_.getClientIds(); ids && ids->MoveNext();)
    online.push_back(ids->Current());
  {
    std::lock_guard<std::mutex> lock(lock_);
    const isotime now = clock_.UniversalNow();
    for (auto& [name, state] : hosts_) {
      if (state.online) {
        state.online = false;
        state.offlineSince = now;
      }
    }
    for (const std::string& name : online) hosts_[platform::LowerAscii(name)].online = true;
  }
  schedulePoll();
  checkOfflineHosts();
}

void WorkerService::checkOfflineHosts() {
  std::vector<std::pair<std::string, OperationEntry>> failed;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const isotime now = clock_.UniversalNow();
    const std::uint32_t limit = static_cast<std::uint32_t>(offlineTimeoutMinutes_) * 60u;
    for (auto it = operations_.begin(); it != operations_.end();) {
      // A host no poll has listed yet is counted offline from now, not from
      // the beginning of time.
      auto [found, created] = hosts_.try_emplace(platform::LowerAscii(it->second.host));
      if (created) found->second.offlineSince = now;
      const HostState& host = found->second;
      const bool expired =
          !host.online && VDateTime::SecondsUntil(&host.offlineSince, &now) >= limit;
      if (expired) {
        failed.emplace_back(it->first, std::move(it->second));
        it = operations_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [id, entry] : failed) {
    std::shared_ptr<WorkerServiceCallbackInterface> callback = entry.callback.lock();
    if (!callback) continue;
    I18NMessage::Message message(msg::kFreeText, "OSTV", csl::kSeverityError,
                                 "Host service " + entry.host + " has been offline for more than " +
                                     std::to_string(offlineTimeoutMinutes_) +
                                     " minute(s); assuming that operation " + id + " has failed.");
    callback->operationNotify(id, "", message);
    callback->operationComplete(
        id, worker_service::statusWithState(agent::makeFailureState(agent::WorkerTimeoutFailure)),
        "");
  }
}

}  // namespace agent::coordinator
