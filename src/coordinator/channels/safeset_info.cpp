#include "coordinator/channels/safeset_info.h"

#include "formats/synch_set.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "ovccl/escaping.h"
#include "ovccl/string_utils.h"
#include "soapH.h"

namespace agent::coordinator {

namespace {

constexpr std::uint32_t kBackupTypeMask = 0x17;
constexpr std::uint32_t kCompressed = 0x20;
constexpr std::uint32_t kEncrypted = 0x40;
constexpr std::uint32_t kSecondsPerDay = 86400;

// Positions of the retention counters in a safeset record.
enum Retention { kCopiesOnline = 1, kDaysOnline, kCopiesNearline, kDaysNearline, kDaysOffline };

// Parts of a safeset's location name.
constexpr int kVaultPart = 1;
constexpr int kVaultSubPart = 12;
constexpr int kTapePart = 13;

std::uint32_t LowByte(std::uint32_t kind) { return kind & 0xFF; }
std::uint32_t SecondByte(std::uint32_t kind) { return (kind >> 8) & 0xFF; }
std::uint32_t ThirdByte(std::uint32_t kind) { return (kind >> 16) & 0xFF; }

bool OnVault(std::uint32_t kind) { return LowByte(kind) == 0x04 || LowByte(kind) == 0x10; }

std::string BackupTypeName(std::uint32_t flags) {
  switch (flags & kBackupTypeMask) {
    case 0x01:
    case 0x11:
      return "FULL";
    case 0x02:
      return "INCREMENTAL";
    case 0x04:
      return "DIFFERENTIAL";
    default:
      return "UNKNOWN";
  }
}

std::string MediaTypeName(std::uint32_t kind) {
  if (LowByte(kind) == 0x01) return "SIMULATED";
  if (LowByte(kind) == 0x02) {
    if (SecondByte(kind) == 0x02) return "DISK";
    if (SecondByte(kind) == 0x04) return "TAPE";
    return "UNKNOWN";
  }
  if (OnVault(kind)) return "VAULT";
  return "UNKNOWN";
}

std::string PartOf(const VFileName& name, int part) {
  VFileName copy = name;
  return copy.GetPart(part).ToStdString();
}

std::string VaultLocation(const VFileName& name) {
  const std::string vault = PartOf(name, kVaultPart);
  const std::string sub = PartOf(name, kVaultSubPart);
  if (!vault.empty()) return sub.empty() ? vault : vault + "::" + sub;
  if (ovccl::string::icompare(sub, "NL") == 0) return "<Simulated>";
  return name.GetName().ToStdString();
}

}  // namespace

std::string safesetStatusOfLocation(std::uint32_t locationKind) {
  if (LowByte(locationKind) == 0x01 || LowByte(locationKind) == 0x02) return "LOCAL";
  if (!OnVault(locationKind)) return "UNKNOWN";
  switch (ThirdByte(locationKind)) {
    case 0x01:
      return "ONLINE";
    case 0x02:
      return "NEARLINE";
    case 0x04:
      return "OFFLINE";
    case 0x06:
    case 0x0C:
      return "TEMPORARY_ONLINE";
    case 0x08:
      return "WORK_AREA";
    default:
      return "UNKNOWN";
  }
}

std::string safesetExpiryText(std::uint32_t locationKind, const isotime& backupTime,
                              const std::uint32_t (&retention)[6]) {
  std::uint32_t days = 0;
  switch (ThirdByte(locationKind)) {
    case 0x01:
    case 0x08:
      days = retention[kDaysOnline];
      break;
    case 0x02:
      days = retention[kDaysNearline];
      break;
    case 0x04:
    case 0x06:
    case 0x0C:
      days = retention[kDaysOffline];
      break;
    default:
      break;
  }
  isotime expiry = backupTime;
  // Whole days beyond what 32 bits of seconds hold are added in steps.
  for (std::uint32_t step = 0; step < days; step += 1000) {
    const std::uint32_t chunk = days - step < 1000 ? days - step : 1000;
    VDateTime::AddSeconds(&expiry, chunk * kSecondsPerDay);
  }
  return ovccl::dateTimeToString(expiry);
}

void fillSafesetInfo(const VSynchEntry& entry, int localZoneOffset, agentdata__SafesetInfo& info) {
  const std::uint32_t kind = entry.m_entryFlags;
  isotime local = entry.m_backupTime;
  VDateTime::ConvertToZone(&local, &entry.m_backupTime, localZoneOffset);

  info.safesetId = entry.m_synchnum;
  info.copiesOnline = entry.m_retention[kCopiesOnline];
  info.daysOnline = entry.m_retention[kDaysOnline];
  info.copiesNearline = entry.m_retention[kCopiesNearline];
  info.daysNearline = entry.m_retention[kDaysNearline];
  info.daysOffline = entry.m_retention[kDaysOffline];
  info.compressed = (entry.m_typeFlags & kCompressed) != 0;
  info.encrypted = (entry.m_typeFlags & kEncrypted) != 0;
  info.backupTime = ovccl::dateTimeToString(local);
  info.backupTypeCode = vorm::BackupType::from_str(BackupTypeName(entry.m_typeFlags));
  info.backupType = vorm::BackupType::to_str(info.backupTypeCode);
  info.statusCode = vorm::SafesetStatus::from_str(safesetStatusOfLocation(kind));
  info.status = vorm::SafesetStatus::to_str(info.statusCode);
  info.expiry = safesetExpiryText(kind, local, entry.m_retention);
  info.mediaTypeCode = vorm::MediaType::from_str(MediaTypeName(kind));
  info.mediaType = vorm::MediaType::to_str(info.mediaTypeCode);
  info.location.clear();
  info.tapeLabel.clear();
  if (info.mediaType == "DISK" || info.mediaType == "TAPE")
    info.location = entry.m_location.GetName().ToStdString();
  if (info.mediaType == "TAPE") info.tapeLabel = PartOf(entry.m_location, kTapePart);
  if (info.mediaType == "VAULT") info.location = VaultLocation(entry.m_location);
  info.originalSize = static_cast<LONG64>(entry.m_originalSize);
  info.compressedSize = static_cast<LONG64>(entry.m_compressedSize);
  info.deltaSize = static_cast<LONG64>(entry.m_deltaSize);
  info.hasCatalog = true;
}

}  // namespace agent::coordinator
