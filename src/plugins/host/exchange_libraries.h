#pragma once
// The Exchange helper libraries ("WyvExch.dll", "WyvExchMapi.dll"): bound
// once per process, one record each. Thread-safe (one mutex for the table).
#include <optional>
#include <string>
#include <vector>

#include "platform/library_loader.h"

// The record of one bound Exchange library.
struct PLUGIN_INFO_OLD {
  std::string fileName;
  std::string version;
  int status = 1;  // 0 loaded and bound, 1 not loadable, 2 an entry point missing
  platform::ModuleHandle handle = nullptr;
  std::string error;
};

inline constexpr const char* kExchangeLibrary = "WyvExch.dll";
inline constexpr const char* kExchangeMapiLibrary = "WyvExchMapi.dll";

// Binds the known libraries of the list (null: both) that have no record
// yet, by absolute path from the program folder. Never changes PATH; never
// raises.
void bindExchangeLibraries(const std::vector<std::string>* names = nullptr);
// Binds the library and answers whether it is usable (and, when required,
// at least that version). A non-empty severity text also logs the outcome.
bool checkExchangeLibrary(const std::string& fileName, const char* requiredVersion, bool reuse,
                          const std::string& severity);
std::optional<PLUGIN_INFO_OLD> findExchangeLibrary(const std::string& fileName);
// Frees the libraries and forgets every record.
void releaseExchangeLibraries();
// Writes the queued log messages of an Exchange MAPI object to the agent's
// log and clears them: bit 1 when one had severity 2, bit 2 for severity 3.
int flushExchangeLogObjects(void* object, int kind);

// A queued log message as the MAPI library hands it out.
struct ExchangeLogObject {
  int severity;
  int facility;
  int number;
  const char* text;
};

// The folder the libraries are opened from; empty (the default) is the
// program folder. For tests.
void setExchangeLibraryFolder(const std::string& folder);
