// The job status files in a job's folder, the parameter file of a selection
// scan and its name.

#include "agent/config/status_records.h"

#include <mutex>
#include <sstream>
#include <tuple>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/settings_files.h"
#include "agent/config/xml_document.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/linked_copies.h"
#include "management/schema/notification_context.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "platform/atomic_file.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace status_records {

constexpr hw_int32 kBackup = 0;
constexpr hw_int32 kRestore = 1;

auto Moment(const isotime& t) {
  return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths);
}

void AddHundredth(isotime& t) {
  if (++t.hundredths < 100) return;
  t.hundredths = 0;
  VDateTime::AddSeconds(&t, 1);
}

std::mutex momentLock;
bool momentGiven = false;
isotime lastMoment{};

}  // namespace status_records

namespace vorm {

isotime uniqueUtcDateTime() {
  using namespace status_records;
  isotime now = currentUtcDateTime();
  now.tenThousandths = 0;
  now.millionths = 0;
  std::lock_guard<std::mutex> lock(momentLock);
  if (momentGiven && Moment(now) <= Moment(lastMoment)) {
    now = lastMoment;
    AddHundredth(now);
  }
  lastMoment = now;
  momentGiven = true;
  return now;
}

std::string processFileNameAt(const isotime& utc) {
  return "proc-" + ovccl::dateTimeToString(utc, true) + ".vsppx";
}

std::string makeProcessFileName(const std::string& folder) {
  for (;;) {
    std::string name = processFileNameAt(uniqueUtcDateTime());
    if (folder.empty() || !ovccl::fileExists(ovccl::joinPath(folder, name, "/"))) return name;
  }
}

}  // namespace vorm

// ---- Job status files -------------------------------------------------------

void agentdata__JobStatus::setDateTime(const hw_date_value& value) { dateTimeValue = value; }

hw_string agentdata__JobStatus::statusFilePath(hw_agent_info agentInfo, const hw_string& jobName,
                                               hw_int32 type) {
  using namespace status_records;
  if (agentInfo == nullptr) throw vorm::PelmarException(-1);
  const std::string folder = agentInfo->getJobFolder(jobName);
  if (type == kBackup) return ovccl::joinPath(folder, "BackupStatus.xml", "/");
  if (type == kRestore) return ovccl::joinPath(folder, "RestoreStatus.xml", "/");
  return folder;
}

int agentdata__JobStatus::loadFromFile(const hw_string& jobName, hw_int32 type) {
  const std::string path = statusFilePath(agentInfo, jobName, type);
  if (!ovccl::fileExists(path)) return -1;
  std::string text;
  if (!vorm::ReadSettingsText(path, text)) throw vorm::PelmarException(-1);

  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__JobStatus loaded;
  loaded.soap_default(&proxy);
  std::istringstream stream(text);
  loaded.readXml(stream);
  assign(loaded);
  // The custom objects' bytes belong to the reading context, which goes now.
  customInfo = vorm::CopiesLinkedTo(soap, loaded.customInfo);
  jobId = jobName;
  typeCode = type;
  this->type = vorm::JobOperationType::to_str(type);
  return 0;
}

// ---- Process parameter file -------------------------------------------------

// The job engine may read the file as soon as it exists: it appears whole or
// not at all, owner-only like the agent's other state files.
int agentdata__StartProcessParameters::saveToFile(const hw_string& path) {
  // Each file has a name of its own: what a writer that died left beside
  // any of them is found only by a sweep of the folder, once per process.
  platform::SweepFolderOnceOf(path);
  std::ostringstream text;
  if (!vorm::WriteXmlDocument(*this, text, "PairList") || !text) throw vorm::PelmarException(-1);
  platform::AtomicWriteOptions options;
  options.mode = 0600;
  if (platform::WriteFileAtomically(path, text.str(), options) != 0)
    throw vorm::PelmarException(-1);
  return 0;
}
