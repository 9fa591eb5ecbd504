#include "management/service/handler_frame.h"

#include <exception>
#include <stdexcept>

#include "agent/config/status.h"
#include "csl/v_error.h"
#include "management/service/agent_log.h"
#include "management/service/management_agent.h"
#include "plugins/i18n_plugin_exception.h"
#include "soapH.h"

namespace vorm {

namespace {

constexpr bool kPlugIn = true;

constexpr OperationFrame Framed(const char* operation, int level, int entryKind, int exitKind,
                                RecordForm records, ExceptionForm form, int32_t status,
                                CatchAll catchAll, bool plugIn = false) {
  return {operation, level,  entryKind, exitKind, records, false,
          form,      status, catchAll,  plugIn,   false};
}

constexpr OperationFrame NoWork(const char* operation, int level, int kind, int32_t status,
                                bool namesHandler) {
  return {operation,
          level,
          kind,
          kind,
          RecordForm::kI18N,
          true,
          ExceptionForm::kStatusAndParameters,
          status,
          CatchAll::kAlways,
          false,
          namesHandler};
}

// Dispatch order. Handler-specific rules stay with their handlers: the job
// status's added parameters, the job configuration's I18N errors, the new
// dataset's own catch-all status and the composite process's records.
constexpr OperationFrame kFrames[] = {
    Framed("flushCache", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("startJob", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -508,
           CatchAll::kAlways),
    Framed("deleteJob", 3, 3, 3, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("stopProcess", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -511,
           CatchAll::kWithParameter),
    Framed("getFileLockManagers", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("saveScheduleConfiguration", 3, 2, 2, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    Framed("removeScheduleEntries", 3, 3, 3, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kWhenNoStatus),
    Framed("loadAgentConfiguration", 3, 1, 1, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -15, CatchAll::kAlways),
    Framed("saveAgentConfiguration", 3, 2, 2, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -16, CatchAll::kAlways),
    NoWork("loadCoordinatorConfiguration", 3, 1, -8, false),
    NoWork("saveCoordinatorConfiguration", 3, 1, -8, false),
    Framed("saveJobConfiguration", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -611, CatchAll::kWithParameter),
    Framed("loadJobStatusXml", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -604, CatchAll::kAlways),
    Framed("loadJobStatus", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -604,
           CatchAll::kAlways),
    Framed("loadScheduleConfiguration", 3, 1, 1, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    Framed("loadJobConfiguration", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -610, CatchAll::kWithParameter),
    Framed("loadLogFile", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -404,
           CatchAll::kWithParameter),
    Framed("setOperatorAction", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -505, CatchAll::kAlways),
    Framed("getOperatorAction", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -504, CatchAll::kAlways),
    Framed("loadProgress", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -507,
           CatchAll::kWithParameter),
    Framed("loadProcesses", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -506,
           CatchAll::kAlways),
    NoWork("loadCompositeProcesses", 3, 1, -8, false),
    NoWork("loadCompositeProcess", 3, 1, -8, false),
    Framed("loadJobList", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -609,
           CatchAll::kAlways),
    Framed("browseDevices", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("browseObjects", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways, kPlugIn),
    Framed("getSystemInfo", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, 13,
           CatchAll::kAlways),
    NoWork("getNode", 3, 1, -8, false),
    NoWork("getNodeList", 3, 1, -8, false),
    NoWork("getVirtualMachinesList", 3, 1, -8, false),
    NoWork("getRestorableVirtualMachinesList", 3, 1, -8, false),
    Framed("loadSafesetList", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -702,
           CatchAll::kWithParameter),
    Framed("loadLogFileList", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -405,
           CatchAll::kWithParameter),
    NoWork("loadLogFileList2", 3, 1, 0, false),
    Framed("loadVaults", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("savrIvavu", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("deletrIvavu", 3, 3, 3, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("creatrIvavu", 3, 0, 0, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("restorrIvavu", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("loadComputersForVault", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("testVaultRegistration", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -814, CatchAll::kAlways),
    Framed("getFeatureOptions", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("getSupportedJobTypes", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("vaultSupportedFeatures", 3, 1, 1, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -820, CatchAll::kWithParameter),
    Framed("getCatalogSystemStateInfo", 3, 1, 1, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    Framed("browseSafesetCatalog", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kFull, -1,
           CatchAll::kAlways),
    Framed("loadJobsForComputer", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("downloadJobForComputer", 3, 1, 1, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    Framed("getLogPage", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -404,
           CatchAll::kWithParameterWhenNoStatus),
    Framed("getFilteredLogPage", 3, 1, 1, RecordForm::kPlainText,
           ExceptionForm::kStatusAndParameters, -404, CatchAll::kWithParameterWhenNoStatus),
    Framed("getDataSourceDetails", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("availableVirtualServers", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kFull, -1,
           CatchAll::kAlways),
    Framed("createVirtualServer", 3, 0, 0, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("forceNotify", 3, 0, 0, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("downloadCatalogs", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("getLiveOptions", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("getDataSourceLiveObjects", 3, 1, 1, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    Framed("loadPelmarConfiguration", 3, 2, 2, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -15, CatchAll::kAlways),
    Framed("savePelmarConfiguration", 3, 2, 2, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -16, CatchAll::kAlways),
    Framed("getSubsystemState", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    NoWork("setAPIVersions", 3, 1, -2, true),
    Framed("APIVersion", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kFull, -20, CatchAll::kAlways),
    Framed("MAPIVerify", 3, 4, 4, RecordForm::kPlainText, ExceptionForm::kStatusAndParameters, 0,
           CatchAll::kKeepStatus),
    Framed("MailServerTest", 3, 1, 1, RecordForm::kEntryOnly, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    NoWork("Junk", 3, 2, -2, true),
    Framed("AgentPath", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kFull, -20, CatchAll::kAlways),
    Framed("loadDatasetList", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("saveDatasetList", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("loadDataset", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("saveDataset", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -233,
           CatchAll::kWithParameter),
    Framed("deleteDataset", 3, 2, 2, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -236,
           CatchAll::kWithParameter),
    Framed("loadDatasetSummaryList", 3, 4, 4, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    Framed("startProcess", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -513,
           CatchAll::kAlways),
    Framed("ActivityEvents", 4, 2, 2, RecordForm::kI18N, ExceptionForm::kFull, -20,
           CatchAll::kAlways),
    Framed("SetSchedulerState", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("QuerySchedulerState", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("FindMissedOrFailedJobs", 3, 4, 4, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    Framed("CheckForUpdate", 3, 4, 4, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("VerifyDataSourceCredentials", 3, 1, 1, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways, kPlugIn),
    Framed("restoreCatalogFiles", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters,
           -1, CatchAll::kAlways),
    Framed("GetLiveFeatures", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways),
    Framed("BrowseLiveObjects", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kStatusAndParameters, -1,
           CatchAll::kAlways, kPlugIn),
    NoWork("registerEnvironment", 3, 1, -8, false),
    Framed("PrepareGranularRecovery", 3, 2, 2, RecordForm::kI18N,
           ExceptionForm::kStatusAndParameters, -1, CatchAll::kAlways),
    NoWork("getEnvironment", 3, 1, -8, false),
    NoWork("getEnvironmentList", 3, 1, -8, false),
    NoWork("saveBackupPlan", 3, 1, -8, false),
    NoWork("loadVirtualMachineSafesetList", 3, 1, -8, false),
    NoWork("recoverCoordinator", 3, 1, -8, false),
    NoWork("getVolumeList", 3, 1, -8, false),
    Framed("catalogSearch", 3, 1, 1, RecordForm::kI18N, ExceptionForm::kFull, -1,
           CatchAll::kAlways),
    Framed("startJobsRestore", 3, 1, 4, RecordForm::kI18N, ExceptionForm::kFull, -1,
           CatchAll::kAlways),
    Framed("startAdHocAutoUpgrade", 3, 1, 4, RecordForm::kI18N, ExceptionForm::kFull, -1,
           CatchAll::kAlways),
};

constexpr int kFrameCount = static_cast<int>(sizeof kFrames / sizeof kFrames[0]);

void WriteRecord(ManagementAgent& agent, const OperationFrame& frame, int kind,
                 const std::string& handler, const agentdata__Result* result) {
  try {
    const std::optional<CallerFields> caller = agent.Caller();
    const CallerFields* fields = caller ? &*caller : nullptr;
    AgentLog& log = agent.CallLog();
    if (frame.records == RecordForm::kPlainText) {
      log.writeMessage(frame.level, kind, handler, result, fields);
    } else {
      log.I18N_writeMessage(frame.level, kind, handler, result, fields);
    }
  } catch (...) {
    // The call log never decides the outcome of a call.
    csl::deleteThrownErrorPointer();
  }
}

void ApplyCatchAll(const OperationFrame& frame, const FrameCall& call, agentdata__Result& result) {
  const int32_t status = call.catchAllStatus.value_or(frame.status);
  const bool onlyWhenUnset = frame.catchAll == CatchAll::kWhenNoStatus ||
                             frame.catchAll == CatchAll::kWithParameterWhenNoStatus;
  const bool withParameter = frame.catchAll == CatchAll::kWithParameter ||
                             frame.catchAll == CatchAll::kWithParameterWhenNoStatus;
  if (frame.catchAll == CatchAll::kKeepStatus) return;
  if (onlyWhenUnset && result.status != 0) return;
  result.status = status;
  if (withParameter) result.messageParams.push_back(call.catchAllParameter.value_or(""));
}

void ApplyException(const OperationFrame& frame, const PelmarException& exception,
                    agentdata__Result& result) {
  if (frame.exceptionForm == ExceptionForm::kFull) {
    result.assign(exception);
    return;
  }
  result.status = exception.code;
  result.messageParams = exception.args;
}

}  // namespace

const OperationFrame* OperationFrames() { return kFrames; }

int OperationFrameCount() { return kFrameCount; }

const OperationFrame& FrameOf(std::string_view operation) {
  for (const OperationFrame& frame : kFrames) {
    if (operation == frame.operation) return frame;
  }
  throw std::out_of_range("no management operation " + std::string(operation));
}

std::string QualifiedHandlerName(const OperationFrame& frame) {
  return std::string("pelmar_managementService::") + frame.operation;
}

void AttachAgent(struct soap* service, ManagementAgent* agent) { service->user = agent; }

ManagementAgent* AgentOf(const struct soap* service) {
  return static_cast<ManagementAgent*>(service->user);
}

int RunFramed(struct soap* service, const OperationFrame& frame, agentdata__Result& result,
              const std::function<void(ManagementAgent&)>& work, const FrameCall& call) {
  ManagementAgent* agent = AgentOf(service);
  const bool records = agent != nullptr && call.writeRecords;
  std::string handler;
  try {
    handler = QualifiedHandlerName(frame);
    if (records) WriteRecord(*agent, frame, frame.entryKind, handler, nullptr);
    if (agent == nullptr) throw std::logic_error("service without an agent");
    work(*agent);
  } catch (const PelmarException& exception) {
    try {
      ApplyException(frame, exception, result);
    } catch (...) {
      csl::deleteThrownErrorPointer();
      ApplyCatchAll(frame, call, result);
    }
  } catch (const Plugins::I18NPluginException& exception) {
    if (frame.catchesPluginException) {
      Plugins::I18NPluginException logged(exception);
      logged.GetMessage().Log();
      result.status = -Status::UNKNOWN_ERROR;
    } else {
      ApplyCatchAll(frame, call, result);
    }
  } catch (...) {
    csl::deleteThrownErrorPointer();
    ApplyCatchAll(frame, call, result);
  }
  if (records && frame.records != RecordForm::kEntryOnly) {
    WriteRecord(*agent, frame, frame.exitKind, handler, &result);
  }
  return SOAP_OK;
}

int AnswerWithoutWork(struct soap* service, const OperationFrame& frame, agentdata__Result& result,
                      bool writeRecords) {
  ManagementAgent* agent = writeRecords ? AgentOf(service) : nullptr;
  std::string handler;
  try {
    handler = QualifiedHandlerName(frame);
    if (agent != nullptr) WriteRecord(*agent, frame, frame.entryKind, handler, nullptr);
    result.status = frame.status;
    if (frame.namesHandler) result.messageParams.push_back(handler);
  } catch (...) {
    // Only an allocation can fail here; the status is already set.
    csl::deleteThrownErrorPointer();
  }
  if (agent != nullptr) WriteRecord(*agent, frame, frame.exitKind, handler, &result);
  return SOAP_OK;
}

}  // namespace vorm
