#pragma once
// The management operations about the protected Hyper-V environments: the
// registered hosts and clusters, their nodes, machines and volumes, the
// registration of a new one and the test of Hyper-V credentials. Free of
// gSOAP: the schema records are declared only.

#include <functional>
#include <memory>
#include <string>

struct soap;
class agentdata__Credentials;
class agentdata__EnvironmentRegistration;
class agentdata__NamedList;
class agentdata__PairList;
class vorm__getEnvironmentListResponse;
class vorm__getEnvironmentResponse;
class vorm__getNodeListResponse;
class vorm__getNodeResponse;
class vorm__getVirtualMachinesListResponse;
class vorm__getVolumeListResponse;
class vorm__RegisterEnvironmentResponse;
class vorm__VerifyDataSourceCredentialsResponse;

namespace hyperv {
class EnvironmentInterface;
}  // namespace hyperv

namespace ZAD {
class VormSoapObjectWrapper;
}  // namespace ZAD

namespace patterns {
class ConfigurationInterface;
class SecureString;
class XLogWriterInterface;
}  // namespace patterns

namespace agent {
class JobStatusProviderInterface;
}  // namespace agent

namespace agent::coordinator {

class BackupPlanInventoryInterface;
class BrokerClientMonitorInterface;

// One object per channel call. Each operation fills the response it is
// given (reset by the caller) and returns 0; failures are either a status
// in the response's result or an exception for the channel's frame.
class SoapEnvironmentRequestsInterface {
 public:
  virtual ~SoapEnvironmentRequestsInterface() = default;
  virtual int getEnvironment(const std::string& environmentId,
                             vorm__getEnvironmentResponse& response) = 0;
  virtual int getEnvironmentList(vorm__getEnvironmentListResponse& response) = 0;
  virtual int getNode(const std::string& environmentId, const std::string& nodeId,
                      vorm__getNodeResponse& response) = 0;
  virtual int getNodeList(const std::string& environmentId,
                          vorm__getNodeListResponse& response) = 0;
  virtual int getVirtualMachinesList(const agentdata__PairList& filterParams,
                                     vorm__getVirtualMachinesListResponse& response) = 0;
  virtual int getVolumeList(const std::string& environmentId,
                            vorm__getVolumeListResponse& response) = 0;
  virtual int registerEnvironment(const agentdata__EnvironmentRegistration& registration,
                                  vorm__RegisterEnvironmentResponse& response) = 0;
  virtual int verifyDataSourceCredentials(const std::string& dataSourceName,
                                          const agentdata__Credentials& credentials,
                                          const agentdata__NamedList& options,
                                          vorm__VerifyDataSourceCredentialsResponse& response) = 0;
};

// What the requests work with. None of the references is owned; all
// outlive the object.
struct EnvironmentRequestsServices {
  using EnvironmentByName =
      std::function<std::shared_ptr<hyperv::EnvironmentInterface>(const std::string& hostName)>;
  using EnvironmentWithCredentials = std::function<std::shared_ptr<hyperv::EnvironmentInterface>(
      const std::string& address, const std::string& userName,
      const patterns::SecureString& password)>;

  BackupPlanInventoryInterface& plans;
  JobStatusProviderInterface& statuses;
  patterns::ConfigurationInterface& configuration;
  patterns::XLogWriterInterface& log;
  BrokerClientMonitorInterface& brokerClients;
  // Sends the coordinator's system information to the console.
  std::function<void()> uploadSystemInfo;
  // The environment of a "ProtectedHosts" entry, by its key.
  EnvironmentByName environmentByName;
  EnvironmentWithCredentials environmentWithCredentials;
};

// The user name a host is logged on with: "domain\\user" when the
// credentials name a domain.
std::string credentialsUserName(const agentdata__Credentials& credentials);

// Reads "ProtectedHosts", "Identity" and "VaultProfiles" afresh at every
// call and keeps nothing. Environment ids the console names are honoured
// only when they equal a "ProtectedHosts" key or its address (case
// ignored): any other id is answered -1000 without a connection, so the
// console cannot make the coordinator log on to an arbitrary host with the
// stored credentials.
class HyperVSoapEnvironmentRequests : public SoapEnvironmentRequestsInterface {
 public:
  // The channel's context initialises the schema records built, and its
  // agent's configuration gives the agent id. The channel outlives the
  // object.
  HyperVSoapEnvironmentRequests(ZAD::VormSoapObjectWrapper& channel,
                                EnvironmentRequestsServices services);

  int getEnvironment(const std::string& environmentId,
                     vorm__getEnvironmentResponse& response) override;
  int getEnvironmentList(vorm__getEnvironmentListResponse& response) override;
  int getNode(const std::string& environmentId, const std::string& nodeId,
              vorm__getNodeResponse& response) override;
  int getNodeList(const std::string& environmentId, vorm__getNodeListResponse& response) override;
  int getVirtualMachinesList(const agentdata__PairList& filterParams,
                             vorm__getVirtualMachinesListResponse& response) override;
  int getVolumeList(const std::string& environmentId,
                    vorm__getVolumeListResponse& response) override;
  int registerEnvironment(const agentdata__EnvironmentRegistration& registration,
                          vorm__RegisterEnvironmentResponse& response) override;
  int verifyDataSourceCredentials(const std::string& dataSourceName,
                                  const agentdata__Credentials& credentials,
                                  const agentdata__NamedList& options,
                                  vorm__VerifyDataSourceCredentialsResponse& response) override;

 private:
  struct soap* context_;
  std::string agentId_;
  EnvironmentRequestsServices services_;
};

}  // namespace agent::coordinator
