#pragma once
// Record files: a 256-byte header area, then one record per line. Every line
// starts with "CRC=<decimal>," (the reflected CRC-32, start 0, no final
// inversion, of the rest of the line) so a damaged line is dropped on load.
//
//   bytes 0..n-1   header line: "CRC=<crc>,Version=<version>,"
//   n              line feed
//   n+1..254       blanks
//   255            line feed
//   256..          record lines, each ended by a line feed
//
// Items are "key=value," pairs, keys unique regardless of case. Under a
// whole-line key ("JobEvent", "AutoUpgradeEvent") the value runs to the
// line's final "," and may hold "," and "=".
//
// Processes sharing a file take the interprocess mutex named after its path
// around every whole-file read, rewrite and append. A file object itself is
// used by one thread at a time.
#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "formats/interprocess_mutex.h"
#include "ovccl/string_utils.h"

class pelmar_notificationProxy;

namespace csl {

// Empty text: 0 and true. Otherwise leading blanks are skipped and a decimal
// number (optional sign) is read; the rest is ignored. False when there is no
// number or it does not fit.
bool stringToInteger(const std::string& text, int64_t& value);

class Record {
 public:
  using Items = std::map<std::string, std::string, ovccl::string::CaseInsensitiveCompare>;

  static constexpr char kItemSeparator = ',';
  static constexpr char kKeyValueSeparator = '=';

  Record() = default;
  virtual ~Record();

  // Adds the "key=value," items of the text; false (UTIL 8222 logged with
  // the context and the piece) at a piece without a key, or when no item
  // was read.
  virtual bool fromString(const std::string& text, const std::string& context);
  // Every item as key, "=", value and ",", in key order.
  virtual std::string toString() const;
  virtual bool IsValid() const;

  // Raises a new VI18NError (UTIL 8821) by pointer when the key is missing.
  std::string GetValueString(const std::string& key) const;
  // Null when missing.
  const std::string* FindValue(const std::string& key) const;
  // The value, created empty when missing.
  std::string& ValueAt(const std::string& key);
  const Items& GetItems() const { return items_; }

 protected:
  Items items_;
};

// A record stored as a CRC-carrying line.
class EventRecord : public Record {
 public:
  bool fromString(const std::string& line, const std::string& context) override;
  // "CRC=<crc>," and the generic line; without the CRC item (CRCK 5732
  // logged) when no CRC calculator can be made.
  std::string toString() const override;
  bool IsValid() const override;

  virtual std::string Describe() const = 0;
  virtual std::string GetDateTimeString() const = 0;
  // The call's SOAP status; `resultCode` the status of the response's result.
  virtual int Upload(pelmar_notificationProxy* client, int& resultCode) = 0;
  // Whether the item after the line's first "," starts with the key and "="
  // (case-insensitively).
  virtual bool MatchesType(const std::string& typeKey, const std::string& line) const;
  virtual bool IsOfType(const std::string& line) const = 0;

  // Whether the key takes the rest of its line as its value.
  static bool IsWholeLineKey(const std::string& key);
};

// The header line's record: the single item "Version".
class HeaderEventRecord : public EventRecord {
 public:
  bool IsValid() const override;
  std::string Describe() const override;
  std::string GetDateTimeString() const override;
  // Sends nothing; 1.
  int Upload(pelmar_notificationProxy* client, int& resultCode) override;
  bool IsOfType(const std::string& line) const override;
};

// Turns stored lines into records of the right class.
class RecordFactory {
 public:
  virtual ~RecordFactory();
  // A new record parsed from the line; empty when it cannot be one. The
  // context (the file's path) is only used in messages.
  virtual std::shared_ptr<Record> Create(const std::string& line, const std::string& context) = 0;
  // False (with the reason) while a component the records need is missing:
  // the files of this factory then neither load, save nor append, so that
  // nothing is dropped for want of it.
  virtual bool IsAvailable(std::string& reason) const;
};

class RecordFile {
 public:
  RecordFile(const std::string& path, std::shared_ptr<RecordFactory> factory);
  virtual ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Version := CurrentVersion; no records.
  virtual void Reset();
  // A new mutex named after the path ("\" as "/", then
  // ".OrvantaRecordFileLock"), kept; its Initialize result.
  virtual bool InitializeLock();
  virtual std::shared_ptr<InterprocessMutex> GetMutex() const;
  // Appends a valid record; false (not added) otherwise.
  virtual bool AddRecord(std::shared_ptr<Record> record);
  // Both require a record.
  virtual std::shared_ptr<Record> Front() const;
  virtual void PopFront();
  // A missing file loads as no records (true). Damaged lines are dropped;
  // false when the file cannot be read, its header is unreadable, or lines
  // were dropped and none kept.
  virtual bool LoadWithoutLock();
  virtual bool Load();
  // Replaces the file with the header and every record: a temporary file in
  // the same folder, synced, renamed over it. A new file is owner-only.
  virtual bool SaveWithoutLock();
  virtual bool Save();
  // Adds the records' lines at the end of the file (created when missing);
  // false for a file of a newer version. An unreadable header area is
  // rewritten in place first. The batch is synced before true; on failure
  // the file is cut back to its old length. A batch cut short by a crash is
  // removed by the next load, save or append.
  virtual bool Append();
  virtual size_t Count() const;
  virtual bool IsEmpty() const;
  virtual std::string GetVersion() const;
  virtual std::string CurrentVersion() const;
  virtual int HeaderSize() const;
  virtual char LineSeparator() const;
  virtual std::string GetFilePath() const;
  // Removes the first record whose line equals the given record's line.
  virtual void RemoveRecord(const std::shared_ptr<Record>& record);
  // The version of the header at the stream's start; the read position
  // then at HeaderSize. False when the header cannot be read.
  virtual bool ReadHeader(std::istream& stream, std::string& version);
  // The header area for the version at the stream's start; raises when the
  // header line does not fit.
  virtual bool WriteHeader(std::ostream& stream, const std::string& version);

  // The mutex name of a record file path.
  static std::string MutexName(const std::string& path);
  const std::list<std::shared_ptr<Record>>& Records() const { return records_; }

 private:
  bool factoryAvailable(const char* operation) const;

  std::string version_;
  std::string path_;
  std::shared_ptr<RecordFactory> factory_;
  std::list<std::shared_ptr<Record>> records_;
  std::shared_ptr<InterprocessMutex> mutex_;
};

namespace record_file_testing {
// Called by SaveWithoutLock once the new content is synced to its temporary
// file and before it replaces the file (null: nothing).
void setBeforeReplaceHook(void (*hook)());
// Called by Append once the batch is written (or the write failed), before
// it is synced or cut back (null: nothing).
void setAfterAppendWriteHook(void (*hook)());
}  // namespace record_file_testing

}  // namespace csl
