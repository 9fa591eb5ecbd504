// What the console polls to follow the agent: the scheduler flag and the
// activity events of the shared process index, the jobs whose last
// scheduled run was missed or failed, and a pending update.

#include <set>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "formats/schedule_last_run_file.h"
#include "jobsupport/process_index.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "management/service/config_changes.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "soappelmar_managementService.h"

namespace {

constexpr int32_t kSchedulerActive = 0;
constexpr int32_t kUnknownEventType = 104;

}  // namespace

int pelmar_managementService::QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("QuerySchedulerState");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent&) {
    const int32_t code = vorm::SharedProcessIndex().SchedulerActive() ? kSchedulerActive : 1;
    response.state = vorm::SchedulerState::to_str(code);
    response.result.status = 0;
  });
}

int pelmar_managementService::SetSchedulerState(const std::string& state,
                                                vorm__SetSchedulerStateResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("SetSchedulerState");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent&) {
    // The converter reads every unknown text as "active": a typo would start
    // the scheduler. Only the two names themselves are taken.
    const int32_t code = vorm::SchedulerState::from_str(state);
    if (!platform::EqualsIgnoringCase(state, vorm::SchedulerState::to_str(code)))
      throw vorm::PelmarException(-vorm::Status::BAD_PARAMETER_VALUE, std::string("state"));
    vorm::SharedProcessIndex().SchedulerActive(code == kSchedulerActive);
    response.result.status = 0;
  });
}

int pelmar_managementService::ActivityEvents(const std::string& eventFilter,
                                             const std::string& objectFilter,
                                             const std::string& instanceFilter,
                                             vorm__ActivityEventsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("ActivityEvents");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent&) {
    int32_t type = vorm::ActivityEventType::from_str(eventFilter);
    // An event name the converter does not know filters nothing.
    if (type == kUnknownEventType) type = 0;
    std::vector<std::unique_ptr<csl::ActivityEventEntry>> entries;
    vorm::SharedProcessIndex().findActivityEvents(entries, static_cast<uint32_t>(type),
                                                  objectFilter, instanceFilter);
    for (const std::unique_ptr<csl::ActivityEventEntry>& entry : entries) {
      agentdata__AgentActivityEvent event;
      event.soap = this;
      event.eventCode = static_cast<int32_t>(entry->Code());
      event.name = entry->Name();
      event.instance = entry->Instance();
      event.timestampValue = VDateTime(entry->Timestamp());
      response.events.push_back(event);
    }
    response.result.status = 0;
  });
}

int pelmar_managementService::FindMissedOrFailedJobs(
    const std::string&, vorm__FindMissedOrFailedJobsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("FindMissedOrFailedJobs");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    const vorm::AgentInfo& info = agent.Info();
    std::vector<agentdata__JobInfo> jobs;
    response.result.status = info.listJobs(std::string(), jobs, this);
    if (response.result.status != 0) return;
    std::set<std::string> missed;
    std::set<std::string> failed;
    {
      csl::VScheduleLastRunFile lastRuns(info.getScheduleRunPath());
      for (const csl::VScheduleLastRunItem& item : lastRuns.Records()) {
        if (item.m_successCode == csl::VScheduleLastRunItem::Missed) missed.insert(item.m_taskName);
        if (item.m_successCode == csl::VScheduleLastRunItem::Failed) failed.insert(item.m_taskName);
      }
    }
    for (const agentdata__JobInfo& job : jobs) {
      if (missed.count(job.name) != 0)
        response.missedJobs.push_back(job);
      else if (failed.count(job.name) != 0)
        response.failedJobs.push_back(job);
    }
  });
}

int pelmar_managementService::CheckForUpdate(vorm__CheckForUpdateResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("CheckForUpdate");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    agentdata__PelmarConfiguration configuration;
    const std::string path = configuration.configFilePath(&agent.Info(), "update.xml");
    response.soap_default(this);
    if (!ovccl::fileExists(path)) return;
    response.is_available = true;
    response.result.status = response.update_summary.load(path);
  });
}
