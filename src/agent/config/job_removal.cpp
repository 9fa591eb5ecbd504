// Removing a job with everything the agent keeps for it, and reading the
// status documents the job engine leaves in the job's folder.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "csl/file_utils.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "ovccl/path_utils.h"
#include "soapH.h"

namespace job_removal {

constexpr int32_t kBadJobFormat = 22;

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void DeleteMatching(const std::string& pattern, bool recursive, int* result = nullptr) {
  const int status = csl::deleteMatchingFiles(pattern.c_str(), recursive);
  if (result != nullptr) *result = status;
}

}  // namespace job_removal

int agentdata__JobConfig::remove() {
  using namespace job_removal;
  std::string jobName;
  if (!jobId.empty()) {
    jobName = vorm::jobNameFromPath(jobId);
    if (jobId.find(':') == std::string::npos) jobId.clear();
  } else {
    if (name.empty()) throw vorm::PelmarException(-603);
    jobName = name;
  }
  try {
    // getJobFilePath refuses names that are no job's ("Global", paths,
    // wildcards): the patterns below are built only from a checked name.
    const std::string jobFile = agentInfo->getJobFilePath(jobName);
    if (!ovccl::fileExists(jobFile)) throw vorm::PelmarException(-602);
    if (!jobId.empty()) {
      std::unique_ptr<VTaskData> data = agentInfo->loadTaskData(jobFile);
      agentdata__JobInfo info;
      loadJobInfo(jobName, info, data.get(), agentInfo);
      if (info.typeCode != kBadJobFormat && info.jobId != jobId)
        throw vorm::PelmarException(-601, std::vector<std::string>{jobId, info.jobId});
    }
    const std::string folder = agentInfo->getJobFolder(jobName);
    const std::string configuration = agentInfo->getConfigDirectory();
    int contents = 0;
    DeleteMatching(InFolder(folder, "*.*"), true, &contents);
    // A folder that could not be emptied stays, with what is left in it.
    if (contents >= 0) DeleteMatching(folder, false);
    DeleteMatching(jobFile, false);
    DeleteMatching(InFolder(configuration, jobName + ".v??"), false);
    DeleteMatching(InFolder(configuration, jobName + "_????????.vp?"), false);
  } catch (const vorm::PelmarException&) {
    throw;
  } catch (VError* error) {
    delete error;
    throw vorm::PelmarException(608, jobId);
  } catch (...) {
    throw vorm::PelmarException(-608, jobId);
  }
  if (nativeJob) {
    // The schedule holds the job under its name, also when the caller named
    // the job by its id only.
    if (name.empty()) name = jobName;
    if (removeSchedule() != 0) throw vorm::PelmarException(757);
  }
  return 0;
}

int agentdata__JobConfig::removeSchedule() {
  using namespace job_removal;
  agentdata__ScheduleEntryList list;
  list.soap_default(soap);
  list.setAgentInfo(agentInfo);
  const int status = list.load(name, typeCode);
  if (status != 0) return status;
  list.entries.clear();
  const int saved = list.save(name, typeCode);
  m_scheduleSignature = list.getSignature();
  return saved;
}

int agentdata__JobConfig::readStatusXml(int kind, hw_string& text) {
  using namespace job_removal;
  text.clear();
  const std::string jobName = jobId.empty() ? name : vorm::jobNameFromPath(jobId);
  std::string path = agentInfo->getJobFolder(jobName);
  if (kind == 0) path = InFolder(path, "BackupStatus.xml");
  if (kind == 1) path = InFolder(path, "RestoreStatus.xml");
  if (!ovccl::fileExists(path))
    throw vorm::PelmarException(604, std::vector<std::string>{jobName, path});
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw vorm::PelmarException(-604, std::vector<std::string>{jobName, path});
  // Lines end at a line feed; a carriage return before it stays.
  std::string line;
  while (std::getline(stream, line, '\n')) text += line;
  if (stream.bad()) throw vorm::PelmarException(-604, std::vector<std::string>{jobName, path});
  return 0;
}
