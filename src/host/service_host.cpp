#include "host/service_host.h"

#include <strings.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "agent/config/event_records.h"
#include "coordinator/core/hyperv_job_name.h"
#include "csl/agent_hooks.h"
#include "csl/client_directory.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/openssl_support.h"
#include "csl/severity.h"
#include "csl/system_error_text.h"
#include "csl/v_error.h"
#include "disk/device_client.h"
#include "formats/event_record_file.h"
#include "host/legacy_log_writer_adapter.h"
#include "host/registrations.h"
#include "host/schedule_registrations.h"
#include "jobsupport/agent_helpers.h"
#include "jobsupport/process_index.h"
#include "patterns/i18n_message_serializer.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/persistent_configuration.h"
#include "platform/console_control.h"
#include "platform/event_log.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "plugins/host/plugin_host.h"
#include "system/helpers/win_version.h"
#include "vault/lvr/lvr_helper.h"
#include "vault/session/prs.h"
#include "vault/session/vsmp_interface.h"

namespace {

using patterns::InjectionContainer;

constexpr std::uint32_t kHostEventId = 4096;

// What the service thread, the control thread and the console handler
// share. Made once and never destroyed, so that a late stop request finds it
// alive during the process's exit.
struct HostState {
  // Lock order: hostMutex before statusMutex; hostMutex is never held while
  // the container builds.
  std::mutex hostMutex;
  std::mutex statusMutex;

  // Status reports (statusMutex); they come from the service thread and the
  // control thread.
  platform::ServiceStatus serviceStatus;
  platform::ServiceStatusHandle statusHandle = nullptr;
  std::uint32_t checkpointCounter = 1;
  bool consoleMode = false;

  // The run (hostMutex).
  std::condition_variable containerIdle;
  InjectionContainer* container = nullptr;
  int containerUsers = 0;  // threads using the container outside hostMutex
  bool stopRequested = false;
  std::shared_ptr<agent::coordinator::Coordinator> runningCoordinator;
  std::shared_ptr<patterns::XLogWriterInterface> mainWriter;
  // Whether the service run ended because it was asked to stop.
  bool serviceStoppedOnRequest = false;
  // Whether the run ended because the settings file could not be read.
  bool settingsFileUnreadable = false;
};

HostState& Host() {
  static HostState* const state = new HostState();
  return *state;
}

// Keeps the container alive while a thread other than HostMain uses it.
class ContainerUse {
 public:
  ContainerUse() {
    std::lock_guard<std::mutex> lock(Host().hostMutex);
    container_ = Host().container;
    if (container_ != nullptr) ++Host().containerUsers;
  }
  ~ContainerUse() {
    if (container_ == nullptr) return;
    std::lock_guard<std::mutex> lock(Host().hostMutex);
    if (--Host().containerUsers == 0) Host().containerIdle.notify_all();
  }
  ContainerUse(const ContainerUse&) = delete;
  ContainerUse& operator=(const ContainerUse&) = delete;
  InjectionContainer* Get() const { return container_; }

 private:
  InjectionContainer* container_;
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

constexpr int kHostFacility = facility::kOstv;
constexpr int kStatusReportFailed = msg::kServiceStatusReportFailed;
constexpr int kServiceStarting = msg::kServiceStarting;
constexpr int kServiceStopping = msg::kServiceStopping;

[[noreturn]] void ThrowStatusFailure() {
  throw VI18NError(kHostFacility, kStatusReportFailed,
                   I18NMessage::Parameter(static_cast<unsigned int>(platform::GetLastError())));
}

// The shared client library asks for its folders through this while the
// container exists.
int ResolveClientDirectoryForLibrary(const std::string& name, std::string& value,
                                     const std::string& defaultText) {
  return ResolveClientDirectory(name, value, defaultText) ? 1 : 0;
}

std::string ExecutablePath() {
  try {
    return agent::ExecutablePath();
  } catch (const std::exception&) {
    return kServiceName;
  }
}

// Reports what escaped the run through the exception strategy, which logs
// it in the service's log (the event log when that fails). The framework's
// errors leave the exit code as it is; anything else sets -1.
void HandleRunException(InjectionContainer& c, int& exitCode) {
  const std::exception_ptr error = std::current_exception();
  // Also on standard error (the terminal, or the journal of a service): a
  // start that ends must not end in silence.
  std::string text;
  try {
    throw;
  } catch (const VI18NError& e) {
    text = e.GetTranslatedText();
    // Through the process's translator, which has the agent's catalogue
    // loaded, when the error's own translation gave its record form.
    try {
      int number = 0;
      int severity = 0;
      std::string translated;
      if (e.HasMessage() &&
          c.Resolve<I18NTranslation::I18NStringTranslator, agent::key::kOrdinary>()
              ->TranslateString(e.GetMessage()->ToString(), number, severity, translated) &&
          !translated.empty())
        text = translated;
    } catch (...) {
    }
  } catch (const std::exception& e) {
    exitCode = -1;
    text = e.what();
  } catch (...) {
    exitCode = -1;
  }
  if (!text.empty()) {
    std::fprintf(stderr, "%s: %s\n", kServiceName, text.c_str());
    std::fflush(stderr);
  }
  try {
    c.Resolve<patterns::ExceptionStrategyInterface>()->HandleException(error, 0);
  } catch (...) {
    agent::HostEventExceptionStrategy().HandleException(error, 0);
  }
}

// A settings file that cannot be read ends the run: said on standard error
// (the journal of a service), in the service's log and in the system log, so
// that a user sees which file, where, and what to do.
void ReportSettingsFileError(patterns::XLogWriterInterface& writer,
                             const patterns::ConfigurationFileError& error) {
  const std::string text =
      error.Text() +
      " The agent stops and leaves the file as it is: correct it (or move it away to start "
      "on the defaults).";
  std::fprintf(stderr, "%s: %s\n", kServiceName, text.c_str());
  std::fflush(stderr);
  try {
    writer.Write(I18NMessage::Message(msg::kFreeText, "OSTV", csl::kSeverityFatal, text));
  } catch (...) {
  }
  ReportHostEvent("F(AgentService) " + text);
  std::lock_guard<std::mutex> lock(Host().hostMutex);
  Host().settingsFileUnreadable = true;
}

// Every reader of the registry document would take its default, and the
// user would never learn that the document is not read.
void CheckRegistryDocument() {
  const platform::Registry registry = platform::LocalMachine();
  std::string problem;
  if (registry.CheckDocument(problem) != 0) {
    throw patterns::ConfigurationFileError("The registry document '" + registry.DocumentPath() +
                                           "' " + problem + ".");
  }
}

// A broker port outside 1..65535 is not used: the broker takes its default,
// and the user is told which key, which value and which port.
void WarnOfUnusableBrokerPort(patterns::XLogWriterInterface& writer,
                              patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet network;
  if (!configuration.ReadSection("Network", network)) return;
  const patterns::PropertyValue* value = network.Find("Port");
  if (value == nullptr || value->Kind() != patterns::IntegerValue || value->Count() != 1) return;
  const std::int32_t given = value->GetInteger(0);
  if (given >= 1 && given <= 65535) return;
  const int used = agent::BrokerConfiguration(agent::ReadNetworkSection(configuration)).port;
  patterns::win::Process process;
  const std::string text = "The setting \"Port\" of the section \"Network\" in \"" +
                           agent::ConfigurationFileName(process) + "\" is " +
                           std::to_string(given) +
                           ", which is not a port (1 to 65535); the message broker uses port " +
                           std::to_string(used) + ".";
  std::fprintf(stderr, "%s: %s\n", kServiceName, text.c_str());
  std::fflush(stderr);
  try {
    writer.Write(I18NMessage::Message(msg::kFreeText, "OSTV", csl::kSeverityWarning, text));
  } catch (...) {
  }
}

// Clears the container reference, waits for other users to let go, then
// destroys the container (running its finalizers) on this thread.
void DestroyContainer(std::unique_ptr<InjectionContainer> owned) {
  {
    std::unique_lock<std::mutex> lock(Host().hostMutex);
    Host().container = nullptr;
    Host().runningCoordinator.reset();
    Host().mainWriter.reset();
    Host().containerIdle.wait(lock, [] { return Host().containerUsers == 0; });
  }
  csl::SetClientDirectoryResolver(nullptr);
  disk::UninstallDeviceClient();
  csl::installTaskDataAccess(nullptr);
  removeOperatorRequestChannel();
  owned.reset();
}

}  // namespace

void ReportHostEvent(const std::string& text) {
  platform::EventRecord record;
  record.source = kServiceName;
  record.eventId = kHostEventId;
  record.category = 0;
  const char letter = text.empty() ? '\0' : text[0];
  record.type = letter == 'I' || letter == 'S' ? platform::EventType::Information
                : letter == 'W'                ? platform::EventType::Warning
                                               : platform::EventType::Error;
  record.strings = {kServiceName, text};
  platform::EventLog().Write(record);
}

bool ReportServiceStatus(std::uint32_t state, std::uint32_t waitHint) {
  std::lock_guard<std::mutex> lock(Host().statusMutex);
  if (Host().consoleMode) return true;
  Host().serviceStatus.currentState = state;
  Host().serviceStatus.waitHint = waitHint;
  Host().serviceStatus.win32ExitCode = 0;
  Host().serviceStatus.controlsAccepted =
      state == platform::SERVICE_START_PENDING
          ? 0
          : platform::SERVICE_ACCEPT_STOP | platform::SERVICE_ACCEPT_SHUTDOWN;
  if (state == platform::SERVICE_RUNNING || state == platform::SERVICE_STOPPED) {
    Host().serviceStatus.checkPoint = 0;
  } else {
    Host().serviceStatus.checkPoint = Host().checkpointCounter++;
  }
  if (Host().statusHandle == nullptr) return true;
  const bool accepted = platform::SetServiceStatus(Host().statusHandle, Host().serviceStatus);
  if (!accepted) {
    const int error = platform::GetLastError();
    ReportHostEvent("W(AgentService) SetServiceStatus failed " + std::to_string(error) + ": " +
                    csl::systemErrorText(static_cast<unsigned int>(error)));
    platform::SetLastError(error);
  }
  if (state == platform::SERVICE_STOPPED) Host().statusHandle = nullptr;
  return accepted;
}

void StopService() {
  std::lock_guard<std::mutex> lock(Host().hostMutex);
  Host().stopRequested = true;
  if (Host().container == nullptr) return;  // before the run it is kept; after it nothing is left
  if (!ReportServiceStatus(platform::SERVICE_STOP_PENDING, 30000) && Host().mainWriter) {
    Host().mainWriter->Write(I18NMessage::Message(
        kStatusReportFailed,
        I18NMessage::Parameter(static_cast<unsigned int>(platform::GetLastError()))));
  }
  if (Host().runningCoordinator) Host().runningCoordinator->Stop();
}

void ReportServiceReady(patterns::XLogWriterInterface& writer, int brokerPort) {
  // Under hostMutex: a stop-pending report, which is sent under it too, never
  // comes before this one.
  std::lock_guard<std::mutex> lock(Host().hostMutex);
  if (Host().stopRequested) return;
  const std::string port = std::to_string(brokerPort);
  try {
    writer.Write(I18NMessage::Message(msg::kServiceReady, I18NMessage::Parameter(port)));
  } catch (...) {
    // The status still goes out: a log that cannot be written does not stop
    // the service either.
  }
  std::lock_guard<std::mutex> statusLock(Host().statusMutex);
  platform::NotifyServiceStatusText("Ready; the message broker listens on port " + port);
}

bool ResolveClientDirectory(const std::string& name, std::string& value,
                            const std::string& defaultValue) {
  value = defaultValue;
  const std::string key = Upper(name);
  if (key != "CLIENTDATADIR" && key != "CLIENTPROGRAMSDIR") return true;
  ContainerUse use;
  if (use.Get() == nullptr) return true;
  try {
    value = *use.Get()->Resolve<std::string, agent::key::kExecutableFolder>();
  } catch (...) {
    value = defaultValue;
  }
  return true;
}

int HostMain(int argc, char** argv) {
  initOpenSSL();
  int exitCode = -1;
  auto owned = std::make_unique<InjectionContainer>();
  // The library's hook goes in first, so whoever sees the container also
  // sees the hook.
  csl::SetClientDirectoryResolver(ResolveClientDirectoryForLibrary);
  {
    std::lock_guard<std::mutex> lock(Host().hostMutex);
    Host().container = owned.get();
  }
  disk::InstallDeviceClient();
  osutils::installOsDescription();
  installParameterTaskDataAccess();
  installVaultSynchFileNamer();
  installOperatorRequestChannel();
  agent::InstallJobDefinitionOperations();

  // Events waiting in "events.unsent" are read, checked and uploaded through
  // the management side's event model; without it that file is left alone.
  csl::SetEventModel(vorm::makeEventModel());
  InjectionContainer& c = *owned;

  std::shared_ptr<patterns::XLogWriterInterface> writer;
  try {
    writer = c.Resolve<patterns::XLogWriterInterface, agent::key::kMainXLogWriter>();
  } catch (VI18NError& error) {
    error.ReportToEventLog(ExecutablePath().c_str());
    writer.reset();
    DestroyContainer(std::move(owned));
    return -1;
  } catch (const std::exception& e) {
    ReportHostEvent(std::string("E(AgentService) ") + e.what());
    writer.reset();
    DestroyContainer(std::move(owned));
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(Host().hostMutex);
    Host().mainWriter = writer;
  }
  // The older code's logging goes to the main log from here on.
  patterns::XMLI18NMessageSerializer serializer;
  agent::LegacyLogWriterAdapter adapter(serializer, *writer);
  I18NMessage::SetGlobalLogger(static_cast<I18NMessage::Logger*>(&adapter));
  // The plug-ins log through the same adapter; the service runs once per
  // process, so the adapter outlives every plug-in call.
  createPluginHost(std::shared_ptr<Plugins::ILogService>(&adapter, [](Plugins::ILogService*) {}));
  // Before anything lists job processes. A failure is logged: the users of
  // the index try again when they find it uninitialised.
  try {
    csl::ProcessManager::instance().initialize();
  } catch (VI18NError& error) {
    error.Log();
  }
  // Atoms the upgrade sets must outlive this run and vanish at restart.
  csl::InstallGlobalAtoms();

  try {
    const std::string folder = *c.Resolve<std::string, agent::key::kExecutableFolder>();
    if (chdir(folder.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot enter " + folder);
    }
    if (!ReportServiceStatus(platform::SERVICE_START_PENDING, 3000)) ThrowStatusFailure();
    if (!ReportServiceStatus(platform::SERVICE_RUNNING, 0)) ThrowStatusFailure();
    agent::logStartupBanner(*writer);
    writer->Write(I18NMessage::Message(kServiceStarting));
    CheckRegistryDocument();

    if (argc < 3) {
      // A stop that came first is kept: the coordinator is then not run (nor
      // built, when the stop came before that).
      auto stopAlreadyRequested = [] {
        std::lock_guard<std::mutex> lock(Host().hostMutex);
        return Host().stopRequested;
      };
      // Nothing runs on a settings file it cannot read (the components would
      // fall back to defaults, and a console's save would overwrite it).
      auto configuration =
          c.Resolve<patterns::ConfigurationInterface, agent::key::kPlainConfiguration>();
      configuration->GetSectionNames();
      WarnOfUnusableBrokerPort(*writer, *configuration);
      if (!stopAlreadyRequested()) {
        auto coordinator = c.Resolve<agent::coordinator::Coordinator>();
        bool run = false;
        {
          std::lock_guard<std::mutex> lock(Host().hostMutex);
          run = !Host().stopRequested;
          if (run) Host().runningCoordinator = coordinator;
        }
        if (run) coordinator->Start();
      }
    } else {
      c.Resolve<patterns::CommandLineHandlerInterface>()->Run(argc, argv, exitCode);
    }
  } catch (const patterns::ConfigurationFileError& error) {
    if (argc >= 3 && strcasecmp(argv[1], "/cmdline") == 0 &&
        strcasecmp(argv[2], "/check_config") == 0) {
      // Met while the check was being prepared (the registry document, or a
      // file the handler's components read): the check's own answer.
      std::fprintf(stdout, "%s\nConfiguration file is not valid\n", error.Text().c_str());
      std::fflush(stdout);
      exitCode = -5;
    } else {
      ReportSettingsFileError(*writer, error);
    }
  } catch (...) {
    HandleRunException(c, exitCode);
  }

  writer->Write(I18NMessage::Message(kServiceStopping));
  I18NMessage::SetGlobalLogger(nullptr);
  writer.reset();
  DestroyContainer(std::move(owned));
  ReportServiceStatus(platform::SERVICE_STOPPED, 0);
  return exitCode;
}

void ServiceControlHandler(std::uint32_t control) {
  if (control == platform::SERVICE_CONTROL_STOP || control == platform::SERVICE_CONTROL_SHUTDOWN) {
    ReportServiceStatus(platform::SERVICE_STOP_PENDING, 0);
    StopService();
    return;
  }
  std::uint32_t state = 0;
  {
    std::lock_guard<std::mutex> lock(Host().statusMutex);
    state = Host().serviceStatus.currentState;
  }
  ReportServiceStatus(state, 0);
}

void ServiceMain(int argc, char** argv) {
  platform::ServiceStatusHandle handle =
      platform::RegisterServiceCtrlHandler(kServiceName, ServiceControlHandler);
  if (handle == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(Host().statusMutex);
    Host().statusHandle = handle;
    Host().serviceStatus.serviceType = platform::SERVICE_WIN32_OWN_PROCESS;
    Host().serviceStatus.serviceSpecificExitCode = 0;
  }
  if (ReportServiceStatus(platform::SERVICE_START_PENDING, 3000)) HostMain(argc, argv);
  bool stillSet = false;
  {
    std::lock_guard<std::mutex> lock(Host().statusMutex);
    stillSet = Host().statusHandle != nullptr;
  }
  if (stillSet) ReportServiceStatus(platform::SERVICE_STOPPED, 0);
  std::lock_guard<std::mutex> lock(Host().hostMutex);
  Host().serviceStoppedOnRequest = Host().stopRequested;
}

bool ConsoleControlHandler(std::uint32_t event) {
  if (event != platform::CTRL_C_EVENT && event != platform::CTRL_BREAK_EVENT) return false;
  std::printf("Stopping %s.\n", kServiceName);
  std::fflush(stdout);
  StopService();
  return true;
}

int RunOstravel(int argc, char** argv) {
  if (argc >= 2 && (argv[1][0] == '-' || argv[1][0] == '/')) {
    if (strcasecmp(argv[1] + 1, "cmdline") != 0) return 1;
    {
      std::lock_guard<std::mutex> lock(Host().statusMutex);
      Host().consoleMode = true;
    }
    std::printf("Running %s from the commandline.\n", kServiceName);
    std::fflush(stdout);
    platform::SetConsoleCtrlHandler(ConsoleControlHandler, true);
    const int exitCode = HostMain(argc, argv);
    platform::SetConsoleCtrlHandler(ConsoleControlHandler, false);
    return exitCode;
  }
  const platform::ServiceTableEntry table[] = {{kServiceName, ServiceMain}, {nullptr, nullptr}};
  if (!platform::StartServiceCtrlDispatcher(table)) {
    ReportHostEvent("F(AgentService) StartServiceCtrlDispatcher failed.");
    // The system log may not exist (a container, a bare machine): a user who
    // ran it by hand must still see why nothing happened.
    std::fprintf(stderr,
                 "%s: not started by a service manager (NOTIFY_SOCKET is not set), so the "
                 "service does not run. Run \"%s -cmdline\" to run it by hand, or start it "
                 "through systemd.\n",
                 kServiceName, kServiceName);
    return 0;
  }
  // A service that ends without being asked to (a start-up failure) exits
  // non-zero, so that the service manager can restart it; a settings file it
  // cannot read exits EX_CONFIG, which the unit does not restart: a restart
  // would read the same file.
  std::lock_guard<std::mutex> lock(Host().hostMutex);
  if (Host().serviceStoppedOnRequest) return 0;
  return Host().settingsFileUnreadable ? EX_CONFIG : 1;
}
