#include "coordinator/channels/soap_ui_notification_channel.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/xml_document.h"
#include "coordinator/channels/console_call_lock.h"
#include "coordinator/channels/console_calls.h"
#include "coordinator/channels/hyperv_soap_environment_notification.h"
#include "coordinator/channels/map_operation_state.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/operation_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/task_record.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "legacy/agent.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/notification_context.h"
#include "patterns/async_callback_interface.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/memory_stream.h"
#include "patterns/property_set.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/stream_interface.h"
#include "patterns/synchronization_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/xlog_writer_interface.h"
#include "soappelmar_notificationProxy.h"

namespace agent::coordinator {

namespace {

constexpr std::int32_t kTypeBackup = 0;
constexpr std::int32_t kTypeUnknown = 3;
const char kZeroDate[] = "00-000-0000 00:00:00 +0000";

// A console task: skipped once the channel is gone; what it raises goes to
// the exception strategy, so the next task still runs.
class Task : public patterns::AsyncCallbackInterface {
 public:
  Task(std::weak_ptr<void> owner, std::function<void()> body,
       patterns::ExceptionStrategyInterface& strategy)
      : owner_(std::move(owner)), body_(std::move(body)), strategy_(strategy) {}
  void Run() override {
    auto owner = owner_.lock();
    if (!owner) return;
    try {
      body_();
    } catch (...) {
      strategy_.HandleException(std::current_exception(), 0);
    }
  }

 private:
  std::weak_ptr<void> owner_;
  std::function<void()> body_;
  patterns::ExceptionStrategyInterface& strategy_;
};

VI18NError FreeTextError(const std::string& text) {
  return VI18NError(facility::kOstv, msg::kFreeText, VI18NError::Parameter(text));
}

std::string TypeText(const agentdata__JobStatus& status) {
  return vorm::JobOperationType::to_str(status.typeCode);
}

}  // namespace

std::map<std::int32_t, std::vector<std::string>> featureOptionsTable() {
  const int offset = refreshLocalZoneOffset();
  const int minutes = std::abs(offset);
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  const auto code = [](const char* name) { return vorm::AgentFeature::from_str(name); };
  return {
      {code("ENCRYPTION"), {"AES256"}},
      {code("SCHEDULE_COMMANDS"), {"BACKUP"}},
      {code("SCHEDULE_CYCLE"), {"WEEKLY", "MONTHLY", "CUSTOM"}},
      {code("VAULT_BACKUP_TYPE"), {"FULL", "INCREMENTAL", "DIFFERENTIAL"}},
      {code("AGENT_TIME_ZONE"), {zone}},
      {code("FULL_UNICODE_SUPPORT"), {"true"}},
      {code("CAN_FILTER_LOGS"), {"true"}},
      {code("CAN_DISABLE_BANDWIDTH_THROTTLING"), {"true"}},
      {code("AGENT_MODE"), {"NORMAL"}},
  };
}

SoapUINotificationChannel::SoapUINotificationChannel(
    patterns::ThreadpoolInterface& threadpool, patterns::LifetimeManagerInterface& lifetime,
    patterns::StorageInterface& jobStatusStorage, patterns::ExceptionStrategyInterface& strategy,
    patterns::XLogWriterInterface& log, LegacyAgentInterface& agent,
    BackupPlanInventoryInterface& plans, OperationManagerInterface& operations,
    ConsoleCallsInterface& console, patterns::SynchronizationInterface& callLock,
    SoapEnvironmentNotificationInterface& environment, std::uint32_t heartbeatMs, Periods periods)
    : threadpool_(threadpool),
      lifetime_(lifetime),
      strategy_(strategy),
      log_(log),
      agent_(agent),
      plans_(plans),
      operations_(operations),
      console_(console),
      callLock_(callLock),
      environment_(environment),
      heartbeatMs_(heartbeatMs),
      periods_(periods),
      tasks_(threadpool, 1),
      queue_(jobStatusStorage) {
  // Without a console there is nobody to beat for; statuses still queue.
  if (!console_.configured()) return;
  logLine("Management layer heartbeat interval: " + std::to_string(heartbeatMs_) + " ms",
          csl::kSeverityInformation);
  lifetime_.OnCreated([this] { schedule(&SoapUINotificationChannel::heartbeat, 0); });
}

void SoapUINotificationChannel::logLine(const std::string& line, int severity) {
  log_.Write(I18NMessage::Message(msg::kFreeText, "OSTV", severity, line));
}

void SoapUINotificationChannel::schedule(void (SoapUINotificationChannel::*member)(),
                                         std::uint32_t delayMs) {
  std::weak_ptr<SoapUINotificationChannel> self = patterns::ShareWithLifetime(lifetime_, this);
  threadpool_.ScheduleAfter(patterns::MakeAsync(self, member), delayMs);
}

void SoapUINotificationChannel::post(std::function<void()> task) {
  tasks_.Schedule(std::make_shared<Task>(lifetime_.GetWeakOwner(), std::move(task), strategy_));
}

void SoapUINotificationChannel::uploadSystemInfo() {
  if (!console_.configured() || !connected()) return;
  post([this] { sendSystemInfo(); });
}

bool SoapUINotificationChannel::connected() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return connected_;
}

void SoapUINotificationChannel::setConnected(bool value) {
  std::lock_guard<std::mutex> guard(queueLock_);
  connected_ = value;
}

void SoapUINotificationChannel::heartbeat() {
  Agent& agent = agent_.getAgent();
  if (agent.stopped()) return;
  try {
    agent.Lock();
    const bool agentConnected = agent.connected();
    agent.Unlock();
    const bool wasConnected = connected();
    if (agentConnected) {
      ConsoleAnswer answer;
      {
        ConsoleCallLock hold(callLock_);
        answer = console_.setOnlineStatus(true);
      }
      if (answer.callResult != 0) {
        if (wasConnected) {
          setConnected(false);
          logLine("Disconnected from management layer. Attempting to reconnect.",
                  csl::kSeverityWarning);
        }
        agent.Lock();
        agent.clearConnected();
        agent.Unlock();
        agent_.ConnectAgent();
      } else {
        if (!wasConnected) {
          logLine("Connected to management layer", csl::kSeverityInformation);
          setConnected(true);
          onConnected();
        }
        if (answer.status != 0)
          logLine("Failed to set heartbeat online status (online=1; result 0; status " +
                      vorm::Status::to_str(answer.status) + ").",
                  csl::kSeverityWarning);
      }
    } else {
      if (wasConnected) {
        setConnected(false);
        logLine("Disconnected from management layer. Attempting to reconnect.",
                csl::kSeverityWarning);
      }
      agent_.ConnectAgent();
    }
  } catch (...) {
    strategy_.HandleException(std::current_exception(), 0);
  }
  schedule(&SoapUINotificationChannel::heartbeat, heartbeatMs_);
}

void SoapUINotificationChannel::onConnected() {
  post([this] { resolveAPIVersions(kApiRetries); });
  post([this] { setOnlineStatus(false); });
  post([this] { sendSystemInfo(); });
  post([this] { uploadFeatureList(); });
  post([this] { setOnlineStatus(true); });
  if (queue_.size() > 0) schedule(&SoapUINotificationChannel::resendJobStatus, 0);
}

void SoapUINotificationChannel::resolveAPIVersions(int retries) {
  try {
    vorm::AgentInfo& info = agent_.getAgent().agentInfo();
    for (const auto& [kind, version] : info.getMaximumLimits()) {
      const std::string api = vorm::ApiName::to_str(kind);
      unsigned int supported = 0;
      ConsoleAnswer answer;
      {
        ConsoleCallLock hold(callLock_);
        answer = console_.resolveAPIVersion(api, version, supported);
      }
      if (answer.callResult != 0 || answer.status < 0)
        throw VI18NError(facility::kOstv, msg::kConsoleApiVersionRefused,
                         VI18NError::Parameter(api), VI18NError::Parameter(std::to_string(version)),
                         VI18NError::Parameter(std::to_string(answer.callResult)),
                         VI18NError::Parameter(std::to_string(answer.status)));
      info.setLimit(kind, supported, nullptr);
      vorm::noteConsoleApiVersion(kind, supported);
    }
  } catch (...) {
    strategy_.HandleException(std::current_exception(), 0);
    if (retries > 0) {
      std::weak_ptr<SoapUINotificationChannel> self = patterns::ShareWithLifetime(lifetime_, this);
      threadpool_.ScheduleAfter(
          patterns::MakeAsync(self, &SoapUINotificationChannel::resolveAPIVersions, retries - 1),
          periods_.apiRetryMs);
    }
  }
}

void SoapUINotificationChannel::setOnlineStatus(bool online) {
  ConsoleAnswer answer;
  {
    ConsoleCallLock hold(callLock_);
    answer = console_.setOnlineStatus(online);
  }
  if (!answer.accepted())
    throw FreeTextError("Failed to set online status (online=" + std::to_string(online ? 1 : 0) +
                        "; result " + std::to_string(answer.callResult) + "; status " +
                        vorm::Status::to_str(answer.status) + ").");
}

void SoapUINotificationChannel::sendSystemInfo() {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  agentdata__SystemInfo info;
  info.soap_default(&context);
  info.init(&agent_.getAgent().agentInfo());
  environment_.fillSystemInfo(info);
  info.set(&context);
  ConsoleAnswer answer;
  {
    ConsoleCallLock hold(callLock_);
    answer = console_.uploadSystemInfo(info);
  }
  if (!answer.accepted())
    throw FreeTextError("Failed to upload system info (result " +
                        std::to_string(answer.callResult) + "; status " +
                        vorm::Status::to_str(answer.status) + ").");
}

void SoapUINotificationChannel::uploadFeatureList() {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  agentdata__NamedListArray features;
  features.soap_default(&context);
  for (const auto& [feature, options] : featureOptionsTable()) {
    agentdata__NamedList entry;
    entry.soap_default(&context);
    entry.field = vorm::AgentFeature::to_str(feature);
    entry.values = options;
    features.entries.push_back(entry);
  }
  ConsoleAnswer answer;
  {
    ConsoleCallLock hold(callLock_);
    answer = console_.uploadFeatureOptions(features);
  }
  if (!answer.accepted())
    throw FreeTextError("Failed to upload feature list (result " +
                        std::to_string(answer.callResult) + "; status " +
                        vorm::Status::to_str(answer.status) + ").");
}

void SoapUINotificationChannel::updateJobStatus(const std::string& operationId,
                                                const agent::OperationStatus& status) {
  auto operation = operations_.getOperation(operationId);
  if (!operation || operation->getType() == agent::RESTORE) return;
  auto record = std::make_shared<agentdata__JobStatus>();
  auto task = operations_.getTaskProperties(operationId);
  if (task) {
    std::vector<std::string> planIds;
    tasks::collectRelatedBackupPlanIds(plans_, *task, planIds);
    if (planIds.size() == 1) record->jobId = planIds.front();
  }
  record->typeCode = operation->getType() == agent::BACKUP ? kTypeBackup : kTypeUnknown;
  const patterns::PropertyValue* start =
      task ? task->Find(task_key::kBackupPlanStartTime) : nullptr;
  if (start == nullptr) {
    // A record without a date is still worth sending; the reporter must not
    // fail on it.
    logLine("The task of operation " + operationId + " has no plan start time.",
            csl::kSeverityWarning);
  } else {
    const std::string text = patterns::ReadString(*task, task_key::kBackupPlanStartTime);
    isotime value{};
    if (text == kZeroDate || parseDateTimeText(&value, text.c_str()) != 0)
      record->dateTimeValue.emplace(VDateTime(value));
  }
  record->resultCode =
      mapOperationState(status.operationState, status.numberOfErrors, status.numberOfWarnings);
  record->errors = static_cast<int>(status.numberOfErrors);
  record->warnings = static_cast<int>(status.numberOfWarnings);
  record->originalSize = static_cast<LONG64>(status.totalObjects);
  post([this, record] { sendJobStatus(record); });
}

void SoapUINotificationChannel::sendJobStatus(std::shared_ptr<agentdata__JobStatus> status) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  status->soap = &context;
  std::string xml;
  {
    std::ostringstream text;
    status->writeXml(text);
    xml = text.str();
  }
  {
    // Statuses already waiting go first: a newer one joins them.
    std::lock_guard<std::mutex> guard(queueLock_);
    if (queue_.size() > 0) {
      patterns::ArrayStream<char> in(xml.data(), xml.size());
      queue_.push(in);
      return;
    }
  }
  ConsoleAnswer answer;
  {
    ConsoleCallLock hold(callLock_);
    answer = console_.updateJobStatus(*status);
  }
  if (answer.callResult == 0) {
    if (answer.status != 0)
      throw FreeTextError("Failed to update job status (" + vorm::Status::to_str(answer.status) +
                          ").");
    return;
  }
  std::lock_guard<std::mutex> guard(queueLock_);
  patterns::ArrayStream<char> in(xml.data(), xml.size());
  if (queue_.push(in)) schedule(&SoapUINotificationChannel::resendJobStatus, periods_.resendMs);
  logLine("Failed to send job status to management layer for job: " + status->jobId + " (" +
              TypeText(*status) + "). Retrying.",
          csl::kSeverityWarning);
}

void SoapUINotificationChannel::resendJobStatus() {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (passRunning_) return;
    passRunning_ = true;
  }
  try {
    resendPass();
  } catch (...) {
    // A storage error: try again later rather than never.
    strategy_.HandleException(std::current_exception(), 0);
    schedule(&SoapUINotificationChannel::resendJobStatus, periods_.resendMs);
  }
  std::lock_guard<std::mutex> guard(queueLock_);
  passRunning_ = false;
}

void SoapUINotificationChannel::resendPass() {
  logLine("Resending job status messages...", csl::kSeverityInformation);
  for (;;) {
    std::string xml;
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      auto head = queue_.front();
      if (!head) return;
      xml = ReadItemText(*head);
    }
    try {
      pelmar_notificationProxy context;
      vorn::SetupNotificationContext(&context);
      agentdata__JobStatus status;
      status.soap = &context;
      // As written: a status that was sent once is not judged again.
      std::istringstream text(xml);
      if (!vorm::ReadXmlDocument(status, text)) throw vorm::PelmarException(-1);
      ConsoleAnswer answer;
      {
        ConsoleCallLock hold(callLock_);
        answer = console_.updateJobStatus(status);
      }
      if (answer.callResult != 0) {
        schedule(&SoapUINotificationChannel::resendJobStatus, periods_.resendMs);
        return;
      }
      if (answer.status == 0)
        logLine("Sent new status to management layer for job: " + status.jobId + " (" +
                    TypeText(status) + ")",
                csl::kSeverityInformation);
      else
        logLine("Error received from management layer when sending new status for job " +
                    status.jobId + " (" + TypeText(status) +
                    "): " + vorm::Status::to_str(answer.status) +
                    "(There will be no further attempts to send this update.)",
                csl::kSeverityError);
    } catch (...) {
      strategy_.HandleException(std::current_exception(), 0);
    }
    std::lock_guard<std::mutex> guard(queueLock_);
    if (!queue_.pop()) return;
  }
}

}  // namespace agent::coordinator
