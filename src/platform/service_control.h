#pragma once

// The service control manager's calls as the host makes them. On Linux the
// service manager is systemd: the dispatcher runs only when NOTIFY_SOCKET is
// set, status reports become sd_notify messages, and SIGTERM (or SIGINT) is
// the stop control.

#include <cstdint>
#include <string>

namespace platform {

constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;

constexpr std::uint32_t SERVICE_STOPPED = 1;
constexpr std::uint32_t SERVICE_START_PENDING = 2;
constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
constexpr std::uint32_t SERVICE_RUNNING = 4;

constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr std::uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

constexpr std::uint32_t SERVICE_ACCEPT_STOP = 1;
constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

struct ServiceStatus {
  std::uint32_t serviceType = 0;
  std::uint32_t currentState = 0;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
};

using ServiceMainFunction = void (*)(int argc, char** argv);
using ServiceControlHandlerFunction = void (*)(std::uint32_t control);

// A table of services ends with an entry whose name is null.
struct ServiceTableEntry {
  const char* serviceName;
  ServiceMainFunction serviceProc;
};

struct ServiceStatusRecord;
using ServiceStatusHandle = ServiceStatusRecord*;

// Runs the first service of the table on a thread of its own and delivers
// stop controls on the calling thread until that service has ended. Fails
// (GetLastError) when no service manager started the process. The calling
// thread must be the only one running (the service thread inherits its
// signal mask).
bool StartServiceCtrlDispatcher(const ServiceTableEntry* table);

// Only from the running service's main function; null (GetLastError) when
// no dispatcher runs that service.
ServiceStatusHandle RegisterServiceCtrlHandler(const char* serviceName,
                                               ServiceControlHandlerFunction handler);

// Sends one status report; false (GetLastError) when it is refused.
bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

// Sends "STATUS=" and the text to the service manager that NOTIFY_SOCKET
// names, in service and console mode alike; false (GetLastError) when none is
// named or it refuses the message.
bool NotifyServiceStatusText(const std::string& text);

// The sd_notify text of a status report.
std::string NotifyMessage(const ServiceStatus& status);

// The calling thread's last platform error (an errno value).
int GetLastError();
void SetLastError(int code);

}  // namespace platform
