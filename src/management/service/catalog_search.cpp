#include "management/service/catalog_search.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/custom_objects.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "management/service/agent_log.h"
#include "management/service/browsing_components.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "soappelmar_managementService.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {
namespace {

constexpr unsigned int kDefaultSearchThreads = 200;
constexpr int kSearchThreadsKey = 2061;  // "Restore.Maximum_Catalog_Search_Threads"
constexpr int32_t kUncFileJob = 1;
// The answer when some job's search failed while the others went on.
constexpr int32_t kSomeJobsFailed = 13;
constexpr int32_t kFileEntry = 0;
constexpr int32_t kReloadLoadType = 2;
constexpr unsigned int kSearchPageSize = 1000;
constexpr int kDefaultBrowseMode = 5;
constexpr uint32_t kEncryptedFlag = 0x40;
constexpr int kPartVolumeSection = 12;
constexpr int kPartDirectorySection = 13;
constexpr int kPartFileSection = 14;
constexpr const char* kWorkerFunction = "SearchCatalogThread::SearchCatalogWorker";

// One started worker thread; joined at the latest when the list goes, so
// no worker outlives the request whatever ends the handler's work.
struct StartedWorker {
  std::unique_ptr<SearchCatalogThread> worker;
  RunnableThreadHandle thread{};
};

class WorkerThreads {
 public:
  ~WorkerThreads() { JoinAll(); }
  // Takes the worker only when its thread started.
  bool Start(std::unique_ptr<SearchCatalogThread>& worker) {
    StartedWorker started;
    if (!startRunnableThread(worker.get(), &started.thread)) return false;
    started.worker = std::move(worker);
    workers_.push_back(std::move(started));
    return true;
  }
  void JoinAll() {
    for (StartedWorker& started : workers_) joinRunnableThread(&started.thread);
    workers_.clear();
  }

 private:
  std::vector<StartedWorker> workers_;
};

agentdata__Pair PairOf(const char* field, std::string value) {
  agentdata__Pair pair(field, std::move(value));
  pair.localizeField = true;
  pair.localizeValue = false;
  return pair;
}

}  // namespace

unsigned int CatalogSearchThreadLimit(bool present, const std::string& text) {
  if (!present) return kDefaultSearchThreads;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return kDefaultSearchThreads;
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || value > 0xFFFFFFFFul) return kDefaultSearchThreads;
  return static_cast<unsigned int>(value);
}

SearchCatalogThread::SearchCatalogThread(CatalogSearchTerms terms, ManagementAgent& agent,
                                         std::string jobId, int32_t jobType, int32_t nameEncoding,
                                         size_t position,
                                         std::vector<vorm__browseSafesetCatalogResponse>& slots)
    : terms_(std::move(terms)),
      agent_(agent),
      jobId_(std::move(jobId)),
      jobType_(jobType),
      nameEncoding_(nameEncoding),
      position_(position),
      slots_(slots) {}

unsigned int SearchCatalogThread::Run() {
  SearchCatalogWorker();
  return 0;
}

void SearchCatalogThread::SearchCatalogWorker() {
  vorm__browseSafesetCatalogResponse& slot = slots_[position_];
  try {
    Search(slot);
  } catch (const PelmarException& e) {
    slot.result.status = e.code;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    slot.result.status = -1;
  }
}

void SearchCatalogThread::Search(vorm__browseSafesetCatalogResponse& slot) {
  // Objects made here stay out of the service's context: the serving
  // thread may be using it.
  agentdata__ObjectBrowseInfo request;
  request.search = false;
  request.loadType = "RELOAD";
  request.loadTypeCode = kReloadLoadType;
  request.page = 1;
  request.pageSize = kSearchPageSize;
  agentdata__ObjectSelector selector;
  agentdata__ObjectSpec spec;
  spec.name = terms_.pattern;
  selector.specs.push_back(spec);
  request.filters.push_back(selector);

  auto failedSynchSet = [&] {
    agent_.CallLog().I18N_writeMessage(1, 1, kWorkerFunction, nullptr, nullptr);
    throw PelmarException(Status::ERROR_OPENING_SYNCHSET);
  };
  AgentInfo& info = agent_.Info();
  // The job's folder is where the synch set lives; a job id that names no
  // plain folder is refused there (-602).
  info.getJobFolder(jobNameFromPath(jobId_));
  VSynchSet synchSet;
  if (synchSet.Open(info.getConfigDirectory(), jobNameFromPath(jobId_), false) <= 0)
    failedSynchSet();
  if (synchSet.Close(false) <= 0) throw PelmarException(Status::ERROR_CLOSING_SYNCHSET);
  if (synchSet.NumEntries() == 0) failedSynchSet();
  // A job that never made a safeset has nothing to search.
  if (synchSet[synchSet.NumEntries() - 1].m_synchnum == 0) return;

  std::vector<uint32_t> safesets;
  selectSafesets(synchSet, safesets);

  auto config = std::make_shared<CfgServiceAgentImpl>();
  std::shared_ptr<Safeset::Catalog> catalog = agent_.Browsing().Safesets().getCatalog(
      request, jobId_, safesets, jobType_, nameEncoding_, kDefaultBrowseMode, config, true);
  if (!catalog) throw PelmarException(Status::CANNOT_OPEN_CATALOG);
  slot.result.status = catalog->browse(request, selector.startLocation, slot);
  annotateEntries(slot);
}

void SearchCatalogThread::Record(const SafesetFacts& facts, uint32_t safeset) {
  safesetMap_[safeset] = facts;
}

void SearchCatalogThread::selectSafesets(VSynchSet& synchSet, std::vector<uint32_t>& safesets) {
  auto take = [&](VSynchEntry& entry) {
    SafesetFacts facts;
    facts.encrypted = (entry.m_typeFlags & kEncryptedFlag) != 0;
    facts.backupDate = VDateTime(entry.m_backupTime).ToIsoString();
    safesets.push_back(entry.m_synchnum);
    Record(facts, entry.m_synchnum);
  };
  const int count = synchSet.NumEntries();
  if (count == 0) return;
  if (terms_.from.empty() && terms_.to.empty()) {
    take(synchSet[count - 1]);
    return;
  }
  // The request was validated: both texts that are given parse.
  isotime from{};
  isotime to{};
  const bool hasFrom = !terms_.from.empty() && parseFilterDate(terms_.from, from);
  const bool hasTo = !terms_.to.empty() && parseFilterDate(terms_.to, to);
  const int zone = getLocalZoneOffset();
  for (int step = 0; step < count; ++step) {
    VSynchEntry& entry = synchSet[hasTo ? count - 1 - step : step];
    isotime local = entry.m_backupTime;
    VDateTime::ConvertToZone(&local, &entry.m_backupTime, zone);
    // Compare: 1 when the first is earlier, -1 when it is later.
    if (hasFrom && VDateTime::Compare(&local, &from) == 1) continue;
    if (hasTo && VDateTime::Compare(&local, &to) == -1) continue;
    take(entry);
    if (!terms_.allWithinRange) return;
  }
}

void SearchCatalogThread::annotateEntries(vorm__browseSafesetCatalogResponse& slot) {
  // A context of this worker's own for writing the pair lists: the
  // service's belongs to the serving thread.
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  for (agentdata__SafesetEntryInfo& entry : slot.entries) {
    if (entry.typeCode != kFileEntry) continue;
    VFileName name(entry.spec.name);
    const std::string volume = name.GetPart(kPartVolumeSection).ToStdString();
    const std::string directory = name.GetPart(kPartDirectorySection).ToStdString();
    const std::string file = name.GetPart(kPartFileSection).ToStdString();
    const auto known = safesetMap_.find(entry.safesetId);
    const SafesetFacts facts = known == safesetMap_.end() ? SafesetFacts{} : known->second;

    agentdata__PairList pairs;
    pairs.soap_default(&context);
    pairs.entries.push_back(PairOf("JobId", jobId_));
    pairs.entries.push_back(PairOf("FilePath", volume + "\\" + directory));
    pairs.entries.push_back(PairOf("SafesetEncrypted", boolText(facts.encrypted)));
    pairs.entries.push_back(PairOf("BackupDate", facts.backupDate));
    for (agentdata__Pair& pair : pairs.entries) pair.soap = &context;
    entry.spec.name = file;
    std::ostringstream xml;
    agentdata__PairList::writeXml(xml, pairs);
    agentdata__CustomObject annotation;
    annotation.xmlObject = xml.str();
    entry.customInfo.push_back(std::move(annotation));
  }
}

}  // namespace vorm

int pelmar_managementService::catalogSearch(const agentdata__catalogSearchRequest& request,
                                            vorm__catalogSearchResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("catalogSearch");
  // Declared before the frame runs so every started worker is joined, and
  // the slots outlive the workers, whatever ends the work.
  std::vector<vorm__browseSafesetCatalogResponse> slots;
  vorm::WorkerThreads threads;
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = 0;
    request.validate();
    vorm::AgentInfo& info = agent.Info();

    unsigned int maxThreads = vorm::kDefaultSearchThreads;
    try {
      std::unique_ptr<VTaskData> global = info.loadGlobalConfiguration();
      std::string text;
      const bool present = global->GetRawValue(vorm::kSearchThreadsKey, text) > 0;
      maxThreads = vorm::CatalogSearchThreadLimit(present, text);
    } catch (const vorm::PelmarException&) {
      // Unreadable settings leave the default.
    }

    agentdata__catalogSearchRequest jobs(request);
    std::vector<std::string> collected;
    if (!jobs.loadJobInfos(&info, collected))
      throw vorm::PelmarException(-vorm::Status::CANNOT_LOAD_JOB_LIST);

    response.soap_default(this);
    agentdata__JobConfig defaults;
    const std::vector<std::string>& jobIds = request.jobIds.empty() ? collected : request.jobIds;
    slots.resize(jobIds.size());
    for (vorm__browseSafesetCatalogResponse& slot : slots) slot.result.status = 0;

    vorm::CatalogSearchTerms terms;
    terms.pattern = request.filenamePatterns.front();
    terms.from = request.safesetDate.from;
    terms.to = request.safesetDate.to;
    terms.allWithinRange = request.searchAllSafesetsWithinDatesRange;

    for (size_t position = 0; position < jobIds.size(); ++position) {
      const agentdata__JobInfo* job = jobs.findJobInfo(jobIds[position]);
      if (job == nullptr) {
        response.result.status = -vorm::Status::JOB_DOES_NOT_EXIST;
        continue;
      }
      if (job->typeCode != vorm::kUncFileJob) {
        response.result.status = -vorm::Status::UNSUPPORTED_API_FOR_DATASOURCE;
        continue;
      }
      auto worker = std::make_unique<vorm::SearchCatalogThread>(
          terms, agent, job->jobId, job->typeCode, defaults.processing.nameEncodingCode, position,
          slots);
      // A thread that cannot start leaves its job to this thread.
      if (position < maxThreads && threads.Start(worker)) continue;
      worker->SearchCatalogWorker();
    }
    threads.JoinAll();

    for (vorm__browseSafesetCatalogResponse& slot : slots) {
      if (response.result.status == 0 && slot.result.status != 0)
        response.result.status = vorm::kSomeJobsFailed;
      for (agentdata__SafesetEntryInfo& entry : slot.entries)
        response.entries.push_back(std::move(entry));
    }
  });
}
