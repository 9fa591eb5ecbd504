#include "coordinator/core/virtual_machine_status.h"

#include <strings.h>

#include <boost/lexical_cast.hpp>

#include "patterns/property_set.h"

namespace agent {

namespace {

constexpr const char* kNullTimeText = "00-000-0000 00:00:00 +0000";
const char* const kStateTexts[] = {"NotRun", "InProgress", "Completed",
                                   "Failed", "Cancelled",  "Deferred"};

// 1 January of year 1, 00:00:00, no zone.
isotime defaultTime() {
  isotime t{};
  t.year = 1;
  t.month = 1;
  t.day = 1;
  return t;
}

bool readText(const patterns::PropertyReaderInterface& properties, const char* name,
              std::string& out) {
  const patterns::PropertyValue* value = properties.Find(name);
  if (value == nullptr) return false;
  patterns::ConvertToString(name, out, *value);
  return true;
}

isotime readTime(const patterns::PropertyReaderInterface& properties, const char* name) {
  std::string text;
  if (!readText(properties, name, text)) return defaultTime();
  isotime value{};
  if (text == kNullTimeText) return value;
  if (parseDateTimeText(&value, text.c_str()) != 1) return defaultTime();
  return value;
}

JobState readState(const patterns::PropertyReaderInterface& properties) {
  std::string text;
  if (!readText(properties, "State", text)) return NotRun;
  for (std::int32_t state = InProgress; state <= Deferred; ++state) {
    if (strcasecmp(text.c_str(), kStateTexts[state]) == 0) return static_cast<JobState>(state);
  }
  return NotRun;
}

std::string timeText(const isotime& value) {
  char buffer[64] = {};
  formatDateTimeText(buffer, value, true);
  return buffer;
}

}  // namespace

std::string jobStateToString(std::int32_t state) {
  return state >= NotRun && state <= Deferred ? kStateTexts[state] : kStateTexts[NotRun];
}

VirtualMachineStatus::VirtualMachineStatus(std::string key)
    : key(std::move(key)), lastBackupTime(defaultTime()), lastBackupAttempt(defaultTime()) {}

VirtualMachineStatus::VirtualMachineStatus(std::string key,
                                           const patterns::PropertyReaderInterface& properties)
    : VirtualMachineStatus(std::move(key)) {
  readText(properties, "TaskId", taskId);
  readText(properties, "TaskName", taskName);
  readText(properties, "LastWorker", lastWorker);
  // Older records keep the name under "VirtualMachineName".
  if (!readText(properties, "FriendlyName", friendlyName))
    readText(properties, "VirtualMachineName", friendlyName);
  state = readState(properties);
  lastBackupTime = readTime(properties, "LastBackupTime");
  std::string sizeText;
  if (readText(properties, "Size", sizeText)) size = boost::lexical_cast<std::int64_t>(sizeText);
  lastBackupAttempt = readTime(properties, "LastBackupAttempt");
}

void VirtualMachineStatus::writeTo(patterns::PropertySetInterface& properties) const {
  patterns::WriteString(properties, "LastBackupTime", timeText(lastBackupTime));
  patterns::WriteString(properties, "LastBackupAttempt", timeText(lastBackupAttempt));
  patterns::WriteString(properties, "FriendlyName", friendlyName);
  patterns::WriteString(properties, "TaskId", taskId);
  patterns::WriteString(properties, "TaskName", taskName);
  patterns::WriteString(properties, "State", jobStateToString(state));
  // Signed, so that every stored size reads back.
  patterns::WriteString(properties, "Size", std::to_string(size));
  patterns::WriteString(properties, "LastWorker", lastWorker);
}

}  // namespace agent
