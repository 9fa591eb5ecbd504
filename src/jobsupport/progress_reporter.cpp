#include "jobsupport/progress_reporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "csl/agent_hooks.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "jobsupport/process_index.h"

namespace csl {
namespace {

constexpr char kProg[] = "PROG";
constexpr int kDefaultUpdateFrequency = 1024;
constexpr int kUpdateFrequencyKey = 111;

std::mutex currentMutex;
ProgressReporter* currentReporter = nullptr;

uint64_t joinLowHigh(uint32_t low, uint32_t high) { return (uint64_t{high} << 32) | low; }

void splitLowHigh(uint64_t value, uint32_t& low, uint32_t& high) {
  low = static_cast<uint32_t>(value);
  high = static_cast<uint32_t>(value >> 32);
}

// Start, "..." and end of a name longer than `most`.
std::string shorten(const std::string& name, size_t most) {
  if (name.size() <= most) return name;
  const size_t head = (most - 3) / 2;
  const size_t tail = most - 3 - head;
  return name.substr(0, head) + "..." + name.substr(name.size() - tail);
}

bool secondPassed(const isotime& last, const isotime& now) {
  if (isNullDateTime(last)) return true;
  isotime next = last;
  VDateTime::AddSeconds(&next, 1);
  return VDateTime::Compare(&next, &now) <= 0;  // next not later than now
}

int loadedUpdateFrequency() {
  static std::once_flag once;
  static int frequency = kDefaultUpdateFrequency;
  std::call_once(once, [] { frequency = ProgressReporter::ReadUpdateFrequency(); });
  return frequency;
}

// The index lock held for one operation.
class Hold {
 public:
  explicit Hold(ProcessManager& manager) : manager_(manager) {
    if (!manager_.isInitialized())
      throw new VI18NError(0, msg::kExceptionText,
                           VI18NError::Parameter(std::string("*** ") + __FILE__ + ", line " +
                                                 std::to_string(__LINE__) + " ***"));
    manager_.GlobalLock().Lock();
  }
  ~Hold() { manager_.GlobalLock().Unlock(); }

 private:
  ProcessManager& manager_;
};

}  // namespace

ProgressReporter::ProgressReporter(ProcessManager* manager)
    : manager_(manager ? *manager : ProcessManager::instance()) {}

ProgressReporter::~ProgressReporter() {
  std::lock_guard<std::mutex> guard(currentMutex);
  if (currentReporter == this) currentReporter = nullptr;
}

ProgressReporter* ProgressReporter::Current() {
  std::lock_guard<std::mutex> guard(currentMutex);
  return currentReporter;
}

int ProgressReporter::ReadUpdateFrequency() {
  auto access = taskDataAccess();
  const std::string text = access ? access->getStdString(kUpdateFrequencyKey) : std::string();
  if (text.empty()) {
    I18NMessage::LogMessage(msg::kProgressUpdateFrequency, kProg, kSeverityInformation,
                            I18NMessage::Parameter(kDefaultUpdateFrequency));
    return kDefaultUpdateFrequency;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 320 || value > 10240) {
    I18NMessage::LogMessage(msg::kProgressUpdateFrequencyRefused, kProg, kSeverityInformation,
                            I18NMessage::Parameter(value),
                            I18NMessage::Parameter(kDefaultUpdateFrequency));
    return kDefaultUpdateFrequency;
  }
  I18NMessage::LogMessage(msg::kProgressUpdateFrequency, kProg, kSeverityInformation,
                          I18NMessage::Parameter(value));
  return static_cast<int>(value);
}

PROGRESS_RECORD& ProgressReporter::record(const char* file, int line) {
  if (!record_)
    throw new VI18NError(0, msg::kExceptionText,
                         VI18NError::Parameter(std::string("*** ") + file + ", line " +
                                               std::to_string(line) + " ***"));
  return *record_;
}

void ProgressReporter::writeConsole(const char* format, ...) {
  // The controlling terminal only: a service or a redirected job has none.
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (length > 0) {
    const size_t size = std::min(static_cast<size_t>(length), sizeof(line) - 1);
    [[maybe_unused]] const ssize_t written = write(fd, line, size);
  }
  close(fd);
}

void ProgressReporter::attach(int32_t pid, int32_t tid) {
  Hold hold(manager_);
  PROCESS_ENTRY* slot = manager_.findProcessEntry(pid, tid);
  if (!slot) record_ = nullptr;
  PROGRESS_RECORD& r = slot ? slot->progress : record(__FILE__, __LINE__);
  record_ = &r;
  std::lock_guard<std::mutex> guard(currentMutex);
  currentReporter = this;
}

void ProgressReporter::reset() {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  r.objectStatus = 0;
  splitLowHigh(0, r.objectSizeLow, r.objectSizeHigh);
  splitLowHigh(0, r.objectProgressLow, r.objectProgressHigh);
  r.totalObjects = 0;
  splitLowHigh(0, r.totalBytesLow, r.totalBytesHigh);
  r.safesetBytes = 0;
  r.auxValueHigh = 0;
  r.auxValueLow = 0;
  r.statusMsg[0] = '\0';
  r.abbrevFileName[0] = '\0';
  r.abortRequested = 0;
  std::memset(&r.lastConsoleTime, 0, sizeof(r.lastConsoleTime));
  r.newObject = 1;
  safesetAccumulator_ = 0;
  safesetCalls_ = 0;
}

void ProgressReporter::startObject(const std::string* name, uint32_t status, uint64_t size) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  if (name) StoreText(r.filename, shorten(*name, 512));
  r.objectStatus = status;
  splitLowHigh(size, r.objectSizeLow, r.objectSizeHigh);
  splitLowHigh(0, r.objectProgressLow, r.objectProgressHigh);
  r.newObject = 1;
  r.updatesSinceStart = 0;
  if (!r.consoleOutput) return;
  char padded[80];
  std::snprintf(padded, sizeof(padded), "%-74s", shorten(FieldText(r.filename), 74).c_str());
  StoreText(r.abbrevFileName, padded);
  const isotime now = manager_.Now();
  const isotime last = r.lastConsoleTime;
  if (secondPassed(last, now)) {
    r.lastConsoleTime = now;
    writeConsole("\r     %-74s\r", padded);
  }
}

bool ProgressReporter::addObjectProgress(uint64_t bytes) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  const bool aborted = r.abortRequested != 0;
  const uint64_t size = joinLowHigh(r.objectSizeLow, r.objectSizeHigh);
  const uint64_t done = joinLowHigh(r.objectProgressLow, r.objectProgressHigh);
  const uint64_t next = bytes > size - std::min(done, size) ? size : done + bytes;
  splitLowHigh(next, r.objectProgressLow, r.objectProgressHigh);
  if (!r.consoleOutput) return aborted;
  const isotime now = manager_.Now();
  const isotime last = r.lastConsoleTime;
  if (secondPassed(last, now) && r.newObject == 0) {
    if (r.updatesSinceStart > 3) {
      r.lastConsoleTime = now;
      if (size != 0)
        writeConsole("\r%c%-3d %-74s\r", '%', static_cast<int>(next * 100 / size),
                     FieldText(r.abbrevFileName).c_str());
    }
    ++r.updatesSinceStart;
  }
  r.newObject = 0;
  return aborted;
}

void ProgressReporter::setStatusText(const std::string& text, bool sticky) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  if (sticky_) return;
  sticky_ = sticky;
  statusCopy_ = text;
  StoreText(r.statusMsg, text);
  if (r.consoleOutput) writeConsole("\r%-79s\r", text.c_str());
}

void ProgressReporter::clearStatusMessage() { setStatusText("", false); }

void ProgressReporter::republishStatusMessage() {
  const std::string copy = statusCopy_;
  setStatusText(copy, false);
}

void ProgressReporter::setStatusMessage(const I18NMessage::Message& message, bool sticky) {
  setStatusText(message.Serialize() + "\n", sticky);
}

const char* ProgressReporter::getStatusMessage() {
  statusBuffer_[0] = '\0';
  if (!record_ || !manager_.isInitialized()) return statusBuffer_;
  Hold hold(manager_);
  StoreText(statusBuffer_, FieldText(record_->statusMsg));
  return statusBuffer_;
}

void ProgressReporter::requestAbort() {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  setStatusMessage(I18NMessage::Message(msg::kAbortRequested, kProg, kSeverityInformation), false);
  r.abortRequested = 1;
}

void ProgressReporter::setConsoleOutput(bool on) {
  Hold hold(manager_);
  record(__FILE__, __LINE__).consoleOutput = on ? 1 : 0;
}

bool ProgressReporter::setExtraTexts(const std::string& name, const std::string& longText,
                                     const std::string& value, uint8_t byte) {
  if (name.size() > 63 || value.size() > 63 || longText.size() > 5120) return false;
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  StoreText(r.extraName, name);
  StoreText(r.extraLongText, longText);
  StoreText(r.extraValue, value);
  r.extraByte = byte;
  return true;
}

void ProgressReporter::getExtraTexts(std::string& name, std::string& longText, std::string& value,
                                     uint8_t& byte) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  name = FieldText(r.extraName);
  longText = FieldText(r.extraLongText);
  value = FieldText(r.extraValue);
  byte = r.extraByte;
}

bool ProgressReporter::isAbortRequested() {
  Hold hold(manager_);
  return record(__FILE__, __LINE__).abortRequested != 0;
}

void ProgressReporter::getObjectProgress(std::string& name, uint32_t& status, uint64_t& size,
                                         uint64_t& done) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  name = FieldText(r.filename);
  status = r.objectStatus;
  size = joinLowHigh(r.objectSizeLow, r.objectSizeHigh);
  done = joinLowHigh(r.objectProgressLow, r.objectProgressHigh);
}

void ProgressReporter::getTotals(std::string& status, uint64_t& totalBytes, uint32_t& totalObjects,
                                 uint64_t& safesetBytes) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  status = FieldText(r.statusMsg);
  totalBytes = joinLowHigh(r.totalBytesLow, r.totalBytesHigh);
  totalObjects = r.totalObjects;
  safesetBytes = r.safesetBytes;
}

void ProgressReporter::addTotalBytes(uint64_t bytes) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  splitLowHigh(joinLowHigh(r.totalBytesLow, r.totalBytesHigh) + bytes, r.totalBytesLow,
               r.totalBytesHigh);
}

void ProgressReporter::addTotalObjects(int objects) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  r.totalObjects += static_cast<uint32_t>(objects);
}

void ProgressReporter::addSafesetBytes(uint64_t bytes) {
  const int frequency = loadedUpdateFrequency();
  safesetAccumulator_ += bytes;
  if (++safesetCalls_ < frequency) return;
  safesetCalls_ = 0;
  Hold hold(manager_);
  record(__FILE__, __LINE__).safesetBytes = safesetAccumulator_;
}

void ProgressReporter::setAuxValue(uint64_t value) {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  splitLowHigh(value, r.auxValueLow, r.auxValueHigh);
}

uint64_t ProgressReporter::getAuxValue() {
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  return joinLowHigh(r.auxValueLow, r.auxValueHigh);
}

void ProgressReporter::setAdditionalText(const std::string& text) {
  if (text.empty()) return;
  Hold hold(manager_);
  PROGRESS_RECORD& r = record(__FILE__, __LINE__);
  // 256 characters fill the field; the entry's unused zero bytes end them.
  const size_t length = std::min<size_t>(text.size(), sizeof(r.additionalText));
  std::memcpy(r.additionalText, text.data(), length);
  if (length < sizeof(r.additionalText)) r.additionalText[length] = '\0';
}

void ProgressReporter::getAdditionalText(std::string& text) {
  Hold hold(manager_);
  text = FieldText(record(__FILE__, __LINE__).additionalText);
}

void ProgressReporter::BeginObject(const std::string& name, int value, uint64_t total) {
  startObject(&name, static_cast<uint32_t>(value), total);
}

void ProgressReporter::ClearLine() { clearStatusMessage(); }

void ProgressReporter::ShowMessage(int number) {
  setStatusMessage(I18NMessage::Message(number, kProg, kSeverityInformation), false);
}

void ProgressReporter::ShowMessage3(int number, const Parameter& p1, const Parameter& p2,
                                    const Parameter& p3) {
  setStatusMessage(I18NMessage::Message(number, kProg, kSeverityInformation, p1, p2, p3), false);
}

void ProgressReporter::showMessage(int number, const std::vector<Parameter>& parameters,
                                   bool flag) {
  const Parameter none;
  const auto at = [&](size_t i) -> const Parameter& {
    return i < parameters.size() ? parameters[i] : none;
  };
  switch (parameters.size()) {
    case 0:
      setStatusMessage(I18NMessage::Message(number, kProg, kSeverityInformation), flag);
      break;
    case 1:
      setStatusMessage(I18NMessage::Message(number, kProg, kSeverityInformation, at(0)), flag);
      break;
    case 2:
      setStatusMessage(I18NMessage::Message(number, kProg, kSeverityInformation, at(0), at(1)),
                       flag);
      break;
    default:
      setStatusMessage(
          I18NMessage::Message(number, kProg, kSeverityInformation, at(0), at(1), at(2)), flag);
      break;
  }
}

}  // namespace csl
