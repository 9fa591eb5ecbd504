#include "disk/tape_device.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_file_name.h"
#include "disk/disk_errors.h"
#include "platform/ascii_case.h"
#include "platform/tape_drive.h"

namespace disk {

namespace {

using platform::TapeDrive;

constexpr const char* kTape = "TAPE";
constexpr const char* kBackup = "BKUP";
constexpr uint32_t kDefaultBlockSize = 32768;
constexpr size_t kIdentifierLength = 24;
// A drive that keeps answering "media changed" or "bus reset" is given up.
constexpr int kMaxLoadAttempts = 100;

struct TapeDriveEntry {
  std::unique_ptr<TapeDrive> drive;
  bool loaded = false;
  bool inUse = false;
  bool atEndOfData = false;
  int32_t filemarkCount = 0;
  int32_t logicalBlocks = 0;
};

struct TapeDeviceInfo {
  std::string identifier;
  std::string deviceName;  // with ":" appended
};

TapeDriveEntry g_drives[kMaxOpenTapeDrives];
TapeDeviceInfo g_devices[kMaxTapeDevices];
int g_deviceCount = 0;

void Log(int number, const char* facility, int severity) {
  try {
    I18NMessage::LogMessage(number, facility, severity);
  } catch (...) {
  }
}

void LogWithError(int number, const char* facility, int severity, uint32_t error) {
  Log(number, facility, severity);
  LogWin32Error(kTape, static_cast<int>(error));
}

TapeDriveEntry* Entry(int64_t index) {
  if (index < 0 || index >= kMaxOpenTapeDrives || !g_drives[index].inUse) return nullptr;
  return &g_drives[index];
}

uint32_t Clamp(size_t length) {
  return static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
}

// n filemarks, long ones unless the drive knows only plain ones; 0 flushes.
int WriteTapeFilemarks(TapeDriveEntry& entry, uint32_t count) {
  uint32_t error = entry.drive->WriteFilemarks(count, true);
  if (error == platform::kTapeInvalidFunction) error = entry.drive->WriteFilemarks(count, false);
  if (count == 0) return 1;
  if (error != platform::kTapeSuccess) {
    LogWithError(msg::kTapeFilemarksNotWritten, kTape, csl::kSeverityError, error);
    return 0;
  }
  return 1;
}

int SpaceTapeFilemarks(TapeDriveEntry& entry, int64_t count) {
  const uint32_t error = entry.drive->SpaceFilemarks(count);
  if (error == platform::kTapeEndOfMedia || error == platform::kTapeNoDataDetected) return 0;
  entry.filemarkCount += static_cast<int32_t>(count);
  if (error == platform::kTapeSuccess) return 1;
  LogWin32Error(kTape, static_cast<int>(error));
  return 0;
}

int RewindTape(TapeDriveEntry& entry, bool immediate) {
  entry.filemarkCount = 0;
  entry.atEndOfData = false;
  WriteTapeFilemarks(entry, 0);
  const uint32_t error = entry.drive->Rewind(immediate);
  if (error != platform::kTapeSuccess) {
    LogWithError(msg::kTapeRewindFailed, kTape, csl::kSeverityError, error);
    return 0;
  }
  return 1;
}

// One block; 1 written, 2 write-protected, 0 failed (4803 logged).
int WriteBlock(TapeDriveEntry& entry, const void* buffer, size_t length) {
  uint32_t written = 0;
  const uint32_t error = entry.drive->Write(buffer, Clamp(length), &written);
  if (error == platform::kTapeSuccess) return 1;
  LogWithError(msg::kTapeWriteFailed, kTape, csl::kSeverityError, error);
  return error == platform::kTapeWriteProtect ? 2 : 0;
}

// read and write: the end of the medium (and, reading, of the data) sets the
// drive's end mark; a transfer cut short by it fails with 4376.
int Transfer(TapeItem* item, bool writing, void* buffer, size_t length, size_t* count) {
  if (count != nullptr) *count = 0;
  if (item == nullptr) return 0;
  item->lastError = 0;
  TapeDriveEntry* entry = Entry(item->drive);
  if (entry == nullptr) return 0;
  if (entry->atEndOfData) {
    Log(msg::kTapeEndOfData, kTape, csl::kSeverityInformation);
    item->endOfData = 1;
    return 0;
  }
  uint32_t done = 0;
  const uint32_t error = writing ? entry->drive->Write(buffer, Clamp(length), &done)
                                 : entry->drive->Read(buffer, Clamp(length), &done);
  if (count != nullptr) *count = done;
  if (error == platform::kTapeSuccess) return 1;
  const bool atEnd =
      error == platform::kTapeEndOfMedia || (!writing && error == platform::kTapeNoDataDetected);
  if (!atEnd) {
    Log(writing ? msg::kTapeWriteFailed : msg::kTapeReadFailed, kTape, csl::kSeverityError);
    item->lastError = static_cast<int32_t>(error);
    return 0;
  }
  entry->atEndOfData = true;
  if (done == length) return 1;
  Log(msg::kTapeEndOfData, kTape, csl::kSeverityInformation);
  item->endOfData = 1;
  return 0;
}

}  // namespace

void enumerateTapeDevices() {
  for (const auto& device : platform::CurrentTapeLibrary()->List()) {
    if (g_deviceCount >= kMaxTapeDevices) return;
    // Only "Tape<digit>..." names are tape devices.
    if (!platform::StartsWithIgnoringCase(device.deviceName, "Tape") ||
        device.deviceName.size() < 5 ||
        !std::isdigit(static_cast<unsigned char>(device.deviceName[4])))
      continue;
    const std::string name = device.deviceName + ":";
    const bool listed = std::any_of(g_devices, g_devices + g_deviceCount, [&](const auto& info) {
      return platform::EqualsIgnoringCase(info.deviceName, name);
    });
    if (listed) continue;
    std::string identifier = device.identifier.substr(0, kIdentifierLength);
    while (!identifier.empty() && identifier.back() == ' ') identifier.pop_back();
    g_devices[g_deviceCount++] = {identifier, name};
  }
}

int getTapeDeviceEntry(int index, char* buffer) {
  if (buffer == nullptr) {
    g_deviceCount = 0;
    enumerateTapeDevices();
    return 0;
  }
  if (index < 0 || index >= g_deviceCount) return 0;
  std::memset(buffer, 0, kTapeEntrySize);
  const TapeDeviceInfo& info = g_devices[index];
  std::memcpy(buffer, info.identifier.data(),
              std::min(info.identifier.size(), kTapeEntryNameOffset - 1));
  std::memcpy(buffer + kTapeEntryNameOffset, info.deviceName.data(),
              std::min(info.deviceName.size(), kTapeEntrySize - kTapeEntryNameOffset - 1));
  return index + 1;
}

int tapeDeviceCount() { return g_deviceCount; }

int openTapeDevice(const std::string& deviceName, int64_t* index) {
  TapeDriveEntry* free = std::find_if(std::begin(g_drives), std::end(g_drives),
                                      [](const TapeDriveEntry& entry) { return !entry.inUse; });
  if (free == std::end(g_drives)) return 0;
  std::string volume = deviceName;
  if (!volume.empty() && volume.back() == ':') volume.pop_back();
  uint32_t error = platform::kTapeSuccess;
  auto drive = platform::CurrentTapeLibrary()->Open(volume, &error);
  if (!drive) {
    LogWithError(msg::kTapeDeviceOpenFailed, kBackup, csl::kSeverityError, error);
    return 0;
  }
  *free = TapeDriveEntry{};
  free->drive = std::move(drive);
  free->inUse = true;
  if (index != nullptr) *index = free - g_drives;
  return 1;
}

int closeTapeDevice(int64_t index) {
  TapeDriveEntry* entry = Entry(index);
  if (entry == nullptr) {
    Log(msg::kTapeDeviceCloseFailed, kTape, csl::kSeverityError);
    return 0;
  }
  *entry = TapeDriveEntry{};
  return 1;
}

bool tapeDriveOpen(int64_t drive) { return Entry(drive) != nullptr; }

int tapeWriteLabel(int64_t drive, const void* buffer, size_t length) {
  TapeDriveEntry* entry = Entry(drive);
  if (entry == nullptr || RewindTape(*entry, false) == 0) return 0;
  const int written = WriteBlock(*entry, buffer, length);
  if (written != 1) return written;
  WriteTapeFilemarks(*entry, 0);
  return 1;
}

int tapeReadLabel(int64_t drive, const void*, void* buffer, size_t length) {
  TapeDriveEntry* entry = Entry(drive);
  if (entry == nullptr) return 0;
  if (entry->loaded) return 1;
  entry->filemarkCount = 0;
  entry->atEndOfData = false;
  uint32_t error = entry->drive->Load();
  for (int attempt = 1;
       (error == platform::kTapeMediaChanged || error == platform::kTapeBusReset) &&
       attempt < kMaxLoadAttempts;
       ++attempt)
    error = entry->drive->Load();
  if (error == platform::kTapeNoMediaInDrive) return 0;
  if (error != platform::kTapeSuccess) {
    LogWithError(msg::kTapeMediumNotLoaded, kBackup, csl::kSeverityError, error);
    return 0;
  }
  uint32_t blockSize = kDefaultBlockSize;
  platform::TapeDriveParameters parameters;
  error = entry->drive->GetDriveParameters(parameters);
  if (error == platform::kTapeSuccess) {
    entry->logicalBlocks = parameters.reportsLogicalBlocks ? 1 : 0;
    if (parameters.maximumBlockSize != 0)
      blockSize = std::min(blockSize, parameters.maximumBlockSize);
  } else if (error == platform::kTapeMediaChanged) {
    entry->logicalBlocks = 1;
  } else {
    LogWithError(msg::kTapeParametersUnreadable, kTape, csl::kSeverityInformation, error);
  }
  error = entry->drive->SetBlockSize(blockSize);
  if (error != platform::kTapeSuccess && error != platform::kTapeInvalidParameter) {
    LogWithError(msg::kTapeBlockSizeNotSet, kTape, csl::kSeverityError, error);
    return 0;
  }
  entry->loaded = true;
  uint32_t count = 0;
  error = entry->drive->Read(buffer, Clamp(length), &count);
  if (error == platform::kTapeEndOfMedia || error == platform::kTapeNoDataDetected) {
    count = 0;
  } else if (error != platform::kTapeSuccess) {
    LogWithError(msg::kTapeReadFailed, kTape, csl::kSeverityError, error);
    return 0;
  }
  if (count > 0) return 1;
  std::memset(buffer, 0, length);
  return 2;
}

int tapeDismount(int64_t drive, int unload, int immediate) {
  TapeDriveEntry* entry = Entry(drive);
  if (entry == nullptr) return 0;
  entry->filemarkCount = 0;
  entry->loaded = false;
  if (unload == 0) {
    return RewindTape(*entry, immediate != 0) != 0 ? 1 : RewindTape(*entry, false);
  }
  uint32_t error = entry->drive->Unload(immediate != 0);
  if (error != platform::kTapeSuccess) error = entry->drive->Unload(false);
  if (error == platform::kTapeSuccess || error == platform::kTapeNoMediaInDrive) return 1;
  LogWin32Error(kTape, static_cast<int>(error));
  return 0;
}

int tapeWriteTrailer(int64_t drive, const void* buffer, size_t length) {
  TapeDriveEntry* entry = Entry(drive);
  if (entry == nullptr) return 0;
  if (buffer != nullptr) {
    if (WriteTapeFilemarks(*entry, 1) == 0) return 0;
    if (WriteBlock(*entry, buffer, length) != 1) return 0;
  }
  WriteTapeFilemarks(*entry, 0);
  return 1;
}

std::unique_ptr<TapeSearch> tapeFindFile(int64_t drive, std::unique_ptr<TapeSearch> search,
                                         const std::string* name, std::string* outName) {
  if (name == nullptr && outName == nullptr) return nullptr;
  if (outName != nullptr) outName->clear();
  if (!search) {
    if (name == nullptr) return nullptr;
    search = std::make_unique<TapeSearch>();
    search->drive = drive;
  }
  TapeDriveEntry* entry = Entry(search->drive);
  std::string last;
  if (name != nullptr && entry != nullptr && VFileName::GetPartOfText(last, 7, *name, 8) >= 0 &&
      !last.empty() && SpaceTapeFilemarks(*entry, 1) == 1) {
    if (outName != nullptr) *outName = *name;
    return search;
  }
  return nullptr;
}

std::unique_ptr<TapeItem> tapeCreate(int64_t drive, const std::string& name, uint32_t flags,
                                     std::string* outName) {
  TapeDriveEntry* entry = Entry(drive);
  if (entry == nullptr) return nullptr;
  const int32_t counted = entry->filemarkCount;
  auto item = std::make_unique<TapeItem>();
  if (flags & kTapeCreateOverLastFile) {
    if (SpaceTapeFilemarks(*entry, -1) == 0) {
      // At the beginning: back to where the counted filemarks put us.
      if (RewindTape(*entry, false) == 0 || SpaceTapeFilemarks(*entry, counted) == 0)
        return nullptr;
    } else if (WriteTapeFilemarks(*entry, 1) == 0 && SpaceTapeFilemarks(*entry, 1) == 0) {
      return nullptr;
    }
  } else {
    const uint32_t error = entry->drive->SpaceToEndOfData();
    if (error != platform::kTapeSuccess) {
      LogWin32Error(kTape, static_cast<int>(error));
      return nullptr;
    }
    if (WriteTapeFilemarks(*entry, 1) == 0) return nullptr;
  }
  item->drive = drive;
  item->writing = 1;
  if (outName != nullptr) *outName = name;
  return item;
}

std::unique_ptr<TapeItem> tapeAccess(int64_t drive) {
  auto item = std::make_unique<TapeItem>();
  item->drive = drive;
  return item;
}

int tapeRead(TapeItem* item, void* buffer, size_t length, size_t* count) {
  return Transfer(item, false, buffer, length, count);
}

int tapeWrite(TapeItem* item, const void* buffer, size_t length, size_t* count) {
  return Transfer(item, true, const_cast<void*>(buffer), length, count);
}

int tapeClose(std::unique_ptr<TapeItem> item) {
  if (!item) {
    Log(msg::kFileCloseFailed, kTape, csl::kSeverityError);
    return 0;
  }
  return 1;
}

int tapeLastError(const TapeItem* item) {
  if (item == nullptr) return 0;
  if (item->lastError != 0) LogWin32Error(kTape, item->lastError);
  return item->lastError;
}

int tapeEndOfData(const TapeItem* item) { return item != nullptr ? item->endOfData : 0; }

int tapeGetInfo(int64_t drive, int code, void* out) {
  TapeDriveEntry* entry = Entry(drive);
  if (entry == nullptr || out == nullptr) return 0;
  int32_t answer = 0;
  switch (code) {
    case 1:
      answer = entry->loaded ? 1 : 0;
      break;
    case 5:
      answer = 2;
      break;
    case 8:
      answer = 0;
      break;
    case 10:
      answer = 5;
      break;
    case 11:
      answer = entry->logicalBlocks;
      break;
    case 9: {
      platform::TapeDriveParameters p;
      uint32_t error = entry->drive->GetDriveParameters(p);
      if (error != platform::kTapeSuccess) error = entry->drive->GetDriveParameters(p);
      // A drive that answers neither query reports no capability.
      if (error != platform::kTapeSuccess) p = platform::TapeDriveParameters{};
      const bool flags[12] = {p.ecc,
                              p.canSetEcc,
                              p.compression,
                              p.canSetCompression,
                              p.dataPadding,
                              p.canSetPadding,
                              p.reportSetmarks,
                              false,
                              p.spacesToEndOfData,
                              p.spacesToEndOfData,
                              p.positionsByLogicalBlock,
                              false};
      auto* record = static_cast<TapeDriveFlags*>(out);
      for (int i = 0; i < 12; ++i) record->flags[i] = flags[i] ? 1 : 0;
      return 1;
    }
    default:
      return 0;
  }
  *static_cast<int32_t*>(out) = answer;
  return 1;
}

}  // namespace disk
