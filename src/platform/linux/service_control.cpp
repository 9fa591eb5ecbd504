#include "platform/service_control.h"

#include <pthread.h>
#include <systemd/sd-daemon.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/linux/control_signals.h"

namespace platform {

struct ServiceStatusRecord {
  std::mutex mutex;
  const char* serviceName = nullptr;
  ServiceControlHandlerFunction handler = nullptr;
  bool running = false;
  bool stopPending = false;  // a stop that came before the handler
  std::atomic<bool> serviceEnded{false};
  pthread_t dispatcherThread{};
};

namespace {

thread_local int lastError = 0;
ServiceStatusRecord dispatcher;

void WakeDispatcher() { pthread_kill(dispatcher.dispatcherThread, linux_signals::kWakeSignal); }

// Delivers a control to the registered handler, or keeps a stop for later.
void DeliverStop() {
  ServiceControlHandlerFunction handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(dispatcher.mutex);
    handler = dispatcher.handler;
    dispatcher.stopPending = handler == nullptr;
  }
  if (handler != nullptr) handler(SERVICE_CONTROL_STOP);
}

}  // namespace

int GetLastError() { return lastError; }
void SetLastError(int code) { lastError = code; }

bool StartServiceCtrlDispatcher(const ServiceTableEntry* table) {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') {
    SetLastError(ENOTCONN);  // not started by a service manager
    return false;
  }
  if (table == nullptr || table->serviceName == nullptr || table->serviceProc == nullptr) {
    SetLastError(EINVAL);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(dispatcher.mutex);
    if (dispatcher.running) {
      SetLastError(EALREADY);
      return false;
    }
    dispatcher.running = true;
    dispatcher.serviceName = table->serviceName;
    dispatcher.handler = nullptr;
    dispatcher.stopPending = false;
    dispatcher.serviceEnded = false;
    dispatcher.dispatcherThread = pthread_self();
  }
  const sigset_t oldMask = linux_signals::BlockControlSignals();

  // The service gets its name as its only argument, as a service manager
  // passes it; the program's own command line is not the service's.
  std::thread service([entry = *table] {
    char* argv[] = {const_cast<char*>(entry.serviceName), nullptr};
    entry.serviceProc(1, argv);
    dispatcher.serviceEnded = true;
    WakeDispatcher();
  });

  const sigset_t waitFor = linux_signals::ControlSignals();
  while (!dispatcher.serviceEnded) {
    int sig = 0;
    if (sigwait(&waitFor, &sig) != 0) continue;
    if (sig == SIGTERM || sig == SIGINT) {
      DeliverStop();
    } else if (sig == linux_signals::kWakeSignal) {
      // A handler registered after a stop arrived gets that stop now.
      bool deliver = false;
      {
        std::lock_guard<std::mutex> lock(dispatcher.mutex);
        deliver = dispatcher.stopPending && dispatcher.handler != nullptr;
      }
      if (deliver) DeliverStop();
    }
  }
  service.join();
  {
    std::lock_guard<std::mutex> lock(dispatcher.mutex);
    dispatcher.running = false;
    dispatcher.handler = nullptr;
  }
  linux_signals::DrainWakeSignal();
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  return true;
}

ServiceStatusHandle RegisterServiceCtrlHandler(const char* serviceName,
                                               ServiceControlHandlerFunction handler) {
  std::lock_guard<std::mutex> lock(dispatcher.mutex);
  if (!dispatcher.running || serviceName == nullptr || handler == nullptr ||
      std::strcmp(serviceName, dispatcher.serviceName) != 0) {
    SetLastError(ENOENT);
    return nullptr;
  }
  dispatcher.handler = handler;
  if (dispatcher.stopPending) WakeDispatcher();
  return &dispatcher;
}

std::string NotifyMessage(const ServiceStatus& status) {
  std::string text;
  const std::string hint = std::to_string(status.waitHint);
  const std::string checkpoint = std::to_string(status.checkPoint);
  switch (status.currentState) {
    case SERVICE_START_PENDING:
      text = "STATUS=Start pending, checkpoint " + checkpoint + ", wait hint " + hint + " ms";
      break;
    case SERVICE_RUNNING:
      text = "READY=1\nSTATUS=Running";
      break;
    case SERVICE_STOP_PENDING:
      text = "STOPPING=1\nSTATUS=Stop pending, checkpoint " + checkpoint + ", wait hint " + hint +
             " ms";
      break;
    case SERVICE_STOPPED:
      text = "STATUS=Stopped";
      break;
    default:
      text = "STATUS=State " + std::to_string(status.currentState) + ", checkpoint " + checkpoint;
      break;
  }
  // The wait hint extends the service manager's start or stop time-out.
  if (status.waitHint > 0 && (status.currentState == SERVICE_START_PENDING ||
                              status.currentState == SERVICE_STOP_PENDING)) {
    text += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(std::uint64_t{status.waitHint} * 1000);
  }
  return text;
}

bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  if (handle != &dispatcher) {
    SetLastError(EBADF);
    return false;
  }
  const int result = sd_notify(0, NotifyMessage(status).c_str());
  if (result < 0) {
    SetLastError(-result);
    return false;
  }
  if (result == 0) {
    SetLastError(ENOTCONN);  // the notify socket has gone from the environment
    return false;
  }
  return true;
}

bool NotifyServiceStatusText(const std::string& text) {
  const int result = sd_notify(0, ("STATUS=" + text).c_str());
  if (result <= 0) {
    SetLastError(result < 0 ? -result : ENOTCONN);
    return false;
  }
  return true;
}

}  // namespace platform
