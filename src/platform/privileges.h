#pragma once
// Windows privileges as Linux capabilities. A privilege is granted only when
// the process holds every capability it stands for:
//   "SeBackupPrivilege"   CAP_DAC_READ_SEARCH
//   "SeRestorePrivilege"  CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER
//   "SeSecurityPrivilege" CAP_FOWNER
//   "SeTcbPrivilege"      CAP_SETUID, CAP_SETGID

#include <string>

namespace platform {

// Raises the privilege's capabilities into the effective set: 0, ENOENT for
// an unknown privilege name (compared without regard to case), EPERM when a
// capability is not permitted, or the errno of the failed system call.
int EnablePrivilege(const std::string& name);
// True when every capability of the privilege is effective.
bool PrivilegeEnabled(const std::string& name);

}  // namespace platform
