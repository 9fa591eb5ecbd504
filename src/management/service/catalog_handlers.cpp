// The restore side's vault and catalogue handlers: the jobs a computer keeps
// on a vault, a job's download, the browse and search of safeset catalogues,
// and the engine runs that fetch missing catalogues from the vault.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/vault_settings.h"
#include "agent/process/process_manager.h"
#include "agent/process/process_manager_internal.h"
#include "agent/process/vault_connection.h"
#include "csl/agent_utils.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/service/browsing_components.h"
#include "management/service/catalog_handler_support.h"
#include "management/service/catalog_restore_options.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "management/service/vault_handler_support.h"
#include "ovccl/path_utils.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "soappelmar_managementService.h"

namespace vorm {

namespace {

constexpr int32_t kModeDefault = 0;
constexpr int32_t kModeFileBased = 1;
constexpr int32_t kModeObjectBased = 2;
constexpr int32_t kModeApplicationAware = 3;
constexpr int32_t kViewVm = 0;
constexpr int32_t kViewVmdk = 1;
constexpr int32_t kJobTypeDpm = 12;
constexpr int kVSphereRestoreModeKey = 1425;  // "vSphereRestore.Mode"
constexpr const char* kSynchOperation = "SYNCH";

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

CatalogueBrowseMode catalogueBrowseMode(const std::vector<agentdata__CustomObject>& customInfo) {
  CatalogueBrowseMode chosen;
  const int32_t namedList = CustomObjectId::from_str("namedlist");
  for (const agentdata__CustomObject& object : customInfo) {
    if (object.objectIdCode != namedList) continue;
    const std::string& text = object.xmlObject;
    // One mode or one view per object; "VM" is a substring of "VMDK", so
    // the longer word is tried first.
    if (Contains(text, "OBJECTBASED")) {
      chosen.mode = kModeObjectBased;
    } else if (Contains(text, "FILEBASED")) {
      chosen.mode = kModeFileBased;
    } else if (Contains(text, "APPLICATIONAWAREOBJECTS")) {
      chosen.mode = kModeApplicationAware;
    } else if (Contains(text, "DEFAULT")) {
      chosen.mode = kModeDefault;
    } else if (Contains(text, "VMDK")) {
      chosen.view = kViewVmdk;
    } else if (Contains(text, "VM")) {
      chosen.view = kViewVm;
    }
  }
  return chosen;
}

std::vector<PelmarException> catalogueWarnings(const std::string& jobId,
                                               const std::vector<uint32_t>& safesetIds,
                                               bool negate) {
  std::vector<PelmarException> warnings;
  warnings.reserve(safesetIds.size());
  for (const uint32_t safeset : safesetIds) {
    const int32_t code = negate ? -Status::CATALOG_NOT_FOUND : Status::CATALOG_NOT_FOUND;
    warnings.emplace_back(code, std::vector<std::string>{jobId, unsignedToString(safeset)});
  }
  return warnings;
}

uint32_t startCatalogueSynch(ManagementAgent& agent, const std::string& jobId,
                             const std::string& safesetOption) {
  vorm__JobStartParameters parameters;
  return agent.Processes().startJob(jobId, kSynchOperation, parameters, safesetOption, "", "");
}

std::string safesetListOption(const std::vector<uint32_t>& safesetIds) {
  std::string text = "/SAFESETS=";
  for (size_t i = 0; i < safesetIds.size(); ++i) {
    if (i > 0) text += ",";
    text += unsignedToString(safesetIds[i]);
  }
  return text;
}

}  // namespace vorm

namespace {

// The vault slot of this agent's registration `vaultComputerId`, loaded with
// its password.
int LoadVaultOfComputerId(const std::string& vaultComputerId, vorm::AgentInfo& info,
                          agentdata__VaultSettings& vault) {
  static const char* const kFunction = "loadVaultOfComputerId";
  const int slot = vorm::findVaultSlot(vaultComputerId, info);
  if (slot < 0) {
    vorm::raiseHandlerStatus(vorm::Status::VAULT_NOT_FOUND, kFunction, __LINE__, {vaultComputerId});
  }
  vault.agentInfo = &info;
  try {
    vault.loadFromTaskData(slot, true);
  } catch (const vorm::PelmarException&) {
    vorm::raiseHandlerStatus(vorm::Status::CANNOT_LOAD_VAULT_CONFIG, kFunction, __LINE__,
                             {vaultComputerId});
  }
  return slot;
}

}  // namespace

int pelmar_managementService::loadJobsForComputer(const std::string& vaultComputerId,
                                                  const agentdata__VaultComputer& computer,
                                                  vorm__loadJobsForComputerResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadJobsForComputer");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.result.status = 0;
    agentdata__VaultSettings vault;
    LoadVaultOfComputerId(vaultComputerId, agent.Info(), vault);
    {
      vorm::VaultConnection connection(&agent.Info());
      connection.m_settings = &vault;
      connection.m_bypassSatellite =
          vorm::getCustomInfoBool(computer.customInfo, "BypassSatellite");
      connection.connect();
      connection.loadJobsForComputer(computer, response.entries);
    }
    response.result.status = 0;
  });
}

int pelmar_managementService::downloadJobForComputer(
    const std::string& vaultComputerId, const agentdata__VaultComputer& computer,
    const std::string& jobId, vorm__downloadJobForComputerResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("downloadJobForComputer");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.result.status = 0;
    agentdata__VaultSettings vault;
    const int slot = LoadVaultOfComputerId(vaultComputerId, agent.Info(), vault);
    {
      vorm::VaultConnection connection(&agent.Info());
      connection.m_settings = &vault;
      connection.m_bypassSatellite =
          vorm::getCustomInfoBool(computer.customInfo, "BypassSatellite");
      connection.connect();
      connection.downloadJobForComputer(vaultComputerId, computer, jobId, slot);
    }
    response.result.status = 0;
  });
}

int pelmar_managementService::browseSafesetCatalog(const agentdata__ObjectBrowseInfo& browser,
                                                   const std::string& jobId,
                                                   std::vector<unsigned int> safesetId,
                                                   vorm__browseSafesetCatalogResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("browseSafesetCatalog");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    // Without a filter a browse has no location to start from: -300 too.
    browser.validate();
    const vorm::CatalogueBrowseMode chosen = vorm::catalogueBrowseMode(browser.customInfo);

    auto config = std::make_shared<CfgServiceAgentImpl>();
    config->SetString(vorm::kVSphereRestoreModeKey, vorm::CatalogBrowseView::to_str(chosen.view));

    agentdata__JobConfig job;
    job.soap_default(this);
    job.agentInfo = &agent.Info();
    job.loadByJobId(jobId, true, false);

    vorm::Safeset& safesets = agent.Browsing().Safesets();
    const std::shared_ptr<vorm::Safeset::Catalog> catalogue =
        safesets.getCatalog(browser, jobId, safesetId, job.typeCode,
                            job.processing.nameEncodingCode, chosen.mode, config, false);
    if (!catalogue) {
      vorm::raiseHandlerStatus(vorm::Status::CANNOT_OPEN_CATALOG,
                               "pelmar_managementService::browseSafesetCatalog", __LINE__);
    }
    auto* queries = dynamic_cast<vorm::CatalogueQueries*>(catalogue.get());

    std::string location;
    if (browser.search) {
      if (job.typeCode == vorm::kJobTypeDpm) location = browser.filters.front().startLocation;
    } else {
      location = browser.filters.front().startLocation;
      if (!location.empty()) location = ovccl::joinPath(location, "", "");
    }
    response.position.location = location;

    if (browser.search) {
      if (queries == nullptr) {
        vorm::raiseHandlerStatus(vorm::Status::AGENT_FEATURE_NOT_IMPLEMENTED,
                                 "pelmar_managementService::browseSafesetCatalog", __LINE__);
      }
      response.result.status = queries->search(browser, response);
    } else {
      response.result.status = catalogue->browse(browser, location, response);
    }

    const std::vector<uint32_t> missing =
        queries != nullptr ? queries->missingCatalogues() : std::vector<uint32_t>{};
    if (!missing.empty()) {
      // The browse's own status stays; each missing catalogue is a nested
      // warning beside it.
      vorm::PelmarException warning(response.result.status, response.result.messageParams);
      warning.nested = vorm::catalogueWarnings(jobId, missing, false);
      throw warning;
    }
  });
}

int pelmar_managementService::restoreCatalogFiles(const std::string& jobId,
                                                  const agentdata__RestoreCatalogInfo& info,
                                                  vorm__restoreCatalogFilesResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("restoreCatalogFiles");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    static const char* const kFunction = "pelmar_managementService::restoreCatalogFiles";
    response.soap_default(this);
    response.result.status = 0;
    response.processId = -1;
    if (jobId.empty())
      vorm::raiseHandlerStatus(vorm::Status::JOB_NOT_PROVIDED, kFunction, __LINE__);
    if (info.safesetIds.empty()) {
      vorm::raiseHandlerStatus(vorm::Status::JOB_SAFESET_DOES_NOT_EXIST, kFunction, __LINE__);
    }
    // The engine would refuse the id; the options file is not written for it.
    if (!vorm::process_manager_start::isAcceptableJobId(jobId)) {
      vorm::raiseHandlerStatus(vorm::Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
    }
    // The first of equal maxima; the ids are unsigned.
    const uint32_t highest = *std::max_element(info.safesetIds.begin(), info.safesetIds.end());
    const std::string fileName =
        csl::GenerateRestoreOptionFileName(vorm::jobNameFromPath(jobId), highest);
    const std::string path =
        ovccl::joinPath(agent.Info().getConfigDirectory(), fileName, ovccl::kHostPathSeparator);
    if (!vorm::CreateVPRForCatalogRestore(path, info.password)) {
      vorm::raiseHandlerStatus(vorm::Status::CANNOT_SAVE_RESTORE_OPTIONS, kFunction, __LINE__);
    }
    const std::vector<uint32_t> ids(info.safesetIds.begin(), info.safesetIds.end());
    response.processId =
        static_cast<int>(vorm::startCatalogueSynch(agent, jobId, vorm::safesetListOption(ids)));
    response.result.status = 0;
  });
}

int pelmar_managementService::downloadCatalogs(const std::string& jobId,
                                               std::vector<unsigned int> safesetIds,
                                               vorm__downloadCatalogsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("downloadCatalogs");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.result.status = 0;
    response.processId = -1;
    if (jobId.empty()) {
      vorm::raiseHandlerStatus(vorm::Status::JOB_NOT_PROVIDED,
                               "pelmar_managementService::downloadCatalogs", __LINE__);
    }
    // Unsigned like restoreCatalogFiles: an id above 2^31 must not turn negative.
    const std::vector<uint32_t> ids(safesetIds.begin(), safesetIds.end());
    response.processId =
        static_cast<int>(vorm::startCatalogueSynch(agent, jobId, vorm::safesetListOption(ids)));
    response.result.status = 0;
  });
}
