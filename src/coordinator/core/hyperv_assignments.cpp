#include "coordinator/core/hyperv_assignments.h"

#include "coordinator/core/record_fields.h"

namespace agent::coordinator {

namespace {

BackupAssignment readBackupAssignment(const patterns::PropertyReaderInterface& r) {
  BackupAssignment a;
  readString(r, "VirtualMachineId", a.virtualMachineId);
  readString(r, "TaskId", a.taskId);
  readString(r, "TaskName", a.taskName);
  if (r.Find("VirtualMachineSettings") != nullptr)
    patterns::CopyProperties(patterns::ReadPropertySet(r, "VirtualMachineSettings"),
                             *a.virtualMachineSettings);
  return a;
}

void writeIfNotEmpty(patterns::PropertySetInterface& t, const std::string& key,
                     const std::string& value) {
  if (!value.empty()) patterns::WriteString(t, key, value);
}

}  // namespace

std::vector<BackupAssignment> readBackupAssignments(
    const patterns::PropertyReaderInterface& reader) {
  std::vector<BackupAssignment> list;
  auto elements = patterns::ReadPropertySetList(reader, "HypervBackupAssignments");
  while (elements->MoveNext()) list.push_back(readBackupAssignment(elements->Current()));
  return list;
}

std::map<std::string, BackupAssignment> readBackupAssignmentMap(
    const patterns::PropertyReaderInterface& reader) {
  std::map<std::string, BackupAssignment> map;
  for (BackupAssignment& a : readBackupAssignments(reader)) map[a.virtualMachineId] = std::move(a);
  return map;
}

void writeBackupAssignments(const std::vector<BackupAssignment>& list,
                            patterns::PropertySetInterface& target) {
  std::vector<patterns::PropertySetPtr> sets;
  for (const BackupAssignment& a : list) {
    auto set = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*set, "VirtualMachineId", a.virtualMachineId);
    patterns::WriteString(*set, "TaskId", a.taskId);
    patterns::WriteString(*set, "TaskName", a.taskName);
    patterns::WritePropertySet(
        *set, "VirtualMachineSettings",
        std::make_shared<patterns::InMemoryPropertySet>(*a.virtualMachineSettings));
    sets.push_back(std::move(set));
  }
  patterns::WritePropertySetList(target, "HypervBackupAssignments", sets.data(), sets.size());
}

RestoreAssignment readRestoreAssignment(const patterns::PropertyReaderInterface& r) {
  using patterns::ReadString;
  RestoreAssignment a;
  a.virtualMachineId = ReadString(r, "VirtualMachineId");
  a.volumeForConfig = ReadString(r, "VolumeForConfig");
  a.volumeForSnapshots = ReadString(r, "VolumeForSnapshots");
  a.volumeForPaging = ReadString(r, "VolumeForPaging");
  a.volumeForDisks = ReadString(r, "VolumeForDisks");
  a.computerId = ReadString(r, "ComputerId");
  a.safesetNumber = patterns::ReadInteger(r, "SafesetNumber");
  readString(r, "HostName", a.hostName);
  readString(r, "JobName", a.jobName);
  readString(r, "JobId", a.jobId);
  readString(r, "FolderForConfig", a.folderForConfig);
  readString(r, "FolderForSnapshots", a.folderForSnapshots);
  readString(r, "FolderForPaging", a.folderForPaging);
  readString(r, "FolderForDisks", a.folderForDisks);
  readBool(r, "StartVM", a.startVM);
  readString(r, "VirtualMachineName", a.virtualMachineName);
  readBool(r, "ConnectVirtualNIC", a.connectVirtualNIC);
  readSecretOrKept(r, "Enc_Password", a.encPassword, a.keptEncPassword);
  bool createNewId = false;
  if (readBool(r, "CreateNewId", createNewId)) a.createNewId = createNewId ? 1 : 0;
  return a;
}

void writeRestoreAssignment(const RestoreAssignment& a, patterns::PropertySetInterface& t) {
  using patterns::WriteString;
  WriteString(t, "VirtualMachineId", a.virtualMachineId);
  WriteString(t, "HostName", a.hostName);
  WriteString(t, "JobName", a.jobName);
  WriteString(t, "JobId", a.jobId);
  WriteString(t, "ComputerId", a.computerId);
  patterns::WriteInteger(t, "SafesetNumber", a.safesetNumber);
  WriteString(t, "VolumeForConfig", a.volumeForConfig);
  WriteString(t, "VolumeForSnapshots", a.volumeForSnapshots);
  WriteString(t, "VolumeForPaging", a.volumeForPaging);
  WriteString(t, "VolumeForDisks", a.volumeForDisks);
  writeIfNotEmpty(t, "FolderForConfig", a.folderForConfig);
  writeIfNotEmpty(t, "FolderForSnapshots", a.folderForSnapshots);
  writeIfNotEmpty(t, "FolderForPaging", a.folderForPaging);
  writeIfNotEmpty(t, "FolderForDisks", a.folderForDisks);
  if (a.createNewId != RestoreAssignment::kNotGiven)
    patterns::WriteBool(t, "CreateNewId", a.createNewId == 1);
  if (a.startVM) patterns::WriteBool(t, "StartVM", true);
  writeIfNotEmpty(t, "VirtualMachineName", a.virtualMachineName);
  if (!a.connectVirtualNIC) patterns::WriteBool(t, "ConnectVirtualNIC", false);
  if (!a.encPassword.empty() || a.keptEncPassword)
    t.Set("Enc_Password", secretValue(a.encPassword, a.keptEncPassword));
}

VI18NError keptEncPasswordError(const RestoreAssignment& assignment) {
  return keptPasswordError(
      "the restore of the virtual machine '" + assignment.virtualMachineId + "'",
      "start the restore again with the backup plan's password");
}

void VirtualMachineStorageMap::add(const std::string& path, const std::string& logicalId,
                                   const std::string& virtualMachineId) {
  entries_.emplace(virtualMachineId, StorageEntry{path, logicalId, virtualMachineId});
}

void VirtualMachineStorageMap::write(patterns::PropertySetInterface& target) const {
  if (entries_.empty()) return;
  std::vector<patterns::PropertySetPtr> sets;
  for (const auto& [id, entry] : entries_) {
    auto set = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*set, "Path", entry.path);
    patterns::WriteString(*set, "LogicalId", entry.logicalId);
    patterns::WriteBool(*set, "SharingEnabled", false);
    patterns::WriteString(*set, "VirtualMachineId", entry.virtualMachineId);
    sets.push_back(std::move(set));
  }
  patterns::WritePropertySetList(target, "VirtualMachineStorageMap", sets.data(), sets.size());
}

VirtualMachineStatus findMostRecentStatus(JobStatusProviderInterface& provider,
                                          const std::string& virtualMachineId) {
  VirtualMachineStatus latest;
  bool found = false;
  auto jobs = provider.EnumerateJobs();
  while (jobs->MoveNext()) {
    const JobLocator& locator = jobs->Current();
    if (!equalsIgnoringCase(locator.virtualMachineKey, virtualMachineId)) continue;
    VirtualMachineStatus status = provider.GetStatus(locator.jobKey, locator.virtualMachineKey);
    if (!found || VDateTime::Compare(&latest.lastBackupAttempt, &status.lastBackupAttempt) == 1) {
      latest = std::move(status);
      found = true;
    }
  }
  return latest;
}

}  // namespace agent::coordinator
