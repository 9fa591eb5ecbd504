// Hand-written members of the time stamp, the job event and the upgrade event.

#include <cstddef>
#include <string>
#include <vector>

#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/event_record.h"
#include "soapH.h"

namespace job_events_support {

// The runtime's XML-tree and XML-indent flags: what the events' own stream
// operators put on their context.
constexpr int kStreamingMode = 0x22000;

}  // namespace job_events_support

agentdata__DateTimeWithTimeZone::agentdata__DateTimeWithTimeZone()
    : dateTime("0000-00-00T00:00:00.00+00:00"),
      timeZoneName("timezone not set"),
      isDaylightSaving(false),
      soap(nullptr) {}

agentdata__JobEvent::agentdata__JobEvent()
    : eventJobStatus("UNKNOWN"),
      agentId("UndefinedAgentId"),
      jobId("UndefinedJobId"),
      DateTime(),
      operationType("UNKNOWN"),
      eventGuid("00000000-0000-0000-0000-000000000000"),
      processId(0),
      jobType("UNKNOWN"),
      jobTrigger("UNKNOWN"),
      ScheduleEntry(),
      backup(),
      restore(),
      safesetId(0),
      logFile("Undefined log file"),
      originalSize(0),
      deltizedBytesProcessed(0),
      compressedBytesProcessed(0),
      approximateBytesDeferred(0),
      errors(0),
      warnings(0),
      MissedSinceTime(),
      customInfo(),
      soap(nullptr),
      eventJobStatusCode(0),
      operationTypeCode(3),
      jobTypeCode(23),
      jobTriggerCode(3),
      imode_for_streaming(job_events_support::kStreamingMode),
      job_processing_memory_buffer() {}

// Stored and sent events keep every element of their options; only the
// password texts go.
void agentdata__JobEvent::blankPasswords() {
  auto blankSources = [](std::vector<agentdata__JobSource>& sources) {
    for (auto& source : sources)
      for (auto& credentials : source.credentials) credentials.password.clear();
  };
  for (auto& options : backup) blankSources(options.sources);
  for (auto& options : restore) {
    options.password.clear();
    blankSources(options.dataSources);
  }
}

int agentdata__JobEvent::set(struct soap*) {
  eventJobStatus = vorm::JobResult::to_str(eventJobStatusCode);
  jobTrigger = vorm::JobTrigger::to_str(jobTriggerCode);
  operationType = vorm::JobOperationType::to_str(operationTypeCode);
  jobType = vorm::JobType::to_str(jobTypeCode);
  return 0;
}

int agentdata__JobEvent::get(struct soap*) {
  eventJobStatusCode = vorm::JobResult::from_str(eventJobStatus);
  jobTriggerCode = vorm::JobTrigger::from_str(jobTrigger);
  operationTypeCode = vorm::JobOperationType::from_str(operationType);
  jobTypeCode = vorm::JobType::from_str(jobType);
  return 0;
}

agentdata__AutoUpgradeEvent::agentdata__AutoUpgradeEvent()
    : autoEventUpgradeStatus("UNKNOWN"),
      agentId("UndefinedAgentId"),
      brandName("UndefinedBrandName"),
      DateTime(),
      oldVersion("0.0.0"),
      newVersion("0.0.0"),
      customInfo(),
      soap(nullptr),
      autoEventUpgradeStatusCode(0),
      imode_for_streaming(job_events_support::kStreamingMode) {}

int agentdata__AutoUpgradeEvent::set(struct soap*) {
  autoEventUpgradeStatus = vorm::AutoUpgradeStatus::to_str(autoEventUpgradeStatusCode);
  return 0;
}

int agentdata__AutoUpgradeEvent::get(struct soap*) {
  autoEventUpgradeStatusCode = vorm::AutoUpgradeStatus::from_str(autoEventUpgradeStatus);
  return 0;
}

namespace vorm {

std::string eventRecordLine(std::string_view xml) {
  // The root starts at the first tag that is neither a declaration nor a comment.
  std::size_t root = 0;
  while ((root = xml.find('<', root)) != std::string_view::npos && root + 1 < xml.size() &&
         (xml[root + 1] == '?' || xml[root + 1] == '!'))
    ++root;
  if (root == std::string_view::npos) root = xml.size();
  std::string line;
  line.reserve(xml.size() + 16);
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] != '\n')
      line += xml[i];
    else if (i < root)
      line += ' ';
    else
      line += "&#xA;";
  }
  return line;
}

}  // namespace vorm
