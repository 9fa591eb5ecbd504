// The parameter files of one job run: each backup or restore option set the
// console sends with a job start becomes a task-data file of its own beside
// the job file, and the job engine is given their names.

#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "soapH.h"

int agentdata__JobConfig::saveParameters(std::vector<agentdata__BackupOptions>&, std::string&) {
  throw vorm::PelmarException(-vorm::Status::CANNOT_SAVE_BACKUP_OPTIONS,
                              "backup parameter files not built yet");
}

int agentdata__JobConfig::saveParameters(std::vector<agentdata__RestoreOptions>&, std::string&) {
  throw vorm::PelmarException(-vorm::Status::CANNOT_SAVE_RESTORE_OPTIONS,
                              "restore parameter files not built yet");
}
