#include "agent/browse/device_manager.h"

#include <cctype>
#include <memory>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/virtual_server_source.h"
#include "disk/device_client.h"
#include "disk/tape_device.h"
#include "management/enumerations/data_source_enumerations.h"
#include "soapH.h"
#include "system/helpers/win_version.h"

namespace vorm::browse {
namespace {

constexpr int32_t kRemovableDisk = 0;
constexpr int32_t kFixedDisk = 1;
constexpr int32_t kRemoteDisk = 2;
constexpr int32_t kClusterDisk = 3;
constexpr int32_t kTape = 4;
constexpr int32_t kTapeLibrary = 5;
constexpr int32_t kOpticalMedia = 6;
// Stored credentials impersonate only for the local system consumer.
constexpr int32_t kConsumerLocalSystem = 0;
constexpr int kVirtualServerAgent = 1;
constexpr size_t kTapeIdentifierLength = 24;

std::string TapeIdentifier(const char* entry) {
  std::string identifier(entry, strnlen(entry, disk::kTapeEntryNameOffset));
  if (identifier.size() > kTapeIdentifierLength) identifier.resize(kTapeIdentifierLength);
  while (!identifier.empty() && identifier.back() == ' ') identifier.pop_back();
  return identifier;
}

}  // namespace

DeviceManager::DeviceManager(struct soap* soap, const AgentInfo& info) : soap_(soap), info_(info) {}

void DeviceManager::Credentials(const agentdata__Credentials& credentials) {
  UserImpersonation::Credentials copy;
  copy.methodCode = credentials.methodCode;
  copy.consumerCode = credentials.consumerCode;
  copy.username = credentials.username;
  copy.password = credentials.password;
  copy.domain = credentials.domain;
  copy.profile = credentials.profile;
  credentials_ = std::move(copy);
}

int DeviceManager::list(std::vector<int32_t> kinds, std::vector<agentdata__DeviceInfo>& out) {
  int result = 0;
  for (const int32_t kind : kinds) {
    if (kind < 0 || kind > kOpticalMedia) return -Status::UNKNOWN_DEVICE_TYPE;
    if (kind == kTape || kind == kTapeLibrary) {
      if (getOSVersionCode() > 2) listTapes(out);
    } else {
      result = listDisks(kind, out);
    }
    if (result < 0) break;
  }
  return result;
}

void DeviceManager::listTapes(std::vector<agentdata__DeviceInfo>& out) {
  disk::getTapeDeviceEntry(0, nullptr);
  char entry[disk::kTapeEntrySize];
  for (int index = 0; disk::getTapeDeviceEntry(index, entry) == index + 1; ++index) {
    entry[disk::kTapeEntrySize - 1] = '\0';
    // The device list keeps the name with its colon ("Tape0:").
    std::string device(entry + disk::kTapeEntryNameOffset);
    if (device.empty() || device.back() != ':') device += ':';
    // Listed whether or not the drive opens now.
    int64_t drive = -1;
    if (disk::openTapeDevice(device, &drive) == 1) disk::closeTapeDevice(drive);
    append(out, device, TapeIdentifier(entry), kTape);
  }
}

int DeviceManager::listDisks(int32_t kind, std::vector<agentdata__DeviceInfo>& out) {
  UserImpersonation impersonation;
  if (credentials_) {
    impersonation.credentials = *credentials_;
    impersonation.enabled = credentials_->consumerCode == kConsumerLocalSystem;
  }
  const bool remote = kind == kRemoteDisk;
  if (remote) {
    if (!impersonation.enabled) throw PelmarException(-Status::REMOTE_DEVICE_REQUIRES_CREDENTIALS);
    // A failed impersonation lists what the service itself sees.
    if (!impersonation.active) impersonation.active = impersonation.impersonate();
  }
  int result = 0;
  ParentAgentFacts facts;
  if (info_.getParentFacts(facts) && facts.kind == kVirtualServerAgent) {
    if (kind == kFixedDisk || kind == kClusterDisk) {
      std::vector<std::string> drives;
      loadVSDisks(facts.virtualServerName, drives);
      if (drives.empty()) throw PelmarException(-Status::UNKNOWN_ERROR);
      for (const std::string& drive : drives)
        append(out, drive, "cluster shared drive", kClusterDisk);
    } else if (remote) {
      result = Status::NO_VIRTUAL_MAPPED_DEVICES;
    }
  } else {
    std::unique_ptr<disk::DriveListCursor> cursor;
    for (;;) {
      disk::DriveListEntry entry;
      cursor = disk::dev_getdisks(std::move(cursor), &entry, remote ? 1 : 0);
      if (entry.root.empty()) break;
      std::string root = entry.root;
      root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
      std::unique_ptr<disk::DeviceRecord> device = disk::dev_assign(root, 1, "", "", "");
      if (!device) continue;
      int32_t ready = 0;
      int32_t driveType = 0;
      disk::dev_getinfo(device.get(), 5, &ready);
      disk::dev_getinfo(device.get(), 10, &driveType);
      csl::dev_dassgn(std::move(device));
      if (ready != 1) continue;
      const int32_t found = driveType == 1   ? kRemovableDisk
                            : driveType == 7 ? kOpticalMedia
                            : remote         ? kRemoteDisk
                                             : kFixedDisk;
      if (found == kind) append(out, root, "", found);
    }
  }
  if (impersonation.active) impersonation.revert();
  return result;
}

int DeviceManager::loadVSDisks(const std::string& name, std::vector<std::string>& out) {
  out.clear();
  std::vector<VirtualServer> servers;
  getVsInfo("", servers);
  for (const VirtualServer& server : servers) {
    if (server.name != name) continue;
    for (const std::string& letter : server.drives) out.push_back(letter + ":\\");
  }
  return 0;
}

void DeviceManager::append(std::vector<agentdata__DeviceInfo>& out, const std::string& name,
                           const std::string& description, int32_t kind) {
  agentdata__DeviceInfo& info = out.emplace_back();
  info.soap = soap_;
  info.name = name;
  info.description = description;
  info.typeCode = kind;
  info.type = DeviceType::to_str(kind);
}

}  // namespace vorm::browse
