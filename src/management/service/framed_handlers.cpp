// The base handlers built so far: each wears the handler frame. The
// operations whose handlers come later keep their stand-in in the schema
// library until then.

#include <string>
#include <vector>

#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "soappelmar_managementService.h"

int pelmar_managementService::flushCache(vorm__flushCacheResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("flushCache");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    // Fixed order; a failing step ends the flush and later caches keep theirs.
    vorm::BrowsingServices& browsing = agent.Browsing();
    browsing.BrowserCache().clear();
    browsing.CatalogueCache().clear();
    browsing.LogCache().clear();
    browsing.FeatureOptionCache().clear();
    response.result.status = 0;
  });
}

int pelmar_managementService::loadCoordinatorConfiguration(
    vorm__loadCoordinatorConfigurationResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadCoordinatorConfiguration");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::saveCoordinatorConfiguration(
    const agentdata__CoordinatorConfiguration&,
    vorm__saveCoordinatorConfigurationResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("saveCoordinatorConfiguration");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::loadCompositeProcesses(
    const std::string&, vorm__loadCompositeProcessesResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadCompositeProcesses");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::loadCompositeProcess(int processId,
                                                   vorm__loadCompositeProcessResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadCompositeProcess");
  // Only a real process id is worth a record.
  return vorm::AnswerWithoutWork(this, frame, response.result, processId > 0);
}

int pelmar_managementService::getNode(const std::string&, const std::string&,
                                      vorm__getNodeResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("getNode");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::getNodeList(const std::string&, vorm__getNodeListResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("getNodeList");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::getVirtualMachinesList(
    const agentdata__PairList&, vorm__getVirtualMachinesListResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("getVirtualMachinesList");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::getRestorableVirtualMachinesList(
    const agentdata__PairList&, vorm__getRestorableVirtualMachinesListResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("getRestorableVirtualMachinesList");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::loadLogFileList2(const agentdata__PairList&,
                                               vorm__loadLogFileList2Response& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadLogFileList2");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::setAPIVersions(std::vector<agentdata__Pair>,
                                             vorm__setAPIVersionsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("setAPIVersions");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::Junk(const agentdata__Junk&, vorm__JunkResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("Junk");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::registerEnvironment(const agentdata__EnvironmentRegistration&,
                                                  vorm__RegisterEnvironmentResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("registerEnvironment");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::getEnvironment(const std::string&,
                                             vorm__getEnvironmentResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("getEnvironment");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::getEnvironmentList(vorm__getEnvironmentListResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("getEnvironmentList");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::saveBackupPlan(const std::string&, const std::string&,
                                             const agentdata__JobConfig&,
                                             vorm__saveBackupPlanResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("saveBackupPlan");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::loadVirtualMachineSafesetList(
    std::vector<agentdata__Pair>, vorm__loadVirtualMachineSafesetListResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadVirtualMachineSafesetList");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::recoverCoordinator(std::vector<agentdata__EnvironmentRegistration>,
                                                 const agentdata__CoordinatorConfiguration&,
                                                 const agentdata__CustomObject&,
                                                 std::vector<agentdata__VaultSettings>,
                                                 std::vector<agentdata__JobConfig>,
                                                 vorm__recoverCoordinatorResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("recoverCoordinator");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}

int pelmar_managementService::getVolumeList(const std::string&,
                                            vorm__getVolumeListResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("getVolumeList");
  return vorm::AnswerWithoutWork(this, frame, response.result);
}
