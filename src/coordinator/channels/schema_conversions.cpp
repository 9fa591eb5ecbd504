#include "coordinator/channels/schema_conversions.h"

#include <cstdint>
#include <cstring>

#include "coordinator/channels/map_operation_state.h"
#include "coordinator/core/vault_name.h"
#include "management/enumerations/job_enumerations.h"
#include "ovccl/escaping.h"
#include "ovccl/signature.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"
#include "soapH.h"

namespace agent::coordinator {

namespace schema_conversions {

constexpr std::int32_t kJobResultNeverRun = 6;
constexpr std::int32_t kJobOperationBackup = 0;

std::int32_t jobResultOfMachineState(std::int32_t state) {
  switch (state) {
    case NotRun:
      return kJobResultNeverRun;
    case InProgress:
      return kJobResultInProgress;
    case Completed:
      return kJobResultCompleted;
    case Failed:
      return kJobResultFailed;
    case Cancelled:
      return kJobResultCancelled;
    case Deferred:
      return kJobResultDeferred;
    default:
      return kJobResultUnknown;
  }
}

}  // namespace schema_conversions

void vaultSettingsFromProfile(const VaultProfile& profile, agentdata__VaultSettings& settings) {
  settings.vaultComputerId = profile.computerId;
  settings.serverName = profile.name;
  settings.networkAddresses.assign(profile.networkAddresses.begin(),
                                   profile.networkAddresses.end());
  settings.ports.assign(profile.serviceNumbers.begin(), profile.serviceNumbers.end());
  settings.account = profile.account;
  settings.username = profile.userName;
  settings.password.clear();
  settings.passwordChanged = false;
  settings.tcpBufferSize = profile.bufferSize;
  settings.computerName = profile.computerName;
  settings.retryDelay = profile.retryDelay;
  settings.retryPeriod = profile.retryPeriod;
  settings.encryptionEnabled = profile.encrypted;
  settings.vaultGuid = profile.vaultId;
}

VaultProfile profileFromVaultSettings(const agentdata__VaultSettings& settings) {
  VaultProfile profile;
  profile.computerId = settings.vaultComputerId;
  profile.name = settings.serverName;
  profile.networkAddresses.assign(settings.networkAddresses.begin(),
                                  settings.networkAddresses.end());
  profile.serviceNumbers.assign(settings.ports.begin(), settings.ports.end());
  profile.account = settings.account;
  profile.userName = settings.username;
  profile.password = patterns::SecureString(settings.password);
  profile.bufferSize = settings.tcpBufferSize;
  profile.computerName = CleanVaultName(settings.computerName);
  profile.retryDelay = settings.retryDelay;
  profile.retryPeriod = settings.retryPeriod;
  profile.encrypted = settings.encryptionEnabled;
  profile.vaultId = settings.vaultGuid;
  return profile;
}

std::string vaultProfileSignature(const VaultProfile& profile) {
  // The password is left out of the signed text: the signature goes to the
  // console, and a digest over otherwise known fields would let anyone who
  // sees it test guesses of the password.
  VaultProfile signed_ = profile;
  signed_.setPassword(patterns::SecureString());
  patterns::InMemoryPropertySet set;
  WriteVaultProfile(signed_, set);
  return propertySetSignature(set);
}

std::string propertySetSignature(const patterns::PropertyReaderInterface& set) {
  patterns::NullPropertySetSerializationStrategy keepValues;
  patterns::JSONPropertySetSerializer serializer(keepValues,
                                                 patterns::JSONPropertySetSerializer::kCompact);
  patterns::MemoryStream out;
  serializer.Serialize(set, out);
  const auto& bytes = out.GetBuffer();
  return ovccl::Signature::hexDigest(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
}

void jobStatusFromMachineStatus(const VirtualMachineStatus& status, agentdata__JobStatus& job) {
  job.jobId = status.taskId;
  job.typeCode = schema_conversions::kJobOperationBackup;
  job.type = vorm::JobOperationType::to_str(job.typeCode);
  job.resultCode = schema_conversions::jobResultOfMachineState(status.state);
  job.result = vorm::JobResult::to_str(job.resultCode);
  // A status never recorded carries the record's default date (1 January
  // of year 1); the console is told the zero date instead.
  const isotime never = VirtualMachineStatus().lastBackupAttempt;
  const isotime attempt = std::memcmp(&status.lastBackupAttempt, &never, sizeof never) == 0
                              ? isotime{}
                              : status.lastBackupAttempt;
  job.dateTimeValue = VDateTime(attempt);
  job.dateTime = ovccl::dateTimeToString(attempt);
  job.originalSize = static_cast<LONG64>(status.size);
  job.errors = status.state == Failed ? 1 : 0;
  job.warnings = 0;
}

}  // namespace agent::coordinator
