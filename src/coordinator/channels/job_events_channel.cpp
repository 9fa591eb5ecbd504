#include "coordinator/channels/job_events_channel.h"

#include <openssl/sha.h>

#include <cstdio>
#include <sstream>

#include "agent/config/event_records.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "coordinator/channels/console_call_lock.h"
#include "coordinator/channels/console_calls.h"
#include "coordinator/channels/map_operation_state.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/operation_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/workers/process_manager.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_date_time.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/notification_context.h"
#include "ovccl/escaping.h"
#include "patterns/component_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/memory_stream.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/stream_interface.h"
#include "patterns/synchronization_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"
#include "soappelmar_notificationProxy.h"

namespace agent::coordinator {

namespace {

// The name space of the events' name-based identifiers.
constexpr std::array<unsigned char, 16> kEventNamespace = {
    0x38, 0x93, 0x22, 0x3F, 0x23, 0xB7, 0x49, 0x11, 0x99, 0x8C, 0x55, 0x01, 0xD0, 0x2E, 0x65, 0x9B};
constexpr std::int32_t kJobResultMissed = 9;
constexpr std::int32_t kJobTypeHyperV = 17;
constexpr std::int32_t kJobTypeZid = 18;
constexpr std::int32_t kJobTypeUnknown = 23;
constexpr std::int32_t kEventPairListObject = 0;  // CustomObjectId "PairList"

// The moment in the coordinator's local zone, with that zone's name and
// daylight-saving state at that moment.
void SetLocalTime(agentdata__DateTimeWithTimeZone& target, const isotime& time) {
  const LocalTimeInfo local = getLocalTimeInfo(VDateTime(time));
  target.dateTime = ovccl::dateTimeToString(local.time.m_time);
  target.timeZoneName = local.zoneName;
  target.isDaylightSaving = local.daylight;
}

}  // namespace

// One event being built, on a context of its own.
class JobEventsChannel::Record {
 public:
  Record(JobEventsChannel& channel, const std::string& backupPlanId, const std::string& jobName,
         agent::BackupPlatform platform, agent::OperationType operationType, const isotime& time,
         const std::string& operationId) {
    vorn::SetupNotificationContext(&context_);
    event.soap = &context_;
    event.agentId = channel.agentId_;
    event.jobId = backupPlanId;
    SetLocalTime(event.DateTime, time);
    event.operationTypeCode =
        vorm::JobOperationType::from_str(operationType == agent::BACKUP ? "BACKUP" : "RESTORE");
    event.eventGuid = operationId.empty() ? channel.newGuid_() : eventGuid(operationId, jobName);
    event.jobTypeCode = platform == agent::HYPERV   ? kJobTypeHyperV
                        : platform == agent::VMWARE ? kJobTypeZid
                                                    : kJobTypeUnknown;
    event.logFile.clear();
    if (!operationId.empty()) {
      operation = channel.operations_.getOperation(operationId);
      std::shared_ptr<ProcessRecord> process;
      if (operation)
        process = operation->getType() == agent::BACKUP
                      ? channel.processes_.FindProcess(operationId)
                      : channel.processes_.FindSubProcess(operationId, jobName);
      if (process) event.processId = process->processId;
    }
    if (event.jobTypeCode == kJobTypeHyperV || event.jobTypeCode == kJobTypeZid) {
      agentdata__PairList pairs;
      pairs.soap_default(&context_);
      pairs.entries.emplace_back("VirtualMachineId", agent::hyperVJobNameToUuid(jobName));
      pairs.entries.back().soap = &context_;
      std::ostringstream xml;
      agentdata__PairList::writeXml(xml, pairs);
      event.customInfo.emplace_back(kEventPairListObject, xml.str());
      event.customInfo.back().soap = &context_;
    }
  }

  // The name of the operation's job log, when the operation is known and
  // its log has one.
  void setLogFile(JobEventsChannel& channel, const std::string& operationId) {
    if (!operation) return;
    const std::shared_ptr<patterns::XLogWriterInterface> log =
        channel.operations_.getJobLog(operationId);
    if (auto* named = dynamic_cast<patterns::NamedEntityInterface*>(log.get()))
      event.logFile = named->GetName();
  }

  // Declared first: the event lives inside the context.
 private:
  pelmar_notificationProxy context_;

 public:
  agentdata__JobEvent event;
  std::shared_ptr<agent::OperationInterface> operation;
};

JobEventsChannel::JobEventsChannel(
    OperationManagerInterface& operations, ProcessManagerInterface& processes,
    patterns::LifetimeManagerInterface& lifetime, patterns::ThreadpoolInterface& threadpool,
    patterns::StorageInterface& storage, patterns::SynchronizationInterface& callLock,
    patterns::TraceWriterInterface& trace, patterns::XLogWriterInterface& log,
    ConsoleCallsInterface& console, std::function<std::string()> newGuid,
    const std::string& agentId, Periods periods)
    : operations_(operations),
      processes_(processes),
      lifetime_(lifetime),
      threadpool_(threadpool),
      callLock_(callLock),
      trace_(trace),
      log_(log),
      console_(console),
      newGuid_(std::move(newGuid)),
      agentId_(agentId),
      periods_(periods),
      queue_(storage) {
  if (queue_.size() > 0) lifetime_.OnCreated([this] { scheduleDeliver(periods_.firstPassMs); });
}

std::string JobEventsChannel::eventGuid(const std::string& operationId,
                                        const std::string& jobName) {
  std::string name(kEventNamespace.begin(), kEventNamespace.end());
  name += operationId;
  name += jobName;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  std::string text;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

void JobEventsChannel::RaiseStartEvent(const std::string& backupPlanId, const std::string& jobName,
                                       agent::BackupPlatform platform,
                                       agent::OperationType operationType, const isotime& time,
                                       const std::string& operationId,
                                       const std::string& scheduleId, int, bool, bool,
                                       const std::string&, agent::CompressionLevel) {
  Record record(*this, backupPlanId, jobName, platform, operationType, time, operationId);
  record.event.eventJobStatusCode = kJobResultInProgress;
  record.event.jobTriggerCode =
      vorm::JobTrigger::from_str(scheduleId.empty() ? "ADHOC" : "SCHEDULED");
  enqueue(record.event);
}

void JobEventsChannel::RaiseFinishEvent(
    const std::string& backupPlanId, const std::string& jobName, agent::BackupPlatform platform,
    agent::OperationType operationType, const isotime& time, const std::string& operationId,
    agent::OperationState finalState, std::uint32_t safesetNumber, std::uint64_t originalSize,
    std::uint64_t deltizedBytesProcessed, std::uint64_t compressedBytesProcessed,
    std::uint64_t approximateBytesDeferred, std::uint32_t errorCount, std::uint32_t warningCount) {
  Record record(*this, backupPlanId, jobName, platform, operationType, time, operationId);
  agentdata__JobEvent& event = record.event;
  event.eventJobStatusCode = mapOperationState(finalState, errorCount, warningCount);
  event.safesetId = safesetNumber;
  event.originalSize = static_cast<LONG64>(originalSize);
  event.deltizedBytesProcessed = static_cast<LONG64>(deltizedBytesProcessed);
  event.compressedBytesProcessed = static_cast<LONG64>(compressedBytesProcessed);
  event.approximateBytesDeferred = static_cast<LONG64>(approximateBytesDeferred);
  event.errors = errorCount;
  event.warnings = warningCount;
  record.setLogFile(*this, operationId);
  enqueue(event);
}

void JobEventsChannel::RaiseMissedEvent(const std::string& backupPlanId, const std::string& jobName,
                                        agent::BackupPlatform platform,
                                        agent::OperationType operationType, const isotime& time,
                                        const isotime& scheduledTime) {
  Record record(*this, backupPlanId, jobName, platform, operationType, time, "");
  record.event.eventJobStatusCode = kJobResultMissed;
  SetLocalTime(record.event.MissedSinceTime, scheduledTime);
  enqueue(record.event);
}

void JobEventsChannel::enqueue(agentdata__JobEvent& event) {
  // Nothing secret is ever written to the queue's folder.
  event.blankPasswords();
  std::ostringstream text;
  text << event;
  const std::string xml = text.str();
  patterns::ArrayStream<char> in(xml.data(), xml.size());
  // A pass is due already unless the queue was empty.
  if (queue_.push(in)) scheduleDeliver(0);
}

void JobEventsChannel::scheduleDeliver(std::uint32_t delayMs) {
  std::weak_ptr<JobEventsChannel> self = patterns::ShareWithLifetime(lifetime_, this);
  threadpool_.ScheduleAfter(patterns::MakeAsync(self, &JobEventsChannel::deliver), delayMs);
}

// Never throws: a pass that ended by exception would leave its items with no
// sender until the next event.
void JobEventsChannel::deliver() {
  try {
    for (;;) {
      auto head = queue_.front();
      if (!head) return;
      const std::string xml = ReadItemText(*head);
      head.reset();
      ConsoleAnswer answer;
      try {
        ConsoleCallLock hold(callLock_);
        answer = console_.uploadJobEvent(xml);
      } catch (const vorm::PelmarException&) {
        trace_.Trace(1, "Failed reading JobEvent from SOAP string; the item is set aside");
        log_.Write(I18NMessage::Message(
            msg::kFreeText, "OSTV", csl::kSeverityError,
            "A queued job event could not be read and was set aside; the next event follows."));
        if (!queue_.setAside()) return;
        continue;
      }
      if (answer.callResult != 0) {
        trace_.Trace(1, "Failed to deliver job event (SOAP error " +
                            std::to_string(answer.callResult) + ").  Trying again in " +
                            std::to_string(periods_.retryMs / 60000) + " minutes...");
        scheduleDeliver(periods_.retryMs);
        return;
      }
      if (answer.status != 0) {
        trace_.Trace(1, "UploadJobEvent failed with error " + std::to_string(answer.status));
        const int number = answer.status == 800 || answer.status == -800 ? msg::kVaultConnectFailed
                           : answer.status == 804 || answer.status == -804
                               ? msg::kVaultLoginFailed
                               : vorm::statusCodeMessageId(answer.status);
        log_.Write(I18NMessage::Message(number, "OSTV", csl::kSeverityError));
      }
      if (!queue_.pop()) return;
    }
  } catch (...) {
    trace_.Trace(1, "Job event delivery failed; trying again in " +
                        std::to_string(periods_.retryMs / 60000) + " minutes");
    scheduleDeliver(periods_.retryMs);
  }
}

}  // namespace agent::coordinator
