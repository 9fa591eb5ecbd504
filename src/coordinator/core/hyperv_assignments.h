#pragma once
// Per-machine records that the Hyper-V operations and the management
// channel pass as property sets: backup and restore assignments, the
// storage map; the machine list without duplicate ids; the latest status
// of a machine over all jobs.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coordinator/core/job_status_provider_interface.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/secure_string.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

struct BackupAssignment {
  std::string virtualMachineId;
  std::string taskId;
  std::string taskName;
  // The machine's settings record, kept as its nested set (never null).
  patterns::PropertySetPtr virtualMachineSettings =
      std::make_shared<patterns::InMemoryPropertySet>();
};

// "HypervBackupAssignments" is required.
std::vector<BackupAssignment> readBackupAssignments(
    const patterns::PropertyReaderInterface& reader);
// A later assignment of the same machine id replaces an earlier one.
std::map<std::string, BackupAssignment> readBackupAssignmentMap(
    const patterns::PropertyReaderInterface& reader);
void writeBackupAssignments(const std::vector<BackupAssignment>& list,
                            patterns::PropertySetInterface& target);

struct RestoreAssignment {
  static constexpr std::int32_t kNotGiven = 2;
  std::string virtualMachineId;
  std::string hostName;
  std::string volumeForConfig;
  std::string folderForConfig;
  std::string volumeForSnapshots;
  std::string folderForSnapshots;
  std::string volumeForPaging;
  std::string folderForPaging;
  std::string volumeForDisks;
  std::string folderForDisks;
  std::int32_t createNewId = kNotGiven;  // 0 no, 1 yes, 2 not given
  bool startVM = false;
  std::string virtualMachineName;
  std::string jobName;
  std::string jobId;
  std::string computerId;
  std::int32_t safesetNumber = 1;
  bool connectVirtualNIC = true;
  patterns::SecureString encPassword;
  // The stored form of an encryption password stored under another
  // machine key (encPassword is then empty), written back as it was.
  std::shared_ptr<const std::vector<patterns::SecureString>> keptEncPassword = nullptr;
};

// Why a restore whose encryption password is kept cannot run: names the
// machine, the key folder and what to do.
VI18NError keptEncPasswordError(const RestoreAssignment& assignment);

RestoreAssignment readRestoreAssignment(const patterns::PropertyReaderInterface& reader);
void writeRestoreAssignment(const RestoreAssignment& assignment,
                            patterns::PropertySetInterface& target);

struct StorageEntry {
  std::string path;
  std::string logicalId;
  std::string virtualMachineId;
};

// Ordered by machine id; equal ids keep their insertion order.
class VirtualMachineStorageMap {
 public:
  void add(const std::string& path, const std::string& logicalId,
           const std::string& virtualMachineId);
  // Nothing for an empty map.
  void write(patterns::PropertySetInterface& target) const;

 private:
  std::multimap<std::string, StorageEntry> entries_;
};

// Every machine whose id occurs more than once is left out and named once
// in the log (message 8383 of "OSTV", severity E). id(m) and name(m) give a
// machine's id and name.
template <class Machine, class Id, class Name>
std::vector<Machine> withoutDuplicateIds(const std::vector<Machine>& machines, Id id, Name name,
                                         patterns::XLogWriterInterface& xlog) {
  auto report = [&](const Machine& m) {
    VI18NError entry(facility::kOstv, msg::kFreeText, 3,
                     VI18NError::Parameter("Virtual Machine \"" + name(m) + "\" [" + id(m) +
                                           "] will be ignored because it has a duplicate ID"));
    xlog.Write(*entry.GetMessage());
  };
  std::map<std::string, const Machine*> kept;
  std::set<std::string> duplicates;
  for (const Machine& m : machines) {
    const std::string key = id(m);
    if (!kept.count(key) && !duplicates.count(key)) {
      kept.emplace(key, &m);
      continue;
    }
    report(m);
    duplicates.insert(key);
    if (auto first = kept.find(key); first != kept.end()) {
      report(*first->second);
      kept.erase(first);
    }
  }
  std::vector<Machine> result;
  for (const auto& entry : kept) result.push_back(*entry.second);
  return result;
}

// The record with the latest "LastBackupAttempt" among the jobs that hold
// the machine (key compared case-insensitively); an empty record when none.
VirtualMachineStatus findMostRecentStatus(JobStatusProviderInterface& provider,
                                          const std::string& virtualMachineId);

}  // namespace agent::coordinator
