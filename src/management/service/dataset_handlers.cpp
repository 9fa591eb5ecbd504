// The dataset operations: each builds a dataset manager over the agent
// information for its one call, so nothing of a dataset outlives a request;
// concurrent editors are kept apart by the signatures alone.

#include <string>
#include <vector>

#include "agent/config/dataset_manager.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "soappelmar_managementService.h"

int pelmar_managementService::loadDatasetSummaryList(
    vorm__loadDatasetSummaryListResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadDatasetSummaryList");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    vorm::DatasetManager manager(agent.Info());
    response.result.status = manager.getSummaries(this, response.datasets);
  });
}

int pelmar_managementService::loadDataset(const std::string& id,
                                          vorm__loadDatasetResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadDataset");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.signature.clear();
    vorm::DatasetManager manager(agent.Info());
    response.result.status = manager.load(id, response.dataset, response.signature);
  });
}

int pelmar_managementService::loadDatasetList(vorm__loadDatasetListResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadDatasetList");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    vorm::DatasetManager manager(agent.Info());
    response.result.status = manager.loadList(this, response.datasets, response.signature);
  });
}

int pelmar_managementService::saveDataset(const agentdata__Dataset& dataset,
                                          const std::string& signature,
                                          vorm__saveDatasetResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("saveDataset");
  // A failure names the dataset: by its id when it has one, else (a new
  // one) by its name.
  vorm::FrameCall call;
  if (dataset.info.id.empty()) {
    call.catchAllStatus = -vorm::Status::CANNOT_CREATE_DATASET;
    call.catchAllParameter = dataset.info.name;
  } else {
    call.catchAllStatus = -vorm::Status::CANNOT_SAVE_DATASET;
    call.catchAllParameter = dataset.info.id;
  }
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        response.signature = signature;
        vorm::DatasetManager manager(agent.Info());
        response.result.status = manager.save(dataset, response.id, response.signature);
      },
      call);
}

int pelmar_managementService::saveDatasetList(std::vector<agentdata__Dataset> datasets,
                                              const std::string& signature,
                                              vorm__saveDatasetListResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("saveDatasetList");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.signature = signature;
    vorm::DatasetManager manager(agent.Info());
    response.result.status = manager.save_list(datasets, response.signature);
  });
}

int pelmar_managementService::deleteDataset(const std::string& id, bool force,
                                            vorm__deleteDatasetResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("deleteDataset");
  vorm::FrameCall call;
  call.catchAllParameter = id;
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        vorm::DatasetManager manager(agent.Info());
        response.result.status = manager.remove(id, force);
      },
      call);
}
