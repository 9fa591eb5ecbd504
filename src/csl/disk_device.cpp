#include "csl/disk_device.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "csl/system_object_names.h"
#include "platform/atomic_file.h"

namespace csl {

long DiskDevice::lookup(long handle, const char* name, std::string* found) {
  if (name == nullptr) {
    (void)handle;
    return 0;
  }
  struct stat st {};
  if (::lstat(name, &st) == 0) {
    if (found != nullptr) *found = name;
    return 1;
  }
  return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

int DiskDevice::ensureFolders(const std::string& name) {
  if (isSpecialObjectName(name, nullptr, nullptr)) return 0;
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) return 0;
  return platform::MakeFolders(name.substr(0, slash), 0777) == 0 ? 0 : -1;
}

int DiskDevice::write(const void*, size_t) { return -1; }

int DiskDevice::dismount(int, int, int, VProgress*) { return -1; }

int DiskDevice::getinfo(int, int64_t*, size_t) { return -1; }

namespace disk_device {
std::mutex g_assignerMutex;
DeviceAssigner g_assigner;
DiskAssigner g_diskAssigner;
}  // namespace disk_device

void SetDeviceAssigner(DeviceAssigner assigner) {
  std::lock_guard<std::mutex> lock(disk_device::g_assignerMutex);
  disk_device::g_assigner = std::move(assigner);
}

std::unique_ptr<DiskDevice> dev_assign(const std::string& workDirectory, int mode) {
  DeviceAssigner assigner;
  {
    std::lock_guard<std::mutex> lock(disk_device::g_assignerMutex);
    assigner = disk_device::g_assigner;
  }
  if (!assigner) return nullptr;
  return assigner(workDirectory, mode);
}

void SetDiskAssigner(DiskAssigner assigner) {
  std::lock_guard<std::mutex> lock(disk_device::g_assignerMutex);
  disk_device::g_diskAssigner = std::move(assigner);
}

std::unique_ptr<DiskDevice> dev_assign_to_disk(const std::string& name) {
  if (name.empty()) return nullptr;
  DiskAssigner assigner;
  {
    std::lock_guard<std::mutex> lock(disk_device::g_assignerMutex);
    assigner = disk_device::g_diskAssigner;
  }
  if (assigner) return assigner(name);
  return std::make_unique<DiskDevice>();
}

void dev_dassgn(std::unique_ptr<DiskDevice> device) { device.reset(); }

}  // namespace csl
