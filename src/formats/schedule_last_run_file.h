#pragma once
// "Schedule.Ran": the scheduler's record of the scheduled jobs it started.
// Text, lines ending in LF: a six-line comment header, then nine key=value
// lines per record (SCHEDULE_COMMAND, TASK_ID, WORK_DIR, TASK_NAME, TOKEN,
// PROCESS_ID, START_TIME, ADHOC, SUCCESS_CODE). Keys compare without regard
// to case; SCHEDULE_COMMAND begins a record.
//
// The file is loaded at construction and written back (atomically) at
// destruction when the records changed. `Load` and `Save` throw `VError*`;
// the constructor and destructor log instead. One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "csl/v_date_time.h"

namespace csl {

class VScheduleLastRunItem {
 public:
  enum Status { InProgress = 0, Failed = 1, Succeed = 2, Missed = 3, Ignored = 4, NeverRan = 5 };

  VScheduleLastRunItem();
  VScheduleLastRunItem(const VScheduleLastRunItem& other) = default;
  VScheduleLastRunItem& operator=(const VScheduleLastRunItem& other) = default;
  virtual ~VScheduleLastRunItem();

  bool operator==(const VScheduleLastRunItem& other) const;

  // The directory of the file the record belongs to.
  std::string m_directoryKey;
  std::string m_scheduleCommand;
  std::string m_taskId;
  std::string m_workDir;
  std::string m_taskName;
  std::string m_token;
  isotime m_startTime{};
  // Kept in memory only.
  isotime m_secondTime{};
  int32_t m_processId = -1;
  int32_t m_adhoc = 0;
  int m_successCode = InProgress;
};

class VScheduleLastRunFile {
 public:
  explicit VScheduleLastRunFile(const std::string& path);
  VScheduleLastRunFile(const VScheduleLastRunFile&) = delete;
  VScheduleLastRunFile& operator=(const VScheduleLastRunFile&) = delete;
  // Saves when the records differ from those last loaded or saved.
  virtual ~VScheduleLastRunFile();

  // Reads this object's file, keying new records to the directory of path.
  // A file that cannot be opened gives no records and no error.
  void Load(const std::string& path);
  // Writes the header and the records of path's directory, replacing the
  // file atomically.
  void Save(const std::string& path);

  std::vector<VScheduleLastRunItem>& Records() { return m_records; }
  const std::string& Directory() const { return m_directory; }
  bool IsLoaded() const { return m_loaded; }
  void SetChanged() { m_changed = true; }

  // Text to status code; any other text is 0.
  static int ParseStatus(const std::string& text);
  static const char* StatusText(int code);
  // The path up to and including its last '/'.
  static std::string DirectoryOf(const std::string& path);

 private:
  std::string m_path;
  std::string m_directory;
  std::vector<VScheduleLastRunItem> m_records;
  std::vector<VScheduleLastRunItem> m_snapshot;
  bool m_changed = false;
  bool m_loaded = false;
};

}  // namespace csl
