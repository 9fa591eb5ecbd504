#include "coordinator/channels/hyperv_soap_environment_requests.h"

#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "agent/config/status.h"
#include "coordinator/channels/hyperv_soap_environment_notification.h"
#include "coordinator/channels/schema_conversions.h"
#include "coordinator/core/agent_identity.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/section_lock.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/vault_profile.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "hyperv/environment_interface.h"
#include "hyperv/wmi/namespace.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/notification_context.h"
#include "ovccl/string_utils.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/secure_string.h"
#include "patterns/xlog_writer_interface.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace agent::coordinator {

namespace {

constexpr const char* kAgentIdentitySection = "Identity";
constexpr const char* kVaultProfilesSectionName = "VaultProfiles";
constexpr const char* kNoFacility = "NONE";
constexpr int kLookupKind = 3;

constexpr unsigned kNodeDetails = hyperv::HOST_NAME | hyperv::HOST_DNS_NAME | hyperv::HOST_STATE |
                                  hyperv::HOST_OPERATING_SYSTEM | hyperv::HOST_IP_ADDRESSES;
constexpr unsigned kMachineDetails = hyperv::VM_ID | hyperv::VM_NAME;
// Asks for the guests' address lists where the environment can read them.
constexpr unsigned kMachineGuestDetails = 0x200;

constexpr std::int32_t kCredentialsRefused[] = {
    static_cast<std::int32_t>(0x80041003u),
    static_cast<std::int32_t>(0x00040009u),
    static_cast<std::int32_t>(0x80070005u),
};
constexpr std::int32_t kHostUnreachable[] = {
    static_cast<std::int32_t>(0x80041015u),
    static_cast<std::int32_t>(0x800706BAu),
};

bool SameId(const std::string& a, const std::string& b) {
  return ovccl::string::icompare(a, b) == 0;
}

[[noreturn]] void ThrowStatus(vorm::Status::Code code) {
  throw VI18NError(facility::kOstv, vorm::statusCodeMessageId(-code), csl::kSeverityError);
}

[[noreturn]] void ThrowStatus(vorm::Status::Code code, const std::string& parameter) {
  throw VI18NError(facility::kOstv, vorm::statusCodeMessageId(-code), csl::kSeverityError,
                   VI18NError::Parameter(parameter));
}

// The key of the entry named by `id`: its key or its address, case ignored.
const std::string* RegisteredKey(const ProtectedHosts& hosts, const std::string& id) {
  auto found = hosts.hosts.find(id);
  if (found != hosts.hosts.end()) return &found->first;
  for (const auto& [key, host] : hosts.hosts)
    if (SameId(host.address, id)) return &key;
  return nullptr;
}

// A machine without a recorded backup answers with the zero date, which the
// schema writes, instead of a job status the writer refuses.
void MarkNeverRun(agentdata__JobStatus& status) { status.setDateTime(VDateTime(isotime{})); }

// The newest of the machine's records under every vault computer id.
VirtualMachineStatus LatestStatus(JobStatusProviderInterface& statuses,
                                  const std::string& machineId) {
  VirtualMachineStatus latest;
  bool found = false;
  auto jobs = statuses.EnumerateJobs();
  while (jobs->MoveNext()) {
    const JobLocator& locator = jobs->Current();
    if (!SameId(locator.virtualMachineKey, machineId)) continue;
    VirtualMachineStatus status = statuses.GetStatus(locator.jobKey, locator.virtualMachineKey);
    if (!found || VDateTime::Compare(&status.lastBackupAttempt, &latest.lastBackupAttempt) < 0) {
      latest = std::move(status);
      found = true;
    }
  }
  return latest;
}

struct Lookup {
  std::string key;
  std::shared_ptr<hyperv::EnvironmentInterface> environment;
};

// The environment of a registered id, or nothing after logging 9735 and
// setting -1000.
bool LookUp(EnvironmentRequestsServices& services, const std::string& id, agentdata__Result& result,
            Lookup& lookup) {
  const ProtectedHosts hosts = readProtectedHostsSection(services.configuration);
  const std::string* key = RegisteredKey(hosts, id);
  if (key == nullptr) {
    services.log.Write(I18NMessage::Message(
        vorm::statusCodeMessageId(vorm::Status::HOST_OR_CLUSTER_DOES_NOT_EXIST), kNoFacility,
        csl::kSeverityError, I18NMessage::Parameter(kLookupKind),
        I18NMessage::Parameter(kLookupKind), I18NMessage::Parameter(id)));
    result.status = -vorm::Status::HOST_OR_CLUSTER_DOES_NOT_EXIST;
    return false;
  }
  lookup.key = *key;
  lookup.environment = services.environmentByName(*key);
  return true;
}

void FillEnvironment(agentdata__Environment& record, struct soap* context,
                     const std::string& agentId, const std::string& id,
                     hyperv::EnvironmentInterface& environment) {
  const hyperv::EnvironmentInformation information = environment.getEnvironmentInformation();
  const std::int32_t type = environment.getEnvironmentType();
  record.soap = context;
  record.id = id;
  record.agentId = agentId;
  record.isCluster = type == hyperv::ENVIRONMENT_CLUSTER;
  record.name = information.hostName;
  std::int16_t major = 0;
  std::int16_t minor = 0;
  std::int32_t osType = 0;
  describeEnvironment(type, information, major, minor, osType, record.osVersion);
  record.osTypeCode = osType;
  record.osType = vorm::OsType::to_str(osType);
  record.osMajorVersion = major;
  record.osMinorVersion = minor;
  record.fqdn = information.fqdn;
}

agentdata__Node MakeNode(struct soap* context, BrokerClientMonitorInterface& clients,
                         const hyperv::HostMachineInformation& host) {
  agentdata__Node node;
  node.soap = context;
  node.nodeId = host.name;
  node.ipV4Addresses = host.ipV4Addresses;
  node.ipV6Addresses = host.ipV6Addresses;
  node.dnsHostName = host.dnsHostName;
  node.osName = host.operatingSystem;
  node.statusCode =
      vorm::NodeStatus::from_str(clients.isClientOnline(host.dnsHostName) ? "ONLINE" : "OFFLINE");
  node.status = vorm::NodeStatus::to_str(node.statusCode);
  return node;
}

}  // namespace

HyperVSoapEnvironmentRequests::HyperVSoapEnvironmentRequests(ZAD::VormSoapObjectWrapper& channel,
                                                             EnvironmentRequestsServices services)
    : context_(channel.getSoap()),
      agentId_(channel.agent()->configuration().agentId),
      services_(std::move(services)) {}

int HyperVSoapEnvironmentRequests::getEnvironment(const std::string& environmentId,
                                                  vorm__getEnvironmentResponse& response) {
  Lookup lookup;
  if (!LookUp(services_, environmentId, response.result, lookup)) return 0;
  FillEnvironment(response.environment, context_, agentId_, lookup.key, *lookup.environment);
  return 0;
}

int HyperVSoapEnvironmentRequests::getEnvironmentList(vorm__getEnvironmentListResponse& response) {
  const ProtectedHosts hosts = readProtectedHostsSection(services_.configuration);
  for (const auto& [key, host] : hosts.hosts) {
    std::shared_ptr<hyperv::EnvironmentInterface> environment = services_.environmentByName(key);
    agentdata__Environment record;
    FillEnvironment(record, context_, agentId_, key, *environment);
    response.environments.push_back(std::move(record));
  }
  return 0;
}

int HyperVSoapEnvironmentRequests::getNode(const std::string& environmentId,
                                           const std::string& nodeId,
                                           vorm__getNodeResponse& response) {
  Lookup lookup;
  if (!LookUp(services_, environmentId, response.result, lookup)) return 0;
  auto hosts = lookup.environment->getHosts(kNodeDetails);
  while (hosts->MoveNext()) {
    if (!SameId(hosts->Current().name, nodeId)) continue;
    response.node = MakeNode(context_, services_.brokerClients, hosts->Current());
    return 0;
  }
  services_.log.Write(I18NMessage::Message(
      vorm::statusCodeMessageId(vorm::Status::HYPERV_NODE_DOES_NOT_EXIST), kNoFacility,
      csl::kSeverityError, I18NMessage::Parameter(kLookupKind), I18NMessage::Parameter(kLookupKind),
      I18NMessage::Parameter(environmentId)));
  response.result.status = -vorm::Status::HYPERV_NODE_DOES_NOT_EXIST;
  return 0;
}

int HyperVSoapEnvironmentRequests::getNodeList(const std::string& environmentId,
                                               vorm__getNodeListResponse& response) {
  Lookup lookup;
  if (!LookUp(services_, environmentId, response.result, lookup)) return 0;
  auto hosts = lookup.environment->getHosts(kNodeDetails);
  while (hosts->MoveNext())
    response.nodes.push_back(MakeNode(context_, services_.brokerClients, hosts->Current()));
  return 0;
}

int HyperVSoapEnvironmentRequests::getVirtualMachinesList(
    const agentdata__PairList& filterParams, vorm__getVirtualMachinesListResponse& response) {
  std::string environmentId;
  std::string planId;
  bool guestInfo = false;
  bool backupStatus = false;
  for (const agentdata__Pair& pair : filterParams.entries) {
    if (SameId(pair.field, "environmentId")) {
      environmentId = pair.value;
    } else if (SameId(pair.field, "jobId")) {
      planId = pair.value;
    } else if (SameId(pair.field, "includeGuestInfo") && SameId(pair.value, "true")) {
      guestInfo = true;
    } else if (SameId(pair.field, "includeBackupStatus") && SameId(pair.value, "true")) {
      backupStatus = true;
    } else if (!SameId(pair.field, "includeVirtualMachineSize")) {
      ThrowStatus(vorm::Status::BAD_PARAMETER_VALUE, pair.field);
    }
  }
  const unsigned flags = guestInfo ? kMachineDetails | kMachineGuestDetails : kMachineDetails;

  // Each chosen machine with its parent environment id; an entry without
  // information carries only its id.
  struct Chosen {
    hyperv::VirtualMachineInformation machine;
    std::string parent;
  };
  std::vector<Chosen> chosen;

  // Every machine once: a second machine of the same id is dropped.
  auto listAll = [&](hyperv::EnvironmentInterface& environment) {
    std::vector<hyperv::VirtualMachineInformation> machines;
    std::set<std::string, hyperv::LessIgnoringCase> seen;
    auto found = environment.getVirtualMachines(flags, {});
    while (found->MoveNext())
      if (seen.insert(found->Current().id).second) machines.push_back(found->Current());
    return machines;
  };

  if (!planId.empty()) {
    patterns::PropertySetPtr plan;
    {
      // Read under the plans' lock: another console's delete of the plan
      // never meets the file open.
      SectionLock lock(kBackupPlansLock);
      plan = services_.plans.get(planId);
    }
    if (!plan) ThrowStatus(vorm::Status::JOB_DOES_NOT_EXIST, planId);
    const std::string address = patterns::ReadString(*plan, task_key::kHostOrClusterAddress);
    Lookup lookup;
    if (!LookUp(services_, address, response.result, lookup)) return 0;
    std::vector<hyperv::VirtualMachineInformation> listed = listAll(*lookup.environment);
    std::vector<bool> taken(listed.size(), false);
    std::stringstream assignments(patterns::ReadString(*plan, task_key::kBackupAssignments));
    std::string id;
    while (std::getline(assignments, id, ',')) {
      Chosen entry{{}, address};
      entry.machine.id = id;
      for (std::size_t i = 0; i < listed.size(); ++i) {
        if (taken[i] || listed[i].id != id) continue;
        entry.machine = listed[i];
        taken[i] = true;
        break;
      }
      chosen.push_back(std::move(entry));
    }
  } else if (!environmentId.empty()) {
    Lookup lookup;
    if (!LookUp(services_, environmentId, response.result, lookup)) return 0;
    for (auto& machine : listAll(*lookup.environment))
      chosen.push_back({std::move(machine), environmentId});
  } else {
    const ProtectedHosts hosts = readProtectedHostsSection(services_.configuration);
    for (const auto& [key, host] : hosts.hosts) {
      std::shared_ptr<hyperv::EnvironmentInterface> environment = services_.environmentByName(key);
      for (auto& machine : listAll(*environment)) chosen.push_back({std::move(machine), key});
    }
  }

  for (const Chosen& entry : chosen) {
    agentdata__VirtualMachine record;
    record.soap = context_;
    record.virtualMachineId = entry.machine.id;
    record.name = entry.machine.name;
    record.parentEnvironmentId = entry.parent;
    const VirtualMachineStatus status = LatestStatus(services_.statuses, entry.machine.id);
    record.size = entry.machine.systemFilesSize != 0
                      ? static_cast<LONG64>(entry.machine.systemFilesSize)
                      : static_cast<LONG64>(status.size);
    if (backupStatus && !status.taskName.empty()) {
      jobStatusFromMachineStatus(status, record.backupStatus);
    } else {
      MarkNeverRun(record.backupStatus);
    }
    if (guestInfo) {
      // Only what was discovered: no guest system is invented.
      record.guestInfo.ipV4Addresses = entry.machine.guestIpV4Addresses;
      record.guestInfo.ipV6Addresses = entry.machine.guestIpV6Addresses;
    }
    response.virtualMachines.push_back(std::move(record));
  }

  std::list<VaultProfile> profiles;
  {
    SectionLock lock(kVaultProfilesSectionName);
    patterns::InMemoryPropertySet section;
    services_.configuration.ReadSection(kVaultProfilesSectionName, section);
    profiles = ReadVaultProfiles(section);
  }
  for (const VaultProfile& profile : profiles) {
    for (agentdata__VirtualMachine& record : response.virtualMachines) {
      const VirtualMachineStatus status =
          services_.statuses.GetStatus(profile.computerId, record.virtualMachineId);
      if (status.taskId.empty()) continue;
      agentdata__VirtualMachinrIvavuTaskInfo info;
      info.soap = context_;
      info.jobName = status.taskName;
      info.jobId = status.taskId;
      info.computerId = profile.computerId;
      record.jobsInfos.push_back(std::move(info));
    }
  }
  return 0;
}

int HyperVSoapEnvironmentRequests::getVolumeList(const std::string& environmentId,
                                                 vorm__getVolumeListResponse& response) {
  Lookup lookup;
  if (!LookUp(services_, environmentId, response.result, lookup)) return 0;
  const bool cluster = lookup.environment->getEnvironmentType() == hyperv::ENVIRONMENT_CLUSTER;
  auto volumes = lookup.environment->getStorageVolumes(cluster ? hyperv::VOLUME_CLUSTER_SHARED
                                                               : hyperv::VOLUME_LOCAL);
  while (volumes->MoveNext()) {
    const hyperv::StorageVolume& volume = volumes->Current();
    if (volume.id.empty()) continue;
    agentdata__Volume record;
    record.soap = context_;
    record.volumeId = volume.name;
    record.ownerId = environmentId;
    if (!volume.label.empty()) record.userFriendlyNames.push_back(volume.label);
    record.userFriendlyNames.push_back(volume.name);
    record.isLocal = !cluster;
    record.capacityInBytes = volume.capacity;
    record.availableSpaceInBytes = volume.freeSpace;
    record.typeCode = vorm::VolumeType::from_str(
        volume.type == static_cast<std::int32_t>(hyperv::VOLUME_CLUSTER_SHARED)
            ? "CLUSTER_SHARED_VOLUME"
            : "LOCAL_VOLUME");
    record.type = vorm::VolumeType::to_str(record.typeCode);
    response.volumes.push_back(std::move(record));
  }
  return 0;
}

int HyperVSoapEnvironmentRequests::registerEnvironment(
    const agentdata__EnvironmentRegistration& registration,
    vorm__RegisterEnvironmentResponse& response) {
  if (!isHostId(registration.id)) ThrowStatus(vorm::Status::BAD_PARAMETER_VALUE, "id");
  const std::string userName = credentialsUserName(registration.credentials);

  patterns::SecureString password;
  if (registration.credentials.passwordChanged) {
    password = patterns::SecureString(registration.credentials.password);
  } else {
    // The stored password goes only to the host and user it was stored for.
    const ProtectedHosts hosts = readProtectedHostsSection(services_.configuration);
    auto stored = hosts.hosts.find(registration.id);
    if (stored == hosts.hosts.end() || !SameId(stored->second.address, registration.name) ||
        !SameId(stored->second.userName, userName))
      ThrowStatus(vorm::Status::INVALID_CREDENTIALS);
    password = stored->second.usablePassword(registration.id);
  }

  std::shared_ptr<hyperv::EnvironmentInterface> environment =
      services_.environmentWithCredentials(registration.name, userName, password);
  const hyperv::EnvironmentInformation information = environment->getEnvironmentInformation();

  {
    // Agent id, domain and address stay: the vault registration reads them.
    SectionLock lock(kAgentIdentitySection);
    patterns::InMemoryPropertySet section;
    services_.configuration.ReadSection(kAgentIdentitySection, section);
    AgentIdentity identity = readAgentIdentity(section);
    identity.agentName = information.hostName;
    identity.agentOsType = information.platform;
    identity.agentOsVersion = information.osVersion;
    writeAgentIdentity(identity, section);
    services_.configuration.WriteSection(kAgentIdentitySection, section);
  }
  // Read again under the lock: another registration may have changed the
  // section while the host was asked.
  updateProtectedHostsSection(services_.configuration, [&](ProtectedHosts& hosts) {
    ProtectedHost& entry = hosts.host(registration.id);
    entry.address = registration.name;
    entry.userName = userName;
    entry.setPassword(password);
  });

  FillEnvironment(response.environment, context_, agentId_, registration.id, *environment);
  services_.uploadSystemInfo();
  return 0;
}

int HyperVSoapEnvironmentRequests::verifyDataSourceCredentials(
    const std::string& dataSourceName, const agentdata__Credentials& credentials,
    const agentdata__NamedList&, vorm__VerifyDataSourceCredentialsResponse& response) {
  if (vorm::DataSourceType::from_str(dataSourceName) != vorm::DataSourceType::from_str("HYPERV")) {
    response.result.status = -vorm::Status::UNKNOWN_PLUGIN;
    response.result.messageParams.push_back(dataSourceName);
    return 0;
  }
  if (credentials.customInfo.size() != 1 ||
      vorm::CustomObjectId::from_str(credentials.customInfo.front().objectId) !=
          vorm::CustomObjectId::from_str("PairList"))
    ThrowStatus(vorm::Status::BAD_PARAMETER_VALUE, "customInfo");

  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__PairList pairs;
  pairs.soap_default(&proxy);
  std::istringstream xml(credentials.customInfo.front().xmlObject);
  agentdata__PairList::readXml(xml, pairs);
  std::string address;
  for (const agentdata__Pair& pair : pairs.entries)
    if (vorm::JobParameterName::from_str(pair.field) ==
        vorm::JobParameterName::from_str("Address")) {
      address = pair.value;
      break;
    }
  if (address.empty()) ThrowStatus(vorm::Status::BAD_PARAMETER_VALUE, "Address");

  const std::string userName = credentialsUserName(credentials);
  std::string password;
  if (credentials.passwordChanged) {
    password = credentials.password;
  } else {
    // The stored password goes only to the host and user it was stored for.
    const ProtectedHosts hosts = readProtectedHostsSection(services_.configuration);
    for (const auto& [key, host] : hosts.hosts)
      if (SameId(host.address, address) && SameId(host.userName, userName)) {
        password = std::string(host.usablePassword(key).view());
        break;
      }
  }

  try {
    bool installed =
        ::wmi::Namespace::Connect("root\\MSCluster", address, userName, password).instance() !=
        nullptr;
    if (!installed)
      installed = ::wmi::Namespace::Connect("root\\Virtualization\\v2", address, userName, password)
                      .instance() != nullptr;
    if (!installed) ThrowStatus(vorm::Status::DATA_SOURCE_NOT_INSTALLED, dataSourceName);
  } catch (const agent::win::WindowsApiException& error) {
    if (error.GetMessage() != nullptr) services_.log.Write(*error.GetMessage());
    const std::int32_t code = error.GetHResult();
    std::int32_t status = -vorm::Status::CREDENTIAL_GENERAL_FAILURE;
    for (std::int32_t refused : kCredentialsRefused)
      if (code == refused) status = -vorm::Status::INVALID_CREDENTIALS;
    for (std::int32_t unreachable : kHostUnreachable)
      if (code == unreachable) status = -vorm::Status::CREDENTIAL_CONNECTION_ERROR;
    response.result.status = status;
  }
  return 0;
}

std::string credentialsUserName(const agentdata__Credentials& credentials) {
  if (credentials.domain.empty()) return credentials.username;
  return credentials.domain + "\\" + credentials.username;
}

}  // namespace agent::coordinator
