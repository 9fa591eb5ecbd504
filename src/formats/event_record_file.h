#pragma once
// Job and automatic-upgrade events not yet delivered to the console, kept
// one per line in a record file ("events.unsent"). Each line holds one
// whole-line item, "JobEvent" or "AutoUpgradeEvent", whose value is the
// event's XML text. Loading drops events older than 30 days.
//
// What an event holds and how it is sent belongs to the management side,
// which installs an EventModel at start-up. Until one is installed, event
// files neither load, save nor append (they stay as they are) and Upload
// sends nothing and fails.
#include <functional>
#include <memory>
#include <string>

#include "csl/v_date_time.h"
#include "formats/record_file.h"

namespace csl {

// The fields of an event the records read.
struct EventFields {
  std::string agentId;
  std::string jobId;
  std::string dateTimeText;
  std::string operationType;
  std::string jobStatus;
  std::string eventGuid;
};

// The seam to the management side's events. Implementations must accept
// calls from any thread.
class EventModel {
 public:
  virtual ~EventModel() = default;
  // The event built afresh from a record (its whole-line XML text, or the
  // separate items older versions stored); fields it cannot fill stay empty.
  virtual EventFields JobEventFields(const Record& record) = 0;
  virtual EventFields UpgradeEventFields(const Record& record) = 0;
  // Sends the event through the notification client: the SOAP status, and
  // the status of the response's result in `resultCode`.
  virtual int UploadJobEvent(pelmar_notificationProxy* client, const Record& record,
                             int& resultCode) = 0;
  virtual int UploadAutoUpgradeEvent(pelmar_notificationProxy* client, const Record& record,
                                     int& resultCode) = 0;
};

// Installs the process's event model (null: none) and returns the previous.
std::shared_ptr<EventModel> SetEventModel(std::shared_ptr<EventModel> model);
std::shared_ptr<EventModel> GetEventModel();

// Upload's status when no event model is installed (nothing was sent).
inline constexpr int kNoEventModelStatus = -1;

class JobEventRecord : public EventRecord {
 public:
  static constexpr char kTypeKey[] = "JobEvent";
  // The event has an agent id and an event GUID.
  bool IsValid() const override;
  // "JobId=..,DateTimeString=..,OperationType=..,EventJobStatus=..,"
  std::string Describe() const override;
  std::string GetDateTimeString() const override;
  int Upload(pelmar_notificationProxy* client, int& resultCode) override;
  bool IsOfType(const std::string& line) const override;
};

class UpgradeEventRecord : public EventRecord {
 public:
  static constexpr char kTypeKey[] = "AutoUpgradeEvent";
  // The event has an agent id.
  bool IsValid() const override;
  // "AgentId=..,DateTimeString=..,"
  std::string Describe() const override;
  std::string GetDateTimeString() const override;
  int Upload(pelmar_notificationProxy* client, int& resultCode) override;
  bool IsOfType(const std::string& line) const override;
};

class EventRecordFactory : public RecordFactory {
 public:
  // A job event, else an upgrade event, by the line's first item; empty
  // (VADI 10088 logged with the line) when neither fits or parses.
  std::shared_ptr<Record> Create(const std::string& line, const std::string& context) override;
  // An event model is installed.
  bool IsAvailable(std::string& reason) const override;
};

class EventRecordFile {
 public:
  static constexpr int kMaximumAgeDays = 30;
  using Clock = std::function<isotime()>;

  explicit EventRecordFile(const std::string& path);
  virtual ~EventRecordFile();

  virtual bool AddRecord(std::shared_ptr<Record> record);
  // Drops events from the front while they are more than 30 days old
  // (VADI 10086 each); stops at the first recent one. An unreadable time
  // counts as very old.
  virtual void PurgeOld(bool& removed);

  std::shared_ptr<InterprocessMutex> GetMutex() const;
  std::shared_ptr<Record> Front() const;
  // Under the file's mutex: load, purge, and rewrite when events were dropped.
  bool LoadLocked();
  // The record file, for the operations callers use directly.
  const std::shared_ptr<RecordFile>& GetRecordFile() const { return recordFile_; }
  int GetMaximumAge() const { return maximumAge_; }
  // The clock of PurgeOld; by default the current time with the shared skew.
  void SetClock(Clock clock);

 private:
  std::shared_ptr<RecordFile> recordFile_;
  int maximumAge_ = kMaximumAgeDays;
  Clock clock_;
};

}  // namespace csl
