#pragma once
// Registering a new job with its vault, and the seams through which the job
// saver reaches what lives above this folder: the vault connection (bound by
// the composition root) and the backup devices (browsing).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VTaskData;
class agentdata__JobConfig;
class agentdata__Result;
class agentdata__VaultSettings;

namespace vorm {

class AgentInfo;

// One vault connection as registering a job uses it. Made for one
// registration and dropped after it (closing the connection); one thread.
// Failures are raised as vorm::PelmarException.
class JobRegistrationSession {
 public:
  virtual ~JobRegistrationSession() = default;
  virtual void connect() = 0;
  // Creates the task on the vault; puts the task id, the computer id and the
  // vault id into the job's task data (keys 212, 211, 210).
  virtual int32_t createJob(const std::string& jobName, VTaskData& taskData,
                            const std::string& computerId) = 0;
  virtual bool supportsTaskIpBinding() const = 0;
  // The address the vault binds the task to; empty when none.
  virtual std::string taskBoundAddress(const std::string& computerId,
                                       const std::string& taskId) = 0;
  // The vault node the connection is attached to.
  virtual std::string nodeName() const = 0;
};

// Makes an unconnected session for the vault settings (which outlive it).
using JobRegistrationSessions = std::function<std::unique_ptr<JobRegistrationSession>(
    AgentInfo* agentInfo, agentdata__VaultSettings& vault, bool bypassSatellite)>;

// Creates the job on its vault, fills the job's identifiers from the task
// data and writes the job's binding file when the vault binds the task to an
// address. Returns the vault's createJob status; what the connection raises
// goes on to the caller after the identifiers were taken over.
agentdata__Result registerNewJob(agentdata__JobConfig& job, agentdata__VaultSettings& vault,
                                 VTaskData& taskData, const JobRegistrationSessions& sessions);

// Installs the job definition's own operations: RegisterNewJob over the
// given sessions and the two application-awareness switches. Called once at
// start by the composition root, and by test fixtures.
void installJobDefinitionOperations(JobRegistrationSessions sessions);

// The names of the backup devices of the given kinds. Until browsing
// installs its device manager there are none. Thread-safe.
using BackupDeviceLister =
    std::function<std::vector<std::string>(const AgentInfo& agentInfo, const std::vector<int>&)>;
void installBackupDeviceLister(BackupDeviceLister lister);
std::vector<std::string> listBackupDevices(const AgentInfo& agentInfo,
                                           const std::vector<int>& kinds);

}  // namespace vorm
