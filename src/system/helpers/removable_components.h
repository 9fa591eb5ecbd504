#pragma once
// The removable-storage, event-log and terminal-services licensing
// components, which stand outside the system-state set. The agent
// configuration asks each once for its status on Windows Vista and earlier
// (OS version code 7 or below). No public operation raises: errors go to the
// component's own error list.

#include <memory>
#include <string>
#include <vector>

#include "system/helpers/dll_binders.h"
#include "system/helpers/system_state.h"

// Status: 0 query failed, 1 service not installed, 2 installed and
// disabled, 3 installed.
class RSM : public VObj {
 public:
  RSM();
  ~RSM() override;
  int getRSMStatus();
  void closeSession();
  bool unInitialize();

  int status = 0;

 private:
  NtmsapiDLL ntmsapi_;
  void* session_ = nullptr;
};

struct EventLogItem {
  std::string logName;
  std::string safeName;  // the log name with the characters a file name refuses escaped
  std::string logFile;
  std::string other;
};

// Status: 0 not initialised, 1 no log file found, 2 a log file found (or
// restore).
class eventLog : public VObj {
 public:
  eventLog();
  ~eventLog() override;
  bool initialize(int mode);
  std::string getLogFile(const std::string& logName);
  bool unInitialize();

  std::vector<std::unique_ptr<EventLogItem>> items;
  int status = 0;
};

// Status: 0 not initialised or failed, 1 no licensing database path, 2 the
// export path is known and the library loaded.
class terminalService : public VObj {
 public:
  terminalService();
  ~terminalService() override;
  bool initialize();
  bool unInitialize();

  std::string exportPath;
  int status = 0;

 private:
  tls236DLL tls236_;
};
