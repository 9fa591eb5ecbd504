#pragma once
// The datasets the agent keeps in "pelmar.cfg": summaries, the whole list
// and single datasets read and saved with change detection by signature,
// duplicate ids refused, and datasets that a job still uses kept or refused
// for deletion. Every change is a forced save of the configuration.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/management_helpers.h"

class agentdata__Dataset;
class agentdata__DatasetSummary;
class agentdata__JobConfig;
class agentdata__JobInfo;
class agentdata__PelmarConfiguration;
class pelmar_notificationProxy;
struct soap;

namespace vorm {

class AgentInfo;

// Lives for one request, on one thread: the configuration is read on the
// first operation and kept, and job definitions read for the in-use test are
// kept until the manager goes, never refreshed. The agent information must
// outlive the manager.
class DatasetManager {
 public:
  explicit DatasetManager(AgentInfo& info);
  virtual ~DatasetManager();
  DatasetManager(const DatasetManager&) = delete;
  DatasetManager& operator=(const DatasetManager&) = delete;

  // Copies of the summaries, in list order, in `soap`; -231 without datasets.
  int getSummaries(struct soap* soap, std::vector<agentdata__DatasetSummary>& summaries);
  // Copies of every dataset in `soap` and the signature of the list; -231
  // (and an empty signature) without datasets.
  int loadList(struct soap* soap, std::vector<agentdata__Dataset>& datasets,
               std::string& signature);
  // Replaces the list. Datasets without an id get one; stored datasets left
  // out stay when a job uses them. -5 when datasets are stored and the
  // signature is not that of their list; throws -234 for a duplicate id.
  int save_list(const std::vector<agentdata__Dataset>& datasets, std::string& signature);
  // The first dataset the reference designates and its signature; -231
  // without datasets; throws -232 when none matches.
  int load(const std::string& id, agentdata__Dataset& dataset, std::string& signature);
  // Replaces the dataset the reference designates (-5 on a stale signature)
  // or adds it, with a new id when it has none. `id` receives its id and
  // `signature` its signature. Throws -234 (existing) or -235 (new) when the
  // list would hold an id twice; nothing is saved then.
  int save(const agentdata__Dataset& dataset, std::string& id, std::string& signature);
  // With an id and without force: removes a user-defined dataset or marks
  // another deleted; throws -232 when none matches and -237 when a native
  // job refers to it. Without an id and with force: removes every dataset.
  // -2 for the other two forms, -231 for an id on an empty list, 0 without
  // saving for no id on an empty list.
  int remove(const std::string& id, bool force);

  // Whether a native LOCAL_FILE job includes the dataset.
  bool isUsedByJob(const std::string& datasetId);
  // Whether the job (as read into the cache) includes the dataset in one of
  // its LOCAL_FILE sources; with `answer` false, a job that does throws -237
  // naming the dataset and the job instead.
  bool jobRefersToDataset(const std::string& datasetId, const std::string& jobId, bool answer);
  // Orders the datasets by id (byte order); throws -234 when two share an id
  // or when an id is empty in a list of more than one.
  void validateAndSort(std::vector<agentdata__Dataset>& datasets);

 private:
  agentdata__PelmarConfiguration& configuration();
  int saveConfiguration();
  struct soap* jobContext();
  // Every job; throws the status of a list that could not be read.
  std::vector<agentdata__JobInfo> listJobs();
  agentdata__JobConfig& cachedJob(const std::string& jobId);

  AgentInfo& info_;
  AgentConfigurationContext context_;
  // Null until the configuration loaded: the context keeps the object of a
  // failed load, which must never be saved over the file.
  agentdata__PelmarConfiguration* configuration_ = nullptr;
  // The context of the cached job definitions; destroyed after them.
  std::unique_ptr<pelmar_notificationProxy> jobContext_;
  std::map<std::string, std::unique_ptr<agentdata__JobConfig>> jobs_;
};

// The signature of datasets: the SHA-1 of their XML documents, written one
// after another through a fresh context. Only ever compared with itself.
std::string datasetListSignature(const std::vector<agentdata__Dataset>& datasets);

}  // namespace vorm
