#pragma once
// The progress of one job process, kept in the progress record of its slot of
// the shared process index so that the service and the job engines see the
// same numbers. With console output on in the record, one-line progress
// displays go to the controlling terminal (none: nothing is written).
#include <cstdint>
#include <string>

#include "csl/v_progress.h"

namespace csl {

class ProcessIndexLock;
class ProcessManager;
struct PROGRESS_RECORD;

class ProgressReporter : public VProgress {
 public:
  // The process-wide index when none is given.
  explicit ProgressReporter(ProcessManager* manager = nullptr);
  ~ProgressReporter() override;
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Binds the record of the process's slot and becomes the current reporter.
  virtual void attach(int32_t pid, int32_t tid);
  virtual void reset();
  virtual void startObject(const std::string* name, uint32_t status, uint64_t size);
  // The abort flag as it was before the update.
  virtual bool addObjectProgress(uint64_t bytes);
  virtual void clearStatusMessage();
  virtual void republishStatusMessage();
  virtual void setStatusMessage(const I18NMessage::Message& message, bool sticky);
  virtual const char* getStatusMessage();
  virtual void requestAbort();
  virtual void setConsoleOutput(bool on);
  virtual bool setExtraTexts(const std::string& name, const std::string& longText,
                             const std::string& value, uint8_t byte);
  virtual void getExtraTexts(std::string& name, std::string& longText, std::string& value,
                             uint8_t& byte);
  virtual bool isAbortRequested();
  virtual void getObjectProgress(std::string& name, uint32_t& status, uint64_t& size,
                                 uint64_t& done);
  virtual void getTotals(std::string& status, uint64_t& totalBytes, uint32_t& totalObjects,
                         uint64_t& safesetBytes);
  virtual void addTotalBytes(uint64_t bytes);
  virtual void addTotalObjects(int objects);
  virtual void addSafesetBytes(uint64_t bytes);
  virtual void setAuxValue(uint64_t value);
  virtual uint64_t getAuxValue();
  virtual void unlockStatusMessage() { sticky_ = false; }
  virtual void setAdditionalText(const std::string& text);
  virtual void getAdditionalText(std::string& text);
  virtual void setStatusText(const std::string& text, bool sticky);

  // VProgress
  void BeginObject(const std::string& name, int value, uint64_t total) override;
  void ClearLine() override;
  void ShowMessage(int number) override;
  void ShowMessage3(int number, const Parameter& p1, const Parameter& p2,
                    const Parameter& p3) override;
  void showMessage(int number, const std::vector<Parameter>& parameters, bool flag) override;
  bool IsCancelled() override { return isAbortRequested(); }

  // The reporter attached last in this process, or none.
  static ProgressReporter* Current();
  // Calls of addSafesetBytes between two publications, read from the task
  // data ("UpdateFrequency"); loaded once per process by the reporters.
  static int ReadUpdateFrequency();

 private:
  PROGRESS_RECORD& record(const char* file, int line);
  void writeConsole(const char* format, ...);

  ProcessManager& manager_;
  PROGRESS_RECORD* record_ = nullptr;
  uint64_t safesetAccumulator_ = 0;
  int safesetCalls_ = 0;
  bool sticky_ = false;
  std::string statusCopy_;
  char statusBuffer_[256] = {};
};

}  // namespace csl
