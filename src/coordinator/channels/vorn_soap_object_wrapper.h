#pragma once
// The coordinator's notification client: the notification proxy with the
// tunnel's call state. Every short-form call runs inside a redirection
// guard, which is off unless reloadRedirectionConfiguration turned it on
// (the coordinator never does). Includes the generated proxy header: for
// the .cpp files of this folder and the senders above it.

#include <functional>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>

#include "console/zad_soap_transport.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

class Agent;
namespace vorm {
class AgentInfo;
}  // namespace vorm

// Where replayed responses are read and captured requests written, from
// the older agent's global task-data file.
class VornRedirectionConfiguration {
 public:
  explicit VornRedirectionConfiguration(const vorm::AgentInfo& info) : info_(info) {}

  // Reads "VornIORedirection.Enabled" and "VornIORedirection.OutputDirectory"
  // (the configuration folder when absent); both folders end in a separator.
  void load();

  std::string outputDirectory;
  bool enabled = false;

 private:
  const vorm::AgentInfo& info_;
};

// One call's redirection: when a response file exists for the operation,
// the request is captured into a file instead of being sent and the file's
// envelope is read as the answer.
class VornRedirectionHandler {
 public:
  VornRedirectionHandler(struct soap* soap,
                         std::shared_ptr<VornRedirectionConfiguration> configuration);
  virtual ~VornRedirectionHandler();
  VornRedirectionHandler(const VornRedirectionHandler&) = delete;
  VornRedirectionHandler& operator=(const VornRedirectionHandler&) = delete;

  bool enabled() const { return enabled_; }
  void redirect(const std::string& requestName, const std::string& responseName);

 private:
  void flush();

  std::ostringstream capture_;
  std::istringstream replay_;
  std::ostream* savedOutput_ = nullptr;
  std::istream* savedInput_ = nullptr;
  std::string requestName_;
  std::string responseName_;
  std::string outputDirectory_;
  bool enabled_ = false;
  struct soap* soap_;
};

namespace ZAD {

class VornSoapObjectWrapper : public SoapObjectWrapper, public pelmar_notificationProxy {
 public:
  // The notification context (its namespace table, no endpoint of its own)
  // for `agent`, which outlives the wrapper; redirection off.
  explicit VornSoapObjectWrapper(Agent* agent);
  ~VornSoapObjectWrapper() override;

  struct soap* getSoap() override {
    return this;
  }
  void reloadRedirectionConfiguration();
  const VornRedirectionConfiguration& redirectionConfiguration() const { return *redirection_; }

  int WhoAmI(void* unused, vorn__WhoAmIResponse& response) override;
  int StartRegistration(void* unused, vorn__StartRegistrationResponse& response) override;
  int UploadSystemInfo(const agentdata__SystemInfo& info,
                       vorn__UploadSystemInfoResponse& response) override;
  int UpdateJobStatusXml(const std::string& jobId, const std::string& statusType,
                         const std::string& xmlJobStatus,
                         vorn__UpdateJobStatusXmlResponse& response) override;
  int UpdateJobStatus(const std::string& jobId, const std::string& statusType,
                      const agentdata__JobStatus& jobStatus,
                      vorn__UpdateJobStatusResponse& response) override;
  int UploadJobEvent(const agentdata__JobEvent& jobEvent,
                     vorn__UploadJobEventResponse& response) override;
  int UploadAutoUpgradeEvent(const agentdata__AutoUpgradeEvent& autoUpgradeEvent,
                             vorn__UploadAutoUpgradeEventResponse& response) override;
  int UploadJobList(const agentdata__JobInfoList& jobs,
                    vorn__UploadJobListResponse& response) override;
  int UploadFeatureOptions(const agentdata__NamedListArray& features,
                           vorn__UploadFeatureOptionsResponse& response) override;
  int UploadJobTypes(const agentdata__JobTypeList& jobTypes,
                     vorn__UploadJobTypesResponse& response) override;
  int GetZADServers(void* unused, vorn__GetZADServersResponse& response) override;
  int RegisterByUser(const vorn__UserAgentRegistration& registration,
                     vorn__RegisterByUserResponse& response) override;
  int DeleteAgentRegistration(const std::string& agentId, const xsd__base64Binary& challenge,
                              const xsd__base64Binary& authorization,
                              vorn__DeleteAgentRegistrationResponse& response) override;
  int GetChallenge(void* unused, vorn__GetChallengeResponse& response) override;
  int setAPIVersions(std::vector<agentdata__Pair> versions,
                     vorn__setAPIVersionsResponse& response) override;
  int APIVersion(const std::string& api, unsigned int requested,
                 vorn__APIVersionResponse& response) override;
  int ResolveAPIVersion(const std::string& api, unsigned int requested,
                        vorn__ResolveAPIVersionResponse& response) override;
  int UploadDatasetSummary(const agentdata__DatasetSummaryList& datasets,
                           vorn__UploadDatasetSummaryResponse& response) override;
  int UploadDatasetFolders(const agentdata__DatasetSummaryFoldersList& dataset_folders,
                           vorn__UploadDatasetFoldersResponse& response) override;
  int SetOnlineStatus(const agentdata__AgentOnlineStatus& status,
                      vorn__SetOnlineStatusResponse& response) override;
  int CheckForUpdate(agentdata__SystemInfo* system,
                     vorn__CheckForUpdateResponse& response) override;
  int UploadPrivateAgentData(const agentdata__CustomObject& data,
                             vorn__UploadPrivateAgentDataResponse& response) override;
  int UploadvCenterInventory(const agentdata__VCenterObjectList& inventory,
                             vorn__UploadvCenterInventoryResponse& response) override;
  int UploadSafesetInfoForVMs(
      std::vector<agentdata__VornVirtualMachineSafesetInfo> safesetInfosForVM,
      vorn__UploadSafesetInfoForVMsResponse& response) override;
  int CheckForAutoUpgrade(const agentdata__CheckForAutoUpgradeRequest& autoUpgradeRequest,
                          vorn__CheckForAutoUpgradeResponse& response) override;
  int GetUpdatedVaultSettings(void* unused,
                              vorn__GetUpdatedVaultSettingsResponse& response) override;
  int UpdateAgentCertificate(const agentdata__UpdateAgentCertificateRequest& agentCertificate,
                             vorn__UpdateAgentCertificateResponse& response) override;
  int Junk(const agentdata__Junk& junk, vorn__JunkResponse& response) override;

 private:
  int redirected(const char* operation, const std::function<int()>& call);

  Agent* agent_;
  std::shared_ptr<VornRedirectionConfiguration> redirection_;
};

}  // namespace ZAD
