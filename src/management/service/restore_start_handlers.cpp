// Starting restores of several jobs in one request, bounded per request by
// the global setting of the most restore processes, and the request for an
// immediate automatic upgrade.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/process_manager.h"
#include "agent/process/restore_merging.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/service/agent_log.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "management/service/restore_limit.h"
#include "soapH.h"
#include "soappelmar_managementService.h"

namespace vorm {

uint32_t restoreProcessLimit(const AgentInfo& info) {
  std::unique_ptr<VTaskData> global;
  try {
    global = info.loadGlobalConfiguration();
  } catch (...) {
    csl::deleteThrownErrorPointer();
    global.reset();
  }
  if (!global) {
    if (csl::TraceCategory::UTIL) {
      csl::OVTrace trace;
      trace.Begin(__FILE__, "vorm::restoreProcessLimit", __LINE__)
          << "ERROR: "
          << "Cannot get VTaskData object pointer.";
    }
    return kDefaultRestoreProcessLimit;
  }
  std::string text;
  if (global->GetValue(kMaximumConcurrentRestoreProcessesKey, text) < 1)
    return kDefaultRestoreProcessLimit;
  return restoreProcessLimitFromText(text);
}

uint32_t restoreProcessLimitFromText(const std::string& text) {
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kDefaultRestoreProcessLimit;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Beyond 32 bits the number cannot be read.
    if (value > UINT32_MAX) return kDefaultRestoreProcessLimit;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace vorm

int pelmar_managementService::startJobsRestore(const agentdata__startJobsRestoreRequest& request,
                                               vorm__startJobsRestoreResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("startJobsRestore");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    agentdata__startJobsRestoreRequest merged(request);
    for (agentdata__jobRestoreEntry& entry : merged.restoreRequests)
      vorm::applyPublicOptions(merged, entry);
    vorm::mergeEntriesOfSameJob(merged);

    vorm::ProcessManager& manager = agent.Processes();
    const uint32_t limit = vorm::restoreProcessLimit(agent.Info());
    const std::string handler = vorm::QualifiedHandlerName(frame);

    uint32_t started = 0;
    for (const agentdata__jobRestoreEntry& entry : merged.restoreRequests) {
      agentdata__jobRestoreResult outcome;
      outcome.soap_default(this);
      outcome.jobId = entry.jobId;
      outcome.safesetId = entry.options.safesetId;
      outcome.result.status = 0;
      if (!vorm::validateRestoreEntry(entry, outcome.result)) {
        outcome.result.status = -vorm::Status::START_JOB_INVALID_PARAMETERS;
      } else if (started < limit) {
        vorm__JobStartParameters parameters;
        parameters.soap_default(this);
        parameters.restore.push_back(entry.options);
        try {
          outcome.processId =
              static_cast<int>(manager.startJob(entry.jobId, "RESTORE", parameters, "", "", ""));
          outcome.result.status = 0;
          ++started;
        } catch (const vorm::PelmarException& exception) {
          outcome.result.assign(exception);
        } catch (...) {
          csl::deleteThrownErrorPointer();
          outcome.result.status = -vorm::Status::START_JOB_FAILED;
        }
      } else {
        I18NMessage::LogMessage(msg::kProcessLimitExceeded, "VADI", csl::kSeverityWarning);
        outcome.result.status = vorm::Status::PROCESS_LIMITATION_EXCEEDED;
      }
      response.responses.push_back(outcome);
      if (outcome.result.status != 0) {
        try {
          const std::optional<vorm::CallerFields> caller = agent.Caller();
          agent.CallLog().I18N_writeMessage(1, 4, handler, &outcome.result,
                                            caller ? &*caller : nullptr);
        } catch (...) {
          // The call log never decides the outcome of a call.
          csl::deleteThrownErrorPointer();
        }
      }
    }
    response.result.status = started > 0 ? 0 : -vorm::Status::START_JOB_FAILED;
  });
}

int pelmar_managementService::startAdHocAutoUpgrade(vorm__startAdHocAutoUpgradeResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("startAdHocAutoUpgrade");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    if (!agent.AdhocUpgradeRequestNotification()) {
      response.result.status = -vorm::Status::AGENT_FEATURE_NOT_IMPLEMENTED;
      response.result.messageParams = {"startAdHocAutoUpgrade"};
    }
  });
}
