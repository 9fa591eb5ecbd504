// The share and service exports of the stand-in netapi32 and advapi32, over
// the system tables.
#include <memory>
#include <string>

#include "platform/linux/stand_in_modules.h"
#include "platform/system_tables.h"

namespace platform::standin {
namespace {

using exports::ShareInfo;
using exports::ShareInfoBuffer;

bool knownShareLevel(uint32_t level) {
  return level == 0 || level == 1 || level == 2 || level == 502;
}

std::string serverOf(const char* server) {
  std::string name = server != nullptr ? server : "";
  while (name.size() > 0 && name[0] == '\\') name.erase(0, 1);
  return name;
}

ShareInfo infoOf(const ShareEntry& share) { return {share.name, share.type, "", share.folder}; }

// One handle type for the manager and the services it opens.
struct ServiceHandle {
  bool manager = false;
  std::string name;
};

}  // namespace

uint32_t NetShareEnum(const char* server, uint32_t level, void** buffer, uint32_t,
                      uint32_t* entriesRead, uint32_t* totalEntries, uint32_t* resumeHandle) {
  if (buffer == nullptr || entriesRead == nullptr || totalEntries == nullptr)
    return exports::kErrorInvalidParameter;
  if (!knownShareLevel(level)) return exports::kErrorInvalidLevel;
  const std::string host = serverOf(server);
  auto list = std::make_unique<ShareInfoBuffer>();
  for (const ShareEntry& share : ShareTable()) {
    // The server's shares are those that the server's name finds.
    const std::optional<ShareEntry> found = FindShare(host, share.name);
    if (found && found->server == share.server && found->folder == share.folder)
      list->entries.push_back(infoOf(share));
  }
  *entriesRead = *totalEntries = static_cast<uint32_t>(list->entries.size());
  if (resumeHandle != nullptr) *resumeHandle = 0;
  *buffer = list.release();
  return 0;
}

uint32_t NetShareGetInfo(const char* server, const char* netname, uint32_t level, void** buffer) {
  if (buffer == nullptr || netname == nullptr) return exports::kErrorInvalidParameter;
  if (!knownShareLevel(level)) return exports::kErrorInvalidLevel;
  const std::optional<ShareEntry> share = FindShare(serverOf(server), netname);
  if (!share) return kWin32NetNameNotFound;
  auto list = std::make_unique<ShareInfoBuffer>();
  list->entries.push_back(infoOf(*share));
  *buffer = list.release();
  return 0;
}

uint32_t NetShareAdd(const char*, uint32_t level, const ShareInfo* info, uint32_t* parameterError) {
  if (parameterError != nullptr) *parameterError = 0;
  if (info == nullptr || info->netname.empty() || info->path.empty())
    return exports::kErrorInvalidParameter;
  if (level != 2 && level != 502) return exports::kErrorInvalidLevel;
  ShareEntry share;
  share.name = info->netname;
  share.folder = info->path;
  share.type = info->type;
  return AddShare(share);
}

uint32_t NetShareDel(const char*, const char* netname, uint32_t) {
  if (netname == nullptr) return exports::kErrorInvalidParameter;
  return DeleteShare(netname);
}

uint32_t NetApiBufferFree(void* buffer) {
  delete static_cast<ShareInfoBuffer*>(buffer);
  return 0;
}

exports::ScHandle OpenSCManagerW(const char*, const char*, uint32_t) {
  auto handle = std::make_unique<ServiceHandle>();
  handle->manager = true;
  return handle.release();
}

exports::ScHandle OpenServiceW(exports::ScHandle manager, const char* serviceName, uint32_t) {
  const auto* owner = static_cast<const ServiceHandle*>(manager);
  if (owner == nullptr || !owner->manager || serviceName == nullptr) {
    SetLastError(static_cast<int>(exports::kErrorInvalidHandle));
    return nullptr;
  }
  const std::optional<ServiceEntry> service = FindService(serviceName);
  if (!service) {
    SetLastError(static_cast<int>(kWin32ServiceDoesNotExist));
    return nullptr;
  }
  auto handle = std::make_unique<ServiceHandle>();
  handle->name = service->name;
  return handle.release();
}

bool QueryServiceStatus(exports::ScHandle service, ServiceStatus* status) {
  const auto* handle = static_cast<const ServiceHandle*>(service);
  if (handle == nullptr || handle->manager || status == nullptr) {
    SetLastError(static_cast<int>(exports::kErrorInvalidHandle));
    return false;
  }
  const std::optional<ServiceEntry> entry = FindService(handle->name);
  if (!entry) {  // removed from the table since it was opened
    SetLastError(static_cast<int>(kWin32ServiceDoesNotExist));
    return false;
  }
  constexpr uint32_t kServiceWin32OwnProcess = 0x10;
  *status = ServiceStatus{};
  status->serviceType = kServiceWin32OwnProcess;
  status->currentState = entry->state;
  return true;
}

bool CloseServiceHandle(exports::ScHandle handle) {
  if (handle == nullptr) {
    SetLastError(static_cast<int>(exports::kErrorInvalidHandle));
    return false;
  }
  delete static_cast<ServiceHandle*>(handle);
  return true;
}

}  // namespace platform::standin
