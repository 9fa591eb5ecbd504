#include "platform/privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <vector>

#include "platform/ascii_case.h"

namespace platform {
namespace {

struct PrivilegeCapabilities {
  const char* name;
  std::initializer_list<int> capabilities;
};

const PrivilegeCapabilities kPrivileges[] = {
    {"SeBackupPrivilege", {CAP_DAC_READ_SEARCH}},
    {"SeRestorePrivilege", {CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER}},
    {"SeSecurityPrivilege", {CAP_FOWNER}},
    {"SeTcbPrivilege", {CAP_SETUID, CAP_SETGID}},
};

const PrivilegeCapabilities* findPrivilege(const std::string& name) {
  for (const auto& privilege : kPrivileges)
    if (EqualsIgnoringCase(privilege.name, name)) return &privilege;
  return nullptr;
}

struct CapabilitySets {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

int readCapabilities(CapabilitySets& sets) {
  return syscall(SYS_capget, &sets.header, sets.data) == 0 ? 0 : errno;
}

bool has(const CapabilitySets& sets, int capability, bool effective) {
  const __user_cap_data_struct& word = sets.data[capability / 32];
  const uint32_t bits = effective ? word.effective : word.permitted;
  return (bits >> (capability % 32)) & 1u;
}

}  // namespace

int EnablePrivilege(const std::string& name) {
  const PrivilegeCapabilities* privilege = findPrivilege(name);
  if (privilege == nullptr) return ENOENT;
  CapabilitySets sets;
  if (const int error = readCapabilities(sets)) return error;
  bool raise = false;
  for (int capability : privilege->capabilities) {
    if (!has(sets, capability, false)) return EPERM;
    if (!has(sets, capability, true)) {
      sets.data[capability / 32].effective |= 1u << (capability % 32);
      raise = true;
    }
  }
  if (raise && syscall(SYS_capset, &sets.header, sets.data) != 0) return errno;
  return 0;
}

bool PrivilegeEnabled(const std::string& name) {
  const PrivilegeCapabilities* privilege = findPrivilege(name);
  CapabilitySets sets;
  if (privilege == nullptr || readCapabilities(sets) != 0) return false;
  for (int capability : privilege->capabilities)
    if (!has(sets, capability, true)) return false;
  return true;
}

}  // namespace platform
