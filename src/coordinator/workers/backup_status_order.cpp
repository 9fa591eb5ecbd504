#include "coordinator/workers/backup_status_order.h"

#include "csl/v_date_time.h"
#include "ovccl/string_utils.h"

namespace agent::coordinator {

namespace backup_status_order {

bool earlier(const isotime& a, const isotime& b) {
  const bool nullA = isNullDateTime(a);
  const bool nullB = isNullDateTime(b);
  if (nullA || nullB) return nullA && !nullB;
  return VDateTime::Compare(&a, &b) == 1;
}

}  // namespace backup_status_order

bool backupStatusLess(const VirtualMachineStatus& a, const VirtualMachineStatus& b) {
  const bool deferredA = a.state == Deferred;
  const bool deferredB = b.state == Deferred;
  if (deferredA != deferredB) return deferredA;
  if (backup_status_order::earlier(a.lastBackupTime, b.lastBackupTime)) return true;
  if (backup_status_order::earlier(b.lastBackupTime, a.lastBackupTime)) return false;
  return ovccl::string::icompare(a.taskName, b.taskName) < 0;
}

}  // namespace agent::coordinator
