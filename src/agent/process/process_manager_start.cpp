#include "agent/config/agent_info.h"
#include "agent/process/process_manager.h"
#include "jobsupport/process_index.h"
#include "vault/session/ss_client.h"

namespace vorm {

const JobTypeEntry jobTypeTable[] = {
    {1, "BACKUP", 0, "wyv.exe"},
    {2, "LIST", 255, "wyv.exe"},
    {3, "RESTORE", 1, "wyv.exe"},
    {5, "SYNCH", 3, "wyv.exe"},
    {7, "MIGRATE", 9, "wyv.exe"},
    {8, "ANALYZE", 12, "wyv.exe"},
    {9, "RECOVER", 255, "wyv.exe"},
    {10, "INVENTORY", 255, "wyv.exe"},
    {13, "MOUNT", 21, "wyv.exe"},
    {14, "RESTOREAPP", 22, "wyv.exe"},
    {101, "ENCPASSWORD", 255, "wyv.exe"},
    {102, "SETDIR", 255, "wyv.exe"},
    {201, "$DTACHECK", 255, "wyv.exe"},
    {202, "$SYNCHECK", 255, "wyv.exe"},
    {203, "$CATCHECK", 255, "wyv.exe"},
    {205, "BACKUPFROMSSI", 255, "wyv.exe"},
    {-1, "", 255, ""},
};

namespace {
const JobTypeEntry* findJobType(int jobOperation) {
  for (const JobTypeEntry* row = jobTypeTable; row->code != -1; ++row)
    if (row->jobOperation == jobOperation) return row;
  return nullptr;
}
}  // namespace

std::string getJobTypeName(int jobOperation) {
  const JobTypeEntry* row = findJobType(jobOperation);
  return row != nullptr ? row->typeName : "";
}

std::string getJobTypeProgram(int jobOperation) {
  const JobTypeEntry* row = findJobType(jobOperation);
  return row != nullptr ? row->program : "";
}

ProcessManager::ProcessManager(AgentInfo* info, ProcessManagerOptions options)
    : info_(info),
      options_(options),
      index_(options.index != nullptr ? options.index : &csl::ProcessManager::instance()),
      request_(std::make_unique<req>()) {}

ProcessManager::~ProcessManager() = default;

}  // namespace vorm
