// vorm::DatasetManager: the datasets of "pelmar.cfg" for one management
// request.

#include "agent/config/dataset_manager.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <sstream>
#include <utility>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/xml_document.h"
#include "csl/ov_trace.h"
#include "management/schema/notification_context.h"
#include "ovccl/signature.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {
// Named: the folder is built in unity batches.
namespace dataset_manager {

constexpr int kSignatureMismatch = -5;
constexpr int kUnsupportedCall = -2;
constexpr int kNoDatasets = -231;
constexpr int kDatasetNotFound = -232;
constexpr int kDuplicateDataset = -234;
constexpr int kCannotCreateDataset = -235;
constexpr int kDatasetInUse = -237;
constexpr int kBrowseError = -451;
constexpr int32_t kLocalFile = 0;  // both the job type and the data-source type
constexpr int32_t kDatasetIdSpec = 21;
constexpr char kRootTag[] = "Dataset";

const agentdata__Dataset* findMatch(const std::vector<agentdata__Dataset>& datasets,
                                    const std::string& reference) {
  for (const agentdata__Dataset& dataset : datasets)
    if (dataset.matches(reference)) return &dataset;
  return nullptr;
}

std::string signatureOf(const std::vector<const agentdata__Dataset*>& datasets) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  std::ostringstream text;
  for (const agentdata__Dataset* dataset : datasets) {
    // The output hooks change what they write: a copy keeps the caller's.
    agentdata__Dataset copy(&context, *dataset, false);
    WriteXmlDocument(copy, text, kRootTag);
  }
  return ovccl::Signature::hexDigest(text.str());
}

void traceRethrown(const std::exception& error) noexcept {
  if (!csl::TraceCategory::THROW) return;
  try {
    csl::OVTrace trace(1);
    trace.Begin(__FILE__, "vorm::DatasetManager::save_list", __LINE__)
        << "THROWING: " << error.what();
  } catch (...) {
    std::fputs("Exception tracing has been skipped\n", stderr);
  }
}

}  // namespace dataset_manager

std::string datasetListSignature(const std::vector<agentdata__Dataset>& datasets) {
  using namespace dataset_manager;
  std::vector<const agentdata__Dataset*> all;
  all.reserve(datasets.size());
  for (const agentdata__Dataset& dataset : datasets) all.push_back(&dataset);
  return signatureOf(all);
}

DatasetManager::DatasetManager(AgentInfo& info)
    : info_(info), context_(info.getConfigDirectory()) {}

DatasetManager::~DatasetManager() = default;

agentdata__PelmarConfiguration& DatasetManager::configuration() {
  if (configuration_ == nullptr) configuration_ = context_.loadConfiguration("");
  return *configuration_;
}

int DatasetManager::saveConfiguration() {
  return configuration_->save(context_.fileSignature(), true, "");
}

int DatasetManager::getSummaries(struct soap* soap,
                                 std::vector<agentdata__DatasetSummary>& summaries) {
  using namespace dataset_manager;
  const std::vector<agentdata__Dataset>& datasets = configuration().datasets;
  if (datasets.empty()) return kNoDatasets;
  for (const agentdata__Dataset& dataset : datasets) summaries.emplace_back(soap, dataset.info);
  return 0;
}

int DatasetManager::loadList(struct soap* soap, std::vector<agentdata__Dataset>& datasets,
                             std::string& signature) {
  using namespace dataset_manager;
  signature.clear();
  const std::vector<agentdata__Dataset>& stored = configuration().datasets;
  if (stored.empty()) return kNoDatasets;
  for (const agentdata__Dataset& dataset : stored) datasets.emplace_back(soap, dataset, false);
  signature = datasetListSignature(stored);
  return 0;
}

int DatasetManager::save_list(const std::vector<agentdata__Dataset>& datasets,
                              std::string& signature) {
  using namespace dataset_manager;
  agentdata__PelmarConfiguration& config = configuration();
  if (!config.datasets.empty() && signature != datasetListSignature(config.datasets))
    return kSignatureMismatch;

  std::vector<agentdata__Dataset> working;
  try {
    working.reserve(datasets.size());
    for (const agentdata__Dataset& dataset : datasets)
      working.emplace_back(config.soap, dataset, true);
  } catch (const std::exception& error) {
    traceRethrown(error);
    throw;
  } catch (...) {
    throw PelmarException(kBrowseError);
  }

  // A dataset a job still includes is kept when the list leaves it out.
  for (const agentdata__Dataset& stored : config.datasets) {
    const bool kept = std::any_of(working.begin(), working.end(), [&](const agentdata__Dataset& d) {
      return d.matches(stored.info.id);
    });
    if (!kept && isUsedByJob(stored.info.id)) working.emplace_back(config.soap, stored, false);
  }
  validateAndSort(working);

  config.datasets = std::move(working);
  const int result = saveConfiguration();
  signature = datasetListSignature(config.datasets);
  return result;
}

int DatasetManager::load(const std::string& id, agentdata__Dataset& dataset,
                         std::string& signature) {
  using namespace dataset_manager;
  signature.clear();
  const std::vector<agentdata__Dataset>& stored = configuration().datasets;
  if (stored.empty()) return kNoDatasets;
  const agentdata__Dataset* found = findMatch(stored, id);
  if (found == nullptr) throw PelmarException(kDatasetNotFound, id);
  dataset = *found;
  signature = signatureOf({found});
  return 0;
}

int DatasetManager::save(const agentdata__Dataset& dataset, std::string& id,
                         std::string& signature) {
  using namespace dataset_manager;
  agentdata__PelmarConfiguration& config = configuration();
  const bool isNew = dataset.info.id.empty();
  // Changes go to a working list: a refused save leaves the configuration
  // as it was read.
  std::vector<agentdata__Dataset> working = config.datasets;
  auto found = std::find_if(working.begin(), working.end(), [&](const agentdata__Dataset& d) {
    return d.matches(dataset.info.id);
  });
  if (found != working.end()) {
    if (signature != signatureOf({&*found})) return kSignatureMismatch;
    // A reference ("*", "<#id>") names the stored dataset; it never becomes
    // an id of its own.
    std::string storedId = found->info.id;
    *found = agentdata__Dataset(config.soap, dataset, false);
    found->info.id = std::move(storedId);
    id = found->info.id;
  } else {
    working.emplace_back(config.soap, dataset, true);
    id = working.back().info.id;
  }
  try {
    validateAndSort(working);
  } catch (const PelmarException&) {
    if (isNew) throw PelmarException(kCannotCreateDataset, dataset.info.name);
    throw;
  }
  config.datasets = std::move(working);
  const int result = saveConfiguration();
  // Taken from the dataset as the save read it back, so that it equals what
  // a later load answers.
  for (const agentdata__Dataset& stored : config.datasets)
    if (stored.info.id == id) signature = signatureOf({&stored});
  return result;
}

int DatasetManager::remove(const std::string& id, bool force) {
  using namespace dataset_manager;
  agentdata__PelmarConfiguration& config = configuration();
  std::vector<agentdata__Dataset>& datasets = config.datasets;
  if (datasets.empty()) return id.empty() ? 0 : kNoDatasets;
  if (id.empty() != force) return kUnsupportedCall;
  if (id.empty()) {
    datasets.clear();
    return saveConfiguration();
  }

  auto found = std::find_if(datasets.begin(), datasets.end(),
                            [&](const agentdata__Dataset& d) { return d.matches(id); });
  if (found == datasets.end()) throw PelmarException(kDatasetNotFound, id);
  // Jobs name a dataset by its id, whatever reference found it.
  const std::string datasetId = found->info.id;
  for (const agentdata__JobInfo& job : listJobs()) {
    if (!job.nativeJob) continue;
    cachedJob(job.jobId);
    jobRefersToDataset(datasetId, job.jobId, false);
  }

  if (found->info.userDefined)
    datasets.erase(found);
  else
    found->info.deleted = true;
  return saveConfiguration();
}

bool DatasetManager::isUsedByJob(const std::string& datasetId) {
  using namespace dataset_manager;
  configuration();
  for (const agentdata__JobInfo& job : listJobs()) {
    if (!job.nativeJob || job.typeCode != kLocalFile) continue;
    cachedJob(job.jobId);
    if (jobRefersToDataset(datasetId, job.jobId, true)) return true;
  }
  return false;
}

bool DatasetManager::jobRefersToDataset(const std::string& datasetId, const std::string& jobId,
                                        bool answer) {
  using namespace dataset_manager;
  const auto cached = jobs_.find(jobId);
  if (cached == jobs_.end()) return false;
  for (const agentdata__JobSource& source : cached->second->sources) {
    if (source.dataSourceCode != kLocalFile) continue;
    for (const agentdata__ObjectSelector& selector : source.include) {
      for (const agentdata__ObjectSpec& spec : selector.specs) {
        if (spec.typeCode != kDatasetIdSpec || spec.name != datasetId) continue;
        if (!answer)
          throw PelmarException(kDatasetInUse, std::vector<std::string>{datasetId, jobId});
        return true;
      }
    }
  }
  return false;
}

void DatasetManager::validateAndSort(std::vector<agentdata__Dataset>& datasets) {
  using namespace dataset_manager;
  // An empty id is equivalent to every other: with more than one dataset it
  // cannot be told apart.
  if (datasets.size() > 1 &&
      std::any_of(datasets.begin(), datasets.end(),
                  [](const agentdata__Dataset& d) { return d.info.id.empty(); }))
    throw PelmarException(kDuplicateDataset);
  std::vector<size_t> order(datasets.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return datasets[a].info.id < datasets[b].info.id; });
  for (size_t i = 1; i < order.size(); ++i)
    if (datasets[order[i - 1]].info.id == datasets[order[i]].info.id)
      throw PelmarException(kDuplicateDataset);
  std::vector<agentdata__Dataset> sorted;
  sorted.reserve(datasets.size());
  for (size_t i : order) sorted.push_back(std::move(datasets[i]));
  datasets = std::move(sorted);
}

struct soap* DatasetManager::jobContext() {
  if (!jobContext_) {
    jobContext_ = std::make_unique<pelmar_notificationProxy>();
    vorn::SetupNotificationContext(jobContext_.get());
  }
  return jobContext_.get();
}

std::vector<agentdata__JobInfo> DatasetManager::listJobs() {
  std::vector<agentdata__JobInfo> jobs;
  // A job list that could not be read would let a dataset in use go.
  const int result = info_.listJobs("", jobs, jobContext());
  if (result != 0) throw PelmarException(result);
  return jobs;
}

agentdata__JobConfig& DatasetManager::cachedJob(const std::string& jobId) {
  std::unique_ptr<agentdata__JobConfig>& job = jobs_[jobId];
  if (!job) {
    auto read = std::make_unique<agentdata__JobConfig>();
    read->soap = jobContext();
    read->agentInfo = &info_;
    read->loadByJobId(jobId, false, false);
    job = std::move(read);
  }
  return *job;
}

}  // namespace vorm
