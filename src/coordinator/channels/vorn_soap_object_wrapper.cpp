#include "coordinator/channels/vorn_soap_object_wrapper.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "agent/config/agent_info.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "formats/task_data.h"
#include "legacy/agent.h"
#include "management/schema/notification_context.h"
#include "ovccl/path_utils.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kRedirectionEnabledKey = 9851;
constexpr int kRedirectionFolderKey = 9852;
constexpr const char* kRequestPrefix = "vorn__";
constexpr const char* kResponseSuffix = "Response";
constexpr const char* kFileSuffix = ".xml";
constexpr const char* kRedactedPayload = "<!-- redacted -->";

// Requests whose payload carries secrets (private data, passwords, keys):
// their captured file keeps only the envelope around the operation.
bool CarriesSecrets(const std::string& requestName) {
  static const char* const kSecret[] = {"vorn__UploadPrivateAgentData", "vorn__RegisterByUser",
                                        "vorn__UpdateAgentCertificate",
                                        "vorn__DeleteAgentRegistration"};
  for (const char* name : kSecret)
    if (requestName == name) return true;
  return false;
}

// The envelope with the content of the request element replaced.
std::string Redacted(const std::string& envelope, const std::string& requestName) {
  const std::string local = requestName.substr(std::string(kRequestPrefix).size());
  const std::size_t open = envelope.find(":" + local);
  const std::size_t openEnd = open == std::string::npos ? open : envelope.find('>', open);
  const std::size_t close = envelope.rfind("</");
  const std::size_t bodyClose = envelope.rfind(":" + local + ">");
  if (openEnd == std::string::npos || bodyClose == std::string::npos || close == std::string::npos)
    return kRedactedPayload;
  if (envelope[openEnd - 1] == '/') return envelope;
  const std::size_t closeStart = envelope.rfind("</", bodyClose);
  if (closeStart == std::string::npos || closeStart <= openEnd) return kRedactedPayload;
  return envelope.substr(0, openEnd + 1) + kRedactedPayload + envelope.substr(closeStart);
}

}  // namespace

void VornRedirectionConfiguration::load() {
  std::unique_ptr<VTaskData> global = info_.loadGlobalConfiguration();
  bool on = false;
  global->GetBool(kRedirectionEnabledKey, on, false);
  std::string folder;
  if (global->GetValue(kRedirectionFolderKey, folder) == 0 || folder.empty())
    folder = info_.getConfigDirectory();
  // Paths are plain concatenations: the folder must end in a separator,
  // the default one too.
  outputDirectory = ovccl::addTrailingSeparator(folder, ovccl::kHostPathSeparator);
  enabled = on;
  if (enabled)
    I18NMessage::LogMessage(msg::kVornCallsRedirected, "VADI", csl::kSeverityInformation,
                            I18NMessage::Parameter("VORN calls are redirected to"),
                            I18NMessage::Parameter(outputDirectory));
}

VornRedirectionHandler::VornRedirectionHandler(
    struct soap* soap, std::shared_ptr<VornRedirectionConfiguration> configuration)
    : outputDirectory_(configuration->outputDirectory),
      enabled_(configuration->enabled),
      soap_(soap) {}

VornRedirectionHandler::~VornRedirectionHandler() { flush(); }

void VornRedirectionHandler::redirect(const std::string& requestName,
                                      const std::string& responseName) {
  const std::string replayPath = outputDirectory_ + responseName + kFileSuffix;
  // Captures killed before their rename leave temporaries in this folder.
  platform::SweepFolderOnceOf(replayPath);
  if (!ovccl::fileExists(replayPath)) {
    enabled_ = false;
    return;
  }
  requestName_ = requestName;
  responseName_ = responseName;
  savedOutput_ = soap_->os;
  savedInput_ = soap_->is;
  soap_->os = &capture_;
  soap_->is = &replay_;
  std::ifstream file(replayPath, std::ios::binary);
  replay_.str(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

void VornRedirectionHandler::flush() {
  if (!enabled_) return;
  if (!requestName_.empty()) {
    std::string text = capture_.str();
    if (CarriesSecrets(requestName_)) text = Redacted(text, requestName_);
    // Owner-only: a captured request may still name the agent and its
    // console.
    // A capture that cannot be written is not reported: the call's result
    // is what counts.
    platform::WriteFileAtomically(outputDirectory_ + requestName_ + kFileSuffix, text);
  }
  soap_->os = savedOutput_;
  soap_->is = savedInput_;
}

namespace ZAD {

VornSoapObjectWrapper::VornSoapObjectWrapper(Agent* agent)
    : agent_(agent),
      redirection_(std::make_shared<VornRedirectionConfiguration>(agent->agentInfo())) {
  vorn::SetupNotificationContext(this);
  // No endpoint: the calls travel through the tunnel.
  soap_endpoint = "";
}

VornSoapObjectWrapper::~VornSoapObjectWrapper() { redirection_.reset(); }

void VornSoapObjectWrapper::reloadRedirectionConfiguration() { redirection_->load(); }

int VornSoapObjectWrapper::redirected(const char* operation, const std::function<int()>& call) {
  VornRedirectionHandler handler(this, redirection_);
  if (handler.enabled()) {
    const std::string request = std::string(kRequestPrefix) + operation;
    handler.redirect(request, request + kResponseSuffix);
  }
  return call();
}

int VornSoapObjectWrapper::WhoAmI(void* unused, vorn__WhoAmIResponse& response) {
  return redirected("WhoAmI", [&] { return pelmar_notificationProxy::WhoAmI(unused, response); });
}

int VornSoapObjectWrapper::StartRegistration(void* unused,
                                             vorn__StartRegistrationResponse& response) {
  return redirected("StartRegistration",
                    [&] { return pelmar_notificationProxy::StartRegistration(unused, response); });
}

int VornSoapObjectWrapper::UploadSystemInfo(const agentdata__SystemInfo& info,
                                            vorn__UploadSystemInfoResponse& response) {
  return redirected("UploadSystemInfo",
                    [&] { return pelmar_notificationProxy::UploadSystemInfo(info, response); });
}

int VornSoapObjectWrapper::UpdateJobStatusXml(const std::string& jobId,
                                              const std::string& statusType,
                                              const std::string& xmlJobStatus,
                                              vorn__UpdateJobStatusXmlResponse& response) {
  return redirected("UpdateJobStatusXml", [&] {
    return pelmar_notificationProxy::UpdateJobStatusXml(jobId, statusType, xmlJobStatus, response);
  });
}

int VornSoapObjectWrapper::UpdateJobStatus(const std::string& jobId, const std::string& statusType,
                                           const agentdata__JobStatus& jobStatus,
                                           vorn__UpdateJobStatusResponse& response) {
  return redirected("UpdateJobStatus", [&] {
    return pelmar_notificationProxy::UpdateJobStatus(jobId, statusType, jobStatus, response);
  });
}

int VornSoapObjectWrapper::UploadJobEvent(const agentdata__JobEvent& jobEvent,
                                          vorn__UploadJobEventResponse& response) {
  return redirected("UploadJobEvent",
                    [&] { return pelmar_notificationProxy::UploadJobEvent(jobEvent, response); });
}

int VornSoapObjectWrapper::UploadAutoUpgradeEvent(
    const agentdata__AutoUpgradeEvent& autoUpgradeEvent,
    vorn__UploadAutoUpgradeEventResponse& response) {
  return redirected("UploadAutoUpgradeEvent", [&] {
    return pelmar_notificationProxy::UploadAutoUpgradeEvent(autoUpgradeEvent, response);
  });
}

int VornSoapObjectWrapper::UploadJobList(const agentdata__JobInfoList& jobs,
                                         vorn__UploadJobListResponse& response) {
  return redirected("UploadJobList",
                    [&] { return pelmar_notificationProxy::UploadJobList(jobs, response); });
}

int VornSoapObjectWrapper::UploadFeatureOptions(const agentdata__NamedListArray& features,
                                                vorn__UploadFeatureOptionsResponse& response) {
  return redirected("UploadFeatureOptions", [&] {
    return pelmar_notificationProxy::UploadFeatureOptions(features, response);
  });
}

int VornSoapObjectWrapper::UploadJobTypes(const agentdata__JobTypeList& jobTypes,
                                          vorn__UploadJobTypesResponse& response) {
  return redirected("UploadJobTypes",
                    [&] { return pelmar_notificationProxy::UploadJobTypes(jobTypes, response); });
}

int VornSoapObjectWrapper::GetZADServers(void* unused, vorn__GetZADServersResponse& response) {
  return redirected("GetZADServers",
                    [&] { return pelmar_notificationProxy::GetZADServers(unused, response); });
}

int VornSoapObjectWrapper::RegisterByUser(const vorn__UserAgentRegistration& registration,
                                          vorn__RegisterByUserResponse& response) {
  return redirected("RegisterByUser", [&] {
    return pelmar_notificationProxy::RegisterByUser(registration, response);
  });
}

int VornSoapObjectWrapper::DeleteAgentRegistration(
    const std::string& agentId, const xsd__base64Binary& challenge,
    const xsd__base64Binary& authorization, vorn__DeleteAgentRegistrationResponse& response) {
  return redirected("DeleteAgentRegistration", [&] {
    return pelmar_notificationProxy::DeleteAgentRegistration(agentId, challenge, authorization,
                                                             response);
  });
}

int VornSoapObjectWrapper::GetChallenge(void* unused, vorn__GetChallengeResponse& response) {
  return redirected("GetChallenge",
                    [&] { return pelmar_notificationProxy::GetChallenge(unused, response); });
}

int VornSoapObjectWrapper::setAPIVersions(std::vector<agentdata__Pair> versions,
                                          vorn__setAPIVersionsResponse& response) {
  return redirected("setAPIVersions",
                    [&] { return pelmar_notificationProxy::setAPIVersions(versions, response); });
}

int VornSoapObjectWrapper::APIVersion(const std::string& api, unsigned int requested,
                                      vorn__APIVersionResponse& response) {
  return redirected("APIVersion",
                    [&] { return pelmar_notificationProxy::APIVersion(api, requested, response); });
}

int VornSoapObjectWrapper::ResolveAPIVersion(const std::string& api, unsigned int requested,
                                             vorn__ResolveAPIVersionResponse& response) {
  return redirected("ResolveAPIVersion", [&] {
    return pelmar_notificationProxy::ResolveAPIVersion(api, requested, response);
  });
}

int VornSoapObjectWrapper::UploadDatasetSummary(const agentdata__DatasetSummaryList& datasets,
                                                vorn__UploadDatasetSummaryResponse& response) {
  return redirected("UploadDatasetSummary", [&] {
    return pelmar_notificationProxy::UploadDatasetSummary(datasets, response);
  });
}

int VornSoapObjectWrapper::UploadDatasetFolders(
    const agentdata__DatasetSummaryFoldersList& dataset_folders,
    vorn__UploadDatasetFoldersResponse& response) {
  return redirected("UploadDatasetFolders", [&] {
    return pelmar_notificationProxy::UploadDatasetFolders(dataset_folders, response);
  });
}

int VornSoapObjectWrapper::SetOnlineStatus(const agentdata__AgentOnlineStatus& status,
                                           vorn__SetOnlineStatusResponse& response) {
  return redirected("SetOnlineStatus",
                    [&] { return pelmar_notificationProxy::SetOnlineStatus(status, response); });
}

int VornSoapObjectWrapper::CheckForUpdate(agentdata__SystemInfo* system,
                                          vorn__CheckForUpdateResponse& response) {
  return redirected("CheckForUpdate",
                    [&] { return pelmar_notificationProxy::CheckForUpdate(system, response); });
}

int VornSoapObjectWrapper::UploadPrivateAgentData(const agentdata__CustomObject& data,
                                                  vorn__UploadPrivateAgentDataResponse& response) {
  return redirected("UploadPrivateAgentData", [&] {
    return pelmar_notificationProxy::UploadPrivateAgentData(data, response);
  });
}

int VornSoapObjectWrapper::UploadvCenterInventory(const agentdata__VCenterObjectList& inventory,
                                                  vorn__UploadvCenterInventoryResponse& response) {
  return redirected("UploadvCenterInventory", [&] {
    return pelmar_notificationProxy::UploadvCenterInventory(inventory, response);
  });
}

int VornSoapObjectWrapper::UploadSafesetInfoForVMs(
    std::vector<agentdata__VornVirtualMachineSafesetInfo> safesetInfosForVM,
    vorn__UploadSafesetInfoForVMsResponse& response) {
  return redirected("UploadSafesetInfoForVMs", [&] {
    return pelmar_notificationProxy::UploadSafesetInfoForVMs(safesetInfosForVM, response);
  });
}

int VornSoapObjectWrapper::CheckForAutoUpgrade(
    const agentdata__CheckForAutoUpgradeRequest& autoUpgradeRequest,
    vorn__CheckForAutoUpgradeResponse& response) {
  return redirected("CheckForAutoUpgrade", [&] {
    return pelmar_notificationProxy::CheckForAutoUpgrade(autoUpgradeRequest, response);
  });
}

int VornSoapObjectWrapper::GetUpdatedVaultSettings(
    void* unused, vorn__GetUpdatedVaultSettingsResponse& response) {
  return redirected("GetUpdatedVaultSettings", [&] {
    return pelmar_notificationProxy::GetUpdatedVaultSettings(unused, response);
  });
}

int VornSoapObjectWrapper::UpdateAgentCertificate(
    const agentdata__UpdateAgentCertificateRequest& agentCertificate,
    vorn__UpdateAgentCertificateResponse& response) {
  return redirected("UpdateAgentCertificate", [&] {
    return pelmar_notificationProxy::UpdateAgentCertificate(agentCertificate, response);
  });
}

int VornSoapObjectWrapper::Junk(const agentdata__Junk& junk, vorn__JunkResponse& response) {
  return redirected("Junk", [&] { return pelmar_notificationProxy::Junk(junk, response); });
}
}  // namespace ZAD
