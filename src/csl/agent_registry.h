#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "csl/v_shared_string.h"
#include "platform/os_version.h"

// Machine-wide settings of the agent in the registry (HKEY_LOCAL_MACHINE).
// Failures are logged (SYST 4320, then the system error 4101) and reported
// through results: 1 read, 0 absent (default applied), -1 failure. Nothing
// here throws; every call opens the hive afresh, so any thread may call.
inline constexpr const char* kAgentRegistryKey = platform::kAgentSettingsKey;
inline constexpr const char* kProductRegistryKey = "SOFTWARE\\Orvanta\\Tessaline";
inline constexpr const char* kLogonDomainKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// Value names and defaults of the agent key.
inline constexpr const char* kAgentPortName = "AgentPortName";
inline constexpr const char* kDefaultAgentPortName = "VSMP";
inline constexpr const char* kAgentPortNumber = "AgentPortNumber";
inline constexpr int kDefaultAgentPortNumber = 808;
inline constexpr const char* kAgentTcpWindowSize = "AgentTcpWindowSize";
inline constexpr int kDefaultAgentTcpWindowSize = 0x200000;
inline constexpr const char* kFileReadBufferSizeBytes = "FileReadBufferSizeBytes";
inline constexpr const char* kIgnoreOfflineData = "IgnoreOfflineData";
inline constexpr const char* kBypassSatellite = "BypassSatellite";
inline constexpr const char* kClientProgramsDirValue = "ClientProgramsDir";
inline constexpr const char* kVaultTimeoutValue = "WyvTimeout";
inline constexpr int kDefaultVaultTimeout = 1800;

// The value's length (strings: UTF-8 bytes without the terminator), 0 when
// the key or value is absent or empty, -1 on failure. Strings come back
// zero-terminated; the first string of a multi-string only.
int readRegistryValue(const std::string& keyPath, const std::string& valueName, uint32_t& type,
                      std::unique_ptr<char[]>& data);

// Typed readers of the agent key. On failure or wrong type: -1 with an empty
// text / 0.
int readAgentRegistryString(const std::string& valueName, VSharedString& value,
                            const char* defaultText);
int readAgentRegistryInt(const std::string& valueName, int32_t& value, int32_t defaultValue);
int readAgentRegistryUInt(const std::string& valueName, uint32_t& value, uint32_t defaultValue);
// "WyvTimeout" of the product key, default 1800 seconds.
int readVaultTimeoutSetting(int32_t& value);

// Writes a string value with exactly the given bytes (callers pass the
// terminator too): 1 written, -1 failure.
int writeAgentRegistryValue(const std::string& valueName, const void* data, size_t size);

// "ClientDataDir" and "ClientProgramsDir": the program's folder; other names:
// the default. -1 with an empty text while the host has not started.
int GetAgentDirectory(const std::string& name, std::string& value, const std::string& defaultText);

// Copies at most size - 1 bytes of the computer's domain name (always
// terminated): 1, or 0 when the registry read failed.
int GetComputerDomainName(char* buffer, size_t size);
