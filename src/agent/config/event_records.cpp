// Job and upgrade events as XML text and as records of the unsent-events
// file, and the event model that file reads and uploads them through.

#include "agent/config/event_records.h"

#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "agent/config/pelmar_exception.h"
#include "agent/config/record_items.h"
#include "agent/config/xml_document.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "formats/event_record_file.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/event_record.h"
#include "management/schema/notification_context.h"
#include "platform/ascii_case.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace event_records {

constexpr const char* kJobEventItem = "JobEvent";
constexpr const char* kUpgradeEventItem = "AutoUpgradeEvent";
constexpr int kBackupTypeParameter = 19;

void TraceError(const char* function, const char* text) {
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, function, __LINE__) << "ERROR: " << text;
}

void LogFailure(const std::string& status, const std::string& second, const std::string& third,
                const char* function) {
  using Parameter = VI18NError::Parameter;
  VI18NError(facility::kVadi, msg::kEventRecordFailed, Parameter(status), Parameter(second),
             Parameter(third), Parameter(function))
      .Log(nullptr, std::string());
}

void LogFailure(const agentdata__JobEvent& event, const char* function) {
  LogFailure(vorm::JobResult::to_str(event.eventJobStatusCode), event.jobId,
             vorm::JobOperationType::to_str(event.operationTypeCode), function);
}

void LogFailure(const agentdata__AutoUpgradeEvent& event, const char* function) {
  LogFailure(vorm::AutoUpgradeStatus::to_str(event.autoEventUpgradeStatusCode), event.brandName,
             event.agentId, function);
}

// The context of a notification proxy, made for one read or write of an
// object that has none of its own (or must not use its own).
class TemporaryContext {
 public:
  TemporaryContext() { vorn::SetupNotificationContext(&proxy_); }
  struct soap* get() {
    return &proxy_;
  }

 private:
  pelmar_notificationProxy proxy_;
};

template <class Event>
void WriteEvent(std::ostream& stream, Event& event, const char* element, const char* failure) {
  if (!vorm::WriteXmlDocument(event, stream, element,
                              static_cast<soap_mode>(event.imode_for_streaming))) {
    TraceError("operator<<", failure);
    throw vorm::PelmarException(-1);
  }
}

template <class Event>
void ReadEvent(std::istream& stream, Event& event, const char* failure) {
  if (!vorm::ReadXmlDocument(event, stream, static_cast<soap_mode>(event.imode_for_streaming))) {
    TraceError("operator>>", failure);
    throw vorm::PelmarException(-1);
  }
}

// The record text of an event: written in the plain mode, through a
// temporary context when the event has none, one line. The event's mode
// and context are put back on every path.
template <class Event>
std::string RecordText(Event& event) {
  struct Restore {
    Event& event;
    struct soap* context;
    hw_int32 mode;
    ~Restore() {
      event.soap = context;
      event.imode_for_streaming = mode;
    }
  } restore{event, event.soap, event.imode_for_streaming};
  std::unique_ptr<TemporaryContext> temporary;
  if (event.soap == nullptr) {
    temporary = std::make_unique<TemporaryContext>();
    event.soap = temporary->get();
  }
  event.imode_for_streaming = 0;
  std::ostringstream text;
  text << event;
  return vorm::eventRecordLine(text.str());
}

// Reads the item's XML into the event through a temporary context. `adopt`
// runs before that context goes, to move what the event still points to
// into storage of its own; `release` drops such pointers when reading
// failed. The event's context is put back on every path.
template <class Event, class Adopt, class Release>
bool ReadRecordText(Event& event, const std::string& text, Adopt adopt, Release release) {
  struct soap* const ownContext = event.soap;
  bool ok = false;
  {
    TemporaryContext temporary;
    event.soap = temporary.get();
    try {
      std::istringstream stream(text);
      stream >> event;
      adopt(ownContext);
      ok = true;
    } catch (...) {
      release();
    }
    event.soap = ownContext;
  }
  return ok;
}

// The items of records older than the XML form: one per field.
void ReadLegacyItems(agentdata__JobEvent& event, const csl::Record& record) {
  using vorm::record_items::ReadNumber;
  using vorm::record_items::ReadText;
  ReadText(record, "AgentId", event.agentId);
  ReadNumber(record, "ApproximateBytesDeferred", event.approximateBytesDeferred);
  ReadNumber(record, "CompressedBytesProcessed", event.compressedBytesProcessed);
  event.DateTime.fromEventRecord(record, true);
  ReadNumber(record, "DeltizedBytesProcessed", event.deltizedBytesProcessed);
  ReadNumber(record, "Errors", event.errors);
  ReadText(record, "EventGuid", event.eventGuid);
  if (ReadNumber(record, "EventJobStatus", event.eventJobStatusCode))
    event.eventJobStatus = vorm::JobResult::to_str(event.eventJobStatusCode);
  ReadText(record, "JobId", event.jobId);
  if (ReadNumber(record, "JobTrigger", event.jobTriggerCode))
    event.jobTrigger = vorm::JobTrigger::to_str(event.jobTriggerCode);
  ReadText(record, "LogFile", event.logFile);
  event.MissedSinceTime.fromEventRecord(record, false);
  if (ReadNumber(record, "OperationType", event.operationTypeCode))
    event.operationType = vorm::JobOperationType::to_str(event.operationTypeCode);
  ReadNumber(record, "OriginalSize", event.originalSize);
  ReadNumber(record, "ProcessId", event.processId);
  ReadNumber(record, "SafesetId", event.safesetId);
  event.ScheduleEntry.fromRecord(record);
  ReadNumber(record, "Warnings", event.warnings);
}

// Stored and uploaded events carry no password.
agentdata__JobEvent WithoutPasswords(const agentdata__JobEvent& event) {
  agentdata__JobEvent copy(event);
  copy.blankPasswords();
  return copy;
}

template <class Record, class Event>
bool Append(Event& event, const std::string& path, const char* function) {
  auto record = std::make_shared<Record>();
  if (!event.ToEventRecord(*record)) return false;
  csl::EventRecordFile file(path);
  // The file refuses an event without its identity: nothing was written.
  bool ok = file.AddRecord(record);
  if (ok) ok = file.GetRecordFile()->InitializeLock() && file.GetRecordFile()->Append();
  if (!ok) LogFailure(event, function);
  return ok;
}

// The event model: each call builds its event afresh, so calls on
// different threads share nothing.
class EventModel : public csl::EventModel {
 public:
  csl::EventFields JobEventFields(const csl::Record& record) override {
    agentdata__JobEvent event;
    event.soap_default(nullptr);
    if (!event.FromEventRecord(record)) return {};
    return {event.agentId,       event.jobId,          event.DateTime.dateTime,
            event.operationType, event.eventJobStatus, event.eventGuid};
  }

  csl::EventFields UpgradeEventFields(const csl::Record& record) override {
    agentdata__AutoUpgradeEvent event;
    event.soap_default(nullptr);
    if (!event.FromEventRecord(record)) return {};
    csl::EventFields fields;
    fields.agentId = event.agentId;
    fields.dateTimeText = event.DateTime.dateTime;
    fields.jobStatus = event.autoEventUpgradeStatus;
    return fields;
  }

  int UploadJobEvent(pelmar_notificationProxy* client, const csl::Record& record,
                     int& resultCode) override {
    if (client == nullptr) return SOAP_ERR;
    agentdata__JobEvent event;
    event.soap_default(client);
    if (!event.FromEventRecord(record))
      return soap_sender_fault(client, "The stored job event cannot be read.", nullptr);
    agentdata__JobEvent copy = WithoutPasswords(event);
    vorn__UploadJobEventResponse response;
    const int status = client->UploadJobEvent(copy, response);
    resultCode = response.result.status;
    return status;
  }

  int UploadAutoUpgradeEvent(pelmar_notificationProxy* client, const csl::Record& record,
                             int& resultCode) override {
    if (client == nullptr) return SOAP_ERR;
    agentdata__AutoUpgradeEvent event;
    event.soap_default(client);
    if (!event.FromEventRecord(record))
      return soap_sender_fault(client, "The stored upgrade event cannot be read.", nullptr);
    vorn__UploadAutoUpgradeEventResponse response;
    const int status = client->UploadAutoUpgradeEvent(event, response);
    resultCode = response.result.status;
    return status;
  }
};

}  // namespace event_records

// ---- Stream operators ---------------------------------------------------------

std::ostream& operator<<(std::ostream& stream, agentdata__JobEvent& event) {
  event_records::WriteEvent(stream, event, "JobEvent", "Failed writing JobEvent to SOAP string");
  return stream;
}

std::istream& operator>>(std::istream& stream, agentdata__JobEvent& event) {
  event_records::ReadEvent(stream, event, "Failed reading JobEvent from SOAP string");
  return stream;
}

std::ostream& operator<<(std::ostream& stream, agentdata__AutoUpgradeEvent& event) {
  event_records::WriteEvent(stream, event, "UpgradeEvent",
                            "Failed writing UpgradeEvent to SOAP string");
  return stream;
}

std::istream& operator>>(std::istream& stream, agentdata__AutoUpgradeEvent& event) {
  event_records::ReadEvent(stream, event, "Failed reading UpgradeEvent from SOAP string");
  return stream;
}

// ---- agentdata__JobEvent -----------------------------------------------------

bool agentdata__JobEvent::ToEventRecord(hw_event_record& record) {
  try {
    agentdata__JobEvent stored = event_records::WithoutPasswords(*this);
    record.ValueAt(event_records::kJobEventItem) = event_records::RecordText(stored);
    return true;
  } catch (...) {
    event_records::LogFailure(*this, "agentdata__JobEvent::ToEventRecord");
    return false;
  }
}

// What the options point to after reading belongs to the temporary context:
// the processing and log settings are moved into the event's own buffers.
bool agentdata__JobEvent::FromEventRecord(const hw_event_record& record) {
  const std::string* text = record.FindValue(event_records::kJobEventItem);
  if (text == nullptr) {
    event_records::ReadLegacyItems(*this, record);
    return true;
  }
  auto adopt = [this](struct soap* ownContext) {
    job_processing_memory_buffer.assign(backup.size(), agentdata__JobProcessing());
    for (size_t i = 0; i < backup.size(); ++i) {
      if (backup[i].processing == nullptr) continue;
      job_processing_memory_buffer[i] = *backup[i].processing;
      job_processing_memory_buffer[i].soap = ownContext;
      backup[i].processing = &job_processing_memory_buffer[i];
    }
    job_log_settings_memory_buffer.assign(restore.size(), agentdata__JobLogSettings());
    for (size_t i = 0; i < restore.size(); ++i) {
      if (restore[i].logSettings == nullptr) continue;
      job_log_settings_memory_buffer[i] = *restore[i].logSettings;
      job_log_settings_memory_buffer[i].soap = ownContext;
      restore[i].logSettings = &job_log_settings_memory_buffer[i];
    }
  };
  // A read cut short leaves pointers into the context about to go.
  auto release = [this] {
    for (auto& options : backup) options.processing = nullptr;
    for (auto& options : restore) options.logSettings = nullptr;
  };
  if (event_records::ReadRecordText(*this, *text, adopt, release)) return true;
  event_records::LogFailure(*this, "agentdata__JobEvent::FromEventRecord");
  return false;
}

bool agentdata__JobEvent::AppendToRecordFile(const hw_string& path) {
  return event_records::Append<csl::JobEventRecord>(*this, path,
                                                    "agentdata__JobEvent::AppendToRecordFile");
}

void agentdata__JobEvent::addBackupTypeParameter(const agentdata__Pair& pair) {
  const std::string name = vorm::JobParameterName::to_str(event_records::kBackupTypeParameter);
  agentdata__JobSource single;
  single.parameters.push_back(pair);
  for (auto& options : backup) {
    if (options.sources.empty()) {
      options.sources.push_back(single);
      continue;
    }
    for (auto& source : options.sources) {
      bool present = false;
      for (const auto& parameter : source.parameters)
        present = present || platform::EqualsIgnoringCase(parameter.field, name);
      if (!present) source.parameters.push_back(pair);
    }
  }
}

// ---- agentdata__AutoUpgradeEvent ---------------------------------------------

bool agentdata__AutoUpgradeEvent::ToEventRecord(hw_event_record& record) {
  try {
    record.ValueAt(event_records::kUpgradeEventItem) = event_records::RecordText(*this);
    return true;
  } catch (...) {
    event_records::LogFailure(*this, "agentdata__AutoUpgradeEvent::ToEventRecord");
    return false;
  }
}

bool agentdata__AutoUpgradeEvent::FromEventRecord(const hw_event_record& record) {
  const std::string* text = record.FindValue(event_records::kUpgradeEventItem);
  if (text == nullptr) return false;
  if (event_records::ReadRecordText(
          *this, *text, [](struct soap*) {}, [] {}))
    return true;
  event_records::LogFailure(*this, "agentdata__AutoUpgradeEvent::FromEventRecord");
  return false;
}

bool agentdata__AutoUpgradeEvent::AppendToRecordFile(const hw_string& path) {
  return event_records::Append<csl::UpgradeEventRecord>(
      *this, path, "agentdata__AutoUpgradeEvent::AppendToRecordFile");
}

namespace vorm {

std::shared_ptr<csl::EventModel> makeEventModel() {
  return std::make_shared<event_records::EventModel>();
}

}  // namespace vorm
