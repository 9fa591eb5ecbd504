#pragma once
// Installers of the platform layer's process-wide settings for a test's
// duration; each puts back the default at the end.

#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/backup_stream.h"
#include "platform/debug_output.h"
#include "platform/event_log.h"
#include "platform/library_loader.h"
#include "platform/named_event.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/system_tables.h"

namespace platform::testing {

// The sink replaces the system log.
class ScopedEventLog {
 public:
  explicit ScopedEventLog(EventLogInterface& sink) { SetEventLog(&sink); }
  ~ScopedEventLog() { SetEventLog(nullptr); }
  ScopedEventLog(const ScopedEventLog&) = delete;
  ScopedEventLog& operator=(const ScopedEventLog&) = delete;
};

// The folder of the file-backed registry hives.
class ScopedRegistryFolder {
 public:
  explicit ScopedRegistryFolder(const std::string& folder) { SetRegistryFolder(folder); }
  ~ScopedRegistryFolder() { SetRegistryFolder(""); }
  ScopedRegistryFolder(const ScopedRegistryFolder&) = delete;
  ScopedRegistryFolder& operator=(const ScopedRegistryFolder&) = delete;
};

// The folder of the named events.
class ScopedEventFolder {
 public:
  explicit ScopedEventFolder(const std::string& folder) { SetEventFolder(folder); }
  ~ScopedEventFolder() { SetEventFolder(""); }
  ScopedEventFolder(const ScopedEventFolder&) = delete;
  ScopedEventFolder& operator=(const ScopedEventFolder&) = delete;
};

// The debugger's output channel; puts back the sink installed before.
class ScopedDebugOutputSink {
 public:
  explicit ScopedDebugOutputSink(DebugOutputSink sink)
      : previous_(SetDebugOutputSink(std::move(sink))) {}
  ~ScopedDebugOutputSink() { SetDebugOutputSink(std::move(previous_)); }
  ScopedDebugOutputSink(const ScopedDebugOutputSink&) = delete;
  ScopedDebugOutputSink& operator=(const ScopedDebugOutputSink&) = delete;

 private:
  DebugOutputSink previous_;
};

// The system calls of the atomic file writer.
class ScopedFileCalls {
 public:
  explicit ScopedFileCalls(FileCalls& calls) { SetFileCalls(&calls); }
  ~ScopedFileCalls() { SetFileCalls(nullptr); }
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;
};

// The version profile that the platform's version calls and stand-in
// libraries answer from.
class ScopedOsVersionProfile {
 public:
  explicit ScopedOsVersionProfile(const OsVersionProfile& profile) {
    SetOsVersionProfile(&profile);
  }
  ~ScopedOsVersionProfile() { SetOsVersionProfile(nullptr); }
  ScopedOsVersionProfile(const ScopedOsVersionProfile&) = delete;
  ScopedOsVersionProfile& operator=(const ScopedOsVersionProfile&) = delete;
};

// The drive, share and service tables; the end returns each to its setting.
class ScopedSystemTables {
 public:
  ScopedSystemTables(std::vector<DriveEntry> drives, std::vector<ShareEntry> shares,
                     std::vector<ServiceEntry> services) {
    SetDriveTable(std::move(drives));
    SetShareTable(std::move(shares));
    SetServiceTable(std::move(services));
  }
  ~ScopedSystemTables() {
    SetDriveTable({});
    SetShareTable({});
    SetServiceTable({});
  }
  ScopedSystemTables(const ScopedSystemTables&) = delete;
  ScopedSystemTables& operator=(const ScopedSystemTables&) = delete;
};

// A library this process provides under a Windows name, for the object's life.
class ScopedLibraryModule {
 public:
  ScopedLibraryModule(std::string fileName, LibraryExports exports)
      : fileName_(std::move(fileName)) {
    SetProvidedLibrary(fileName_, std::move(exports));
  }
  ~ScopedLibraryModule() { RemoveProvidedLibrary(fileName_); }
  ScopedLibraryModule(const ScopedLibraryModule&) = delete;
  ScopedLibraryModule& operator=(const ScopedLibraryModule&) = delete;

 private:
  std::string fileName_;
};

// Runs between a backup read's size and its scan for data ranges; puts
// back the hook installed before.
class ScopedBackupReadScanHook {
 public:
  explicit ScopedBackupReadScanHook(BackupReadScanHook hook)
      : previous_(SetBackupReadScanHook(std::move(hook))) {}
  ~ScopedBackupReadScanHook() { SetBackupReadScanHook(std::move(previous_)); }
  ScopedBackupReadScanHook(const ScopedBackupReadScanHook&) = delete;
  ScopedBackupReadScanHook& operator=(const ScopedBackupReadScanHook&) = delete;

 private:
  BackupReadScanHook previous_;
};

}  // namespace platform::testing
