// Base handlers of the log pages, log files, safeset lists and the system
// state of a catalogue. The log manager and the safeset manager are the
// agent's; the handlers validate, check names and shape the answers.

#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "management/service/browsing_components.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "ovccl/path_utils.h"
#include "soappelmar_managementService.h"

namespace vorm {
namespace {

constexpr int32_t kLoadLast = 0;
constexpr int32_t kNoFilter = 0;
constexpr int32_t kSafesetListDefault = 702;

// The paging members both log browse requests share.
void ValidateLogBrowse(int32_t loadTypeCode, unsigned int pageSize, unsigned int page) {
  if (pageSize == 0) throw PelmarException(-Status::BROWSE_SET_SIZE_INVALID);
  if (page == 0 && loadTypeCode != kLoadLast)
    throw PelmarException(-Status::BROWSE_MISSING_PAGE_NUMBER);
}

// A log name comes from the console and is appended to a folder: it must
// name a file inside that folder before the log manager is asked anything.
// The job id keeps its own rule (-602 from the job folder).
void CheckLogName(ManagementAgent& agent, const std::string& jobId, const std::string& logName) {
  AgentInfo& info = agent.Info();
  const std::string folder = jobId.empty() ? info.getConfigDirectory() : info.getJobFolder(jobId);
  if (!ovccl::isNameInsideFolder(folder, logName))
    throw PelmarException(-Status::LOG_FILE_DOES_NOT_EXIST, logName);
}

// Validation, the name rule and the existence check of both page requests.
LogManager& OpenedLog(ManagementAgent& agent, const std::string& jobId, const std::string& logName,
                      int32_t loadTypeCode, unsigned int pageSize, unsigned int page) {
  ValidateLogBrowse(loadTypeCode, pageSize, page);
  CheckLogName(agent, jobId, logName);
  LogManager& logs = agent.Browsing().Logs();
  if (!logs.logExists(jobId, logName))
    throw PelmarException(-Status::LOG_FILE_DOES_NOT_EXIST, logName);
  return logs;
}

FrameCall NamingCall(const std::string& parameter) {
  FrameCall call;
  call.catchAllParameter = parameter;
  return call;
}

}  // namespace
}  // namespace vorm

int pelmar_managementService::getFilteredLogPage(const std::string& jobId,
                                                 const std::string& logName,
                                                 const agentdata__FilteredLogBrowseInfo& browseInfo,
                                                 vorm__getFilteredLogPageResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getFilteredLogPage");
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        response.soap_default(this);
        vorm::LogManager& logs = vorm::OpenedLog(agent, jobId, logName, browseInfo.loadTypeCode,
                                                 browseInfo.pageSize, browseInfo.page);
        response.result.status = logs.getFilteredPage(jobId, logName, browseInfo, response);
      },
      vorm::NamingCall(logName));
}

int pelmar_managementService::getLogPage(const std::string& jobId, const std::string& logName,
                                         const agentdata__LogBrowseInfo& browseInfo,
                                         vorm__getLogPageResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getLogPage");
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        response.soap_default(this);
        vorm::LogManager& logs = vorm::OpenedLog(agent, jobId, logName, browseInfo.loadTypeCode,
                                                 browseInfo.pageSize, browseInfo.page);
        // The plain page is the unfiltered page of lines: filterLevel and
        // searchText are not used.
        agentdata__FilteredLogBrowseInfo filtered;
        filtered.soap_default(this);
        filtered.loadType = browseInfo.loadType;
        filtered.loadTypeCode = browseInfo.loadTypeCode;
        filtered.pageSize = browseInfo.pageSize;
        filtered.page = browseInfo.page;
        filtered.customInfo = browseInfo.customInfo;
        filtered.typeCode = vorm::kNoFilter;
        vorm__getFilteredLogPageResponse lines;
        lines.soap_default(this);
        response.result.status = logs.getFilteredPage(jobId, logName, filtered, lines);
        response.page.estimate = lines.page.estimate;
        response.page.current = lines.page.current;
        response.page.more = lines.page.more;
        std::string text;
        for (const agentdata__LogLine& line : lines.page.lines) {
          text += line.text;
          text += '\n';
        }
        response.page.text = std::move(text);
      },
      vorm::NamingCall(logName));
}

int pelmar_managementService::loadLogFile(const std::string& jobId, const std::string& logName,
                                          bool truncate, vorm__loadLogFileResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadLogFile");
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        // An empty name keeps its own answer rather than the name rule's.
        if (logName.empty()) throw vorm::PelmarException(-vorm::Status::LOG_FILE_NAME_MISSING);
        vorm::CheckLogName(agent, jobId, logName);
        response.result.status =
            agent.Browsing().Logs().loadLogFile(jobId, logName, truncate, response.buffer);
      },
      vorm::NamingCall(logName));
}

int pelmar_managementService::loadLogFileList(const std::string& logType, const std::string& jobId,
                                              vorm__loadLogFileListResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadLogFileList");
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        response.soap_default(this);
        response.result.status =
            agent.Browsing().Logs().loadLogFileList(logType, jobId, response.entries);
      },
      vorm::NamingCall(logType));
}

int pelmar_managementService::loadSafesetList(const std::string& jobId,
                                              vorm__loadSafesetListResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadSafesetList");
  // Every answer carries it, failures included.
  response.result.m_default = vorm::kSafesetListDefault;
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        response.result.status =
            agent.Browsing().Safesets().loadSafesetsForJob(jobId, response.entries, this);
      },
      vorm::NamingCall(jobId));
}

int pelmar_managementService::getCatalogSystemStateInfo(
    const std::string& jobId, unsigned int safesetId,
    vorm__getCatalogSystemStateInfoResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getCatalogSystemStateInfo");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    // The definition only proves the job is there: no catalogue of a job
    // that cannot be loaded is opened.
    agentdata__JobConfig job;
    job.soap_default(this);
    job.agentInfo = &agent.Info();
    response.result.status = job.loadByJobId(jobId, true, false);
    if (response.result.status < 0)
      throw vorm::PelmarException(-vorm::Status::CANNOT_LOAD_JOB_CONFIG);
    // Not cached: released on every path.
    std::unique_ptr<vorm::Safeset::Catalog> catalog =
        agent.Browsing().Safesets().openCatalog(jobId, safesetId);
    if (!catalog) throw vorm::PelmarException(-vorm::Status::CANNOT_OPEN_CATALOG);
    response.result.status = catalog->systemState(response.info);
  });
}
