// Hand-written members of the schedule entry, cycle and options. agentInfo
// and jobTypeCode belong to the Schedule.cfg writer, which sets them before
// use; until then they are null and the unknown job type, never garbage.

#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "soapH.h"

namespace schedule_codes {
constexpr hw_int32 kUnknownJobType = 23;
}  // namespace schedule_codes

agentdata__ScheduleCycle::agentdata__ScheduleCycle()
    : type(),
      hour(0),
      minute(0),
      daysOfWeek(),
      daysOfMonth(),
      lastDayOfMonth(false),
      custom(),
      customInfo(),
      soap(nullptr),
      typeCode(4),
      agentInfo(nullptr),
      jobTypeCode(schedule_codes::kUnknownJobType) {}

int agentdata__ScheduleCycle::set(struct soap*) {
  type = vorm::ScheduleCycleType::to_str(typeCode);
  return 0;
}

int agentdata__ScheduleCycle::get(struct soap*) {
  typeCode = vorm::ScheduleCycleType::from_str(type);
  return 0;
}

agentdata__ScheduleOptions::agentdata__ScheduleOptions()
    : deferAfter(0),
      deltaProcessing(false),
      quickFileScan(false),
      retention(),
      compressionLevel(),
      backupType(),
      deleteDataSourceLogs(false),
      customInfo(),
      soap(nullptr),
      compressionLevelCode(10),
      backupTypeCode(5),
      agentInfo(nullptr),
      jobTypeCode(schedule_codes::kUnknownJobType) {}

int agentdata__ScheduleOptions::set(struct soap*) {
  compressionLevel = vorm::CompressionLevel::to_str(compressionLevelCode);
  backupType = vorm::BackupType::to_str(backupTypeCode);
  return 0;
}

int agentdata__ScheduleOptions::get(struct soap*) {
  compressionLevelCode = vorm::CompressionLevel::from_str(compressionLevel);
  backupTypeCode = vorm::BackupType::from_str(backupType);
  return 0;
}

agentdata__ScheduleEntry::agentdata__ScheduleEntry()
    : operation(),
      identifier(),
      legacy(false),
      cycle(),
      options(),
      enabled(false),
      customInfo(),
      soap(nullptr),
      operationCode(3),
      agentInfo(nullptr),
      jobTypeCode(schedule_codes::kUnknownJobType) {}

int agentdata__ScheduleEntry::set(struct soap*) {
  operation = vorm::ScheduleOperation::to_str(operationCode);
  return 0;
}

int agentdata__ScheduleEntry::get(struct soap*) {
  operationCode = vorm::ScheduleOperation::from_str(operation);
  return 0;
}
