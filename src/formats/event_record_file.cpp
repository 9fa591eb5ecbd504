#include "formats/event_record_file.h"

#include <mutex>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "ovccl/escaping.h"

namespace csl {

namespace event_record_file_detail {

std::mutex g_modelMutex;
std::shared_ptr<EventModel> g_model;  // guarded by g_modelMutex

void logError(int facilityNumber, int number, const I18NMessage::Parameter& p1) {
  I18NMessage::LogMessage(number, GetFacilityName(facilityNumber), 3, p1);
}

void appendItem(std::string& text, const char* key, const std::string& value) {
  text += key;
  text += Record::kKeyValueSeparator;
  text += value;
  text += Record::kItemSeparator;
}

}  // namespace event_record_file_detail

std::shared_ptr<EventModel> SetEventModel(std::shared_ptr<EventModel> model) {
  std::lock_guard<std::mutex> lock(event_record_file_detail::g_modelMutex);
  std::swap(model, event_record_file_detail::g_model);
  return model;
}

std::shared_ptr<EventModel> GetEventModel() {
  std::lock_guard<std::mutex> lock(event_record_file_detail::g_modelMutex);
  return event_record_file_detail::g_model;
}

// --- Job events

bool JobEventRecord::IsValid() const {
  const auto model = GetEventModel();
  if (!model) return false;
  const EventFields event = model->JobEventFields(*this);
  return !event.agentId.empty() && !event.eventGuid.empty();
}

std::string JobEventRecord::Describe() const {
  const auto model = GetEventModel();
  const EventFields event = model ? model->JobEventFields(*this) : EventFields();
  std::string text;
  event_record_file_detail::appendItem(text, "JobId", event.jobId);
  event_record_file_detail::appendItem(text, "DateTimeString", event.dateTimeText);
  event_record_file_detail::appendItem(text, "OperationType", event.operationType);
  event_record_file_detail::appendItem(text, "EventJobStatus", event.jobStatus);
  return text;
}

std::string JobEventRecord::GetDateTimeString() const {
  const auto model = GetEventModel();
  return model ? model->JobEventFields(*this).dateTimeText : std::string();
}

int JobEventRecord::Upload(pelmar_notificationProxy* client, int& resultCode) {
  const auto model = GetEventModel();
  if (!model) return kNoEventModelStatus;
  return model->UploadJobEvent(client, *this, resultCode);
}

bool JobEventRecord::IsOfType(const std::string& line) const { return MatchesType(kTypeKey, line); }

// --- Upgrade events

bool UpgradeEventRecord::IsValid() const {
  const auto model = GetEventModel();
  return model && !model->UpgradeEventFields(*this).agentId.empty();
}

std::string UpgradeEventRecord::Describe() const {
  const auto model = GetEventModel();
  const EventFields event = model ? model->UpgradeEventFields(*this) : EventFields();
  std::string text;
  event_record_file_detail::appendItem(text, "AgentId", event.agentId);
  event_record_file_detail::appendItem(text, "DateTimeString", event.dateTimeText);
  return text;
}

std::string UpgradeEventRecord::GetDateTimeString() const {
  const auto model = GetEventModel();
  return model ? model->UpgradeEventFields(*this).dateTimeText : std::string();
}

int UpgradeEventRecord::Upload(pelmar_notificationProxy* client, int& resultCode) {
  const auto model = GetEventModel();
  if (!model) return kNoEventModelStatus;
  return model->UploadAutoUpgradeEvent(client, *this, resultCode);
}

bool UpgradeEventRecord::IsOfType(const std::string& line) const {
  return MatchesType(kTypeKey, line);
}

// --- Factory

std::shared_ptr<Record> EventRecordFactory::Create(const std::string& line,
                                                   const std::string& context) {
  std::shared_ptr<EventRecord> chosen;
  if (auto job = std::make_shared<JobEventRecord>(); job->IsOfType(line)) {
    chosen = job;
  } else if (auto upgrade = std::make_shared<UpgradeEventRecord>(); upgrade->IsOfType(line)) {
    chosen = upgrade;
  }
  if (chosen && chosen->fromString(line, context)) return chosen;
  event_record_file_detail::logError(facility::kVadi, msg::kRecordRefused, line);
  return nullptr;
}

bool EventRecordFactory::IsAvailable(std::string& reason) const {
  if (GetEventModel()) return true;
  reason = "no event model is installed";
  return false;
}

// --- The events file

EventRecordFile::EventRecordFile(const std::string& path)
    : recordFile_(std::make_shared<RecordFile>(path, std::make_shared<EventRecordFactory>())) {}

EventRecordFile::~EventRecordFile() = default;

void EventRecordFile::SetClock(Clock clock) { clock_ = std::move(clock); }

bool EventRecordFile::AddRecord(std::shared_ptr<Record> record) {
  return recordFile_->AddRecord(std::move(record));
}

void EventRecordFile::PurgeOld(bool& removed) {
  removed = false;
  isotime now{};
  if (clock_) {
    now = clock_();
  } else {
    VDateTime::SetToNow(&now);
  }
  while (!recordFile_->IsEmpty()) {
    const auto event = std::dynamic_pointer_cast<EventRecord>(recordFile_->Front());
    const isotime when =
        ovccl::dateTimeFromString(event ? event->GetDateTimeString() : std::string());
    if (VDateTime::DaysBetween(&when, &now) <= maximumAge_) break;
    I18NMessage::LogMessage(msg::kEventTooOld, GetFacilityName(facility::kVadi), 3,
                            I18NMessage::Parameter(maximumAge_),
                            I18NMessage::Parameter(event ? event->Describe() : std::string()));
    recordFile_->PopFront();
    removed = true;
  }
}

std::shared_ptr<InterprocessMutex> EventRecordFile::GetMutex() const {
  return recordFile_->GetMutex();
}

std::shared_ptr<Record> EventRecordFile::Front() const { return recordFile_->Front(); }

bool EventRecordFile::LoadLocked() {
  const auto mutex = GetMutex();
  if (!mutex) return false;
  InterprocessMutexScopedLock lock(mutex);
  lock.lock();
  if (!recordFile_->LoadWithoutLock()) return false;
  bool removed = false;
  PurgeOld(removed);
  return removed ? recordFile_->SaveWithoutLock() : true;
}

}  // namespace csl
