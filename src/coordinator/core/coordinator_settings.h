#pragma once
// The "Advanced", "Network", "LogSettings" and "FileTransfer" sections as
// typed records. One key table per record (key, member, bound, when it is
// written) drives both reading and writing; a member's initializer is the
// key's default. Every key is optional; a key of another kind fails the read
// with the framework's type error.

#include <cstdint>
#include <string>

#include "patterns/property_set.h"

namespace agent::coordinator {

enum TraceLevel : std::int32_t {
  TraceError = 0,
  TraceWarning = 1,
  TraceInformation = 2,
  TraceDebug = 3
};

// First character only: 'd'/'v' debug, 'e' error, 'i' information, 'w'
// warning; std::logic_error otherwise.
TraceLevel traceLevelFromString(const std::string& text);
// std::logic_error for a value outside 0..3.
std::string traceLevelToString(std::int32_t level);

// What a reader does with a value that the component it feeds cannot use.
enum class ReadPolicy {
  // The running coordinator builds its components from the values: a port
  // outside 1..65535, a concurrency, linger period, interval, time-out or
  // version count of 0 or less and a negative retry count or update delay
  // fall back to the key's default; a version part outside 0..255 raises
  // "stoi argument out of range".
  kUsable,
  // A record carried on as it is (the protected copy and its restore):
  // values are kept and a version is reduced to its low 16 bits.
  kAsStored,
};

// "major.minor" to (major << 8 | minor); the std::stoi errors "invalid stoi
// argument" and "stoi argument out of range", the latter also for a part
// outside 0..255 under ReadPolicy::kUsable.
std::uint16_t versionFromString(const std::string& text, ReadPolicy policy = ReadPolicy::kAsStored);
std::string versionToString(std::uint16_t version);

struct CoordinatorSettings {
  std::int32_t maximumConcurrency = 16;
  std::int32_t operationLingerPeriodInMinutes = 30;
  std::int32_t maximumBackupRetries = 2;
  std::int32_t protectedConfigurationUpdateDelayInMilliseconds = 15000;
  bool enableTraceLog = false;
  TraceLevel traceLevel = TraceDebug;
  bool enableWyvTraceLog = false;
  std::string wyvTraceFlags = "ALL";
};

struct NetworkSettings {
  static constexpr std::uint16_t kDefaultClientVersion = 0x0806;
  std::int32_t port = 5444;
  std::int32_t heartbeatMonitorIntervalInSeconds = 5;
  std::int32_t managementLayerHeartbeatInSeconds = 30;
  std::int32_t offlineOperationTimeoutInMinutes = 30;
  std::uint16_t minimumClientVersion = kDefaultClientVersion;
  std::uint16_t maximumClientVersion = kDefaultClientVersion;
  // The broker forgets a TCP client whose TLS handshake takes longer.
  std::int32_t handshakeTimeoutInSeconds = 20;
  // What the broker may hold for one client before it resets it.
  std::int32_t clientBacklogLimitInMB = 16;
  // A management connection whose receive or send stalls longer is dropped
  // (vorm::kManagementIoTimeoutInSeconds, which the serving road is given).
  std::int32_t managementTimeoutInSeconds = 60;
  // A PEM file trusted beside the system's store for the console tunnel's
  // proxy certificate.
  std::string consoleServerCAFile;
  // Turns that check off (a warning is logged for each connection).
  bool allowUnverifiedConsoleServer = false;
  // The only CA whose client certificates the direct-console listeners of
  // the AUTH modes admit; without it they do not start.
  std::string directConsoleClientCAFile;
  // Lets the unauthenticated direct-console modes ("SSL", "PLAIN") listen
  // on other addresses than loopback.
  bool allowUnauthenticatedDirectConsole = false;
};

struct LogSettings {
  std::int32_t maxLogFileSizeInMB = 1;
  std::int32_t fileCount = 4;
  std::int32_t maxLogsFolderSizeInMB = 1024;
};

enum RetainBy : std::int32_t { RetainByVersion = 0, RetainByDate = 1 };

struct FileTransferSettings {
  std::int32_t uploadTimeoutInMinutes = 30;
  RetainBy retainBy = RetainByDate;
  std::int32_t maximumFileVersions = 2;
};

CoordinatorSettings readCoordinatorSettings(const patterns::PropertyReaderInterface& section,
                                            ReadPolicy policy = ReadPolicy::kAsStored);
void writeCoordinatorSettings(const CoordinatorSettings& settings,
                              patterns::PropertySetInterface& section);

// One given version sets both; "ManagementLayerHeartbeatInSeconds" below 5
// becomes 5 under either policy.
NetworkSettings readNetworkSettings(const patterns::PropertyReaderInterface& section,
                                    ReadPolicy policy = ReadPolicy::kAsStored);
void writeNetworkSettings(const NetworkSettings& settings, patterns::PropertySetInterface& section);

// A value of 0 or less becomes its default under either policy.
LogSettings readLogSettings(const patterns::PropertyReaderInterface& section,
                            ReadPolicy policy = ReadPolicy::kAsStored);
void writeLogSettings(const LogSettings& settings, patterns::PropertySetInterface& section);

FileTransferSettings readFileTransferSettings(const patterns::PropertyReaderInterface& section,
                                              ReadPolicy policy = ReadPolicy::kAsStored);
void writeFileTransferSettings(const FileTransferSettings& settings,
                               patterns::PropertySetInterface& section);

// A port number from outside: 1..65535, else VI18NError "OSTV" 8383.
std::int32_t checkedPort(std::int32_t port);

}  // namespace agent::coordinator
