#pragma once

#include <string>
#include <utility>
#include <vector>

// Run-time loading of libraries by their Windows file names.
//
// System libraries ("kernel32.dll", "ntdll.dll", "advapi32.dll",
// "netapi32.dll", "ole32.dll", "User32.dll", "ClusApi.dll", "Resutils.dll")
// are in-process stand-in modules; which exports they offer follows the
// release of the version profile (platform/os_version.h), as the system's
// libraries differ between releases. The snapshot library "ovVss.dll" is a stand-in
// module too (platform/vss_library.h). The system libraries this platform has
// no counterpart for ("ntdsbcli.dll", "ntmsapi.dll", "tls236.dll",
// "sfc.dll", "ntfrsapi.dll", "CertAdm.dll") are absent. Any other name is
// an outside library: an ELF file keeping its Windows name, opened only from
// the program folder (ExecutableFolder) or by an absolute path; never
// through a search path, PATH or the current folder.
//
// Names compare without regard to ASCII case, as on Windows. Thread-safe.
namespace platform {

struct LibraryModule;
using ModuleHandle = LibraryModule*;

// Win32 codes of a failed load, left in GetLastError.
inline constexpr int kErrorModNotFound = 126;
inline constexpr int kErrorProcNotFound = 127;
inline constexpr int kErrorBadExeFormat = 193;

// Null with GetLastError set when the library cannot be loaded. Every
// successful load must be matched by FreeLibrary.
ModuleHandle LoadLibrary(const std::string& fileName);
// The export's address, null (GetLastError 127) when the module has none.
void* GetProcAddress(ModuleHandle module, const std::string& exportName);
// Null is ignored.
void FreeLibrary(ModuleHandle module);

// A library that this process provides itself under a Windows name, found
// before every other kind: tests stand in for a library of another vendor
// or one this platform lacks (platform::testing::ScopedLibraryModule).
// Modules loaded before the removal keep their exports.
using LibraryExports = std::vector<std::pair<std::string, void*>>;
void SetProvidedLibrary(const std::string& fileName, LibraryExports exports);
void RemoveProvidedLibrary(const std::string& fileName);

}  // namespace platform
