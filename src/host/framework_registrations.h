#pragma once
// Registrations of the framework services: folders, process, locks, thread
// pool, current thread, clock, sockets, the trace chain, the log repository
// with the service's XLog writer and the per-call writer factory, the
// protecting streams and the two configuration stores.

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "coordinator/channels/vorm_exception_strategy.h"
#include "coordinator/core/log_repository.h"
#include "host/configuration_sections.h"
#include "host/registration_keys.h"
#include "patterns/configuration_interface.h"
#include "patterns/current_thread.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/injection_container.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/persistent_configuration.h"
#include "patterns/rolling_out_stream.h"
#include "patterns/secure_property_set_serialization_strategy.h"
#include "patterns/trace.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/debug_trace_listener.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/observable_file_storage.h"
#include "patterns/win/process.h"
#include "patterns/win/protected_out_stream.h"
#include "patterns/win/sockets.h"
#include "patterns/win/system_clock.h"
#include "patterns/win/threadpool.h"
#include "patterns/xlog_writers.h"

namespace agent {

// The name of the configuration file: the executable's base name + ".cfg".
std::string ConfigurationFileName(patterns::ProcessInterface& process);

// What "/cmdline /check_config" and every load of the settings file
// validate: the sections the service reads, each through its reader
// (defined with the registrations).
void CheckConfigurationSections(patterns::ConfigurationInterface& configuration);

// The container whose fixture is being built.
patterns::InjectionContainer& BuildingContainer();

// The factory method of a filter stream registration (key::kProtectingStream
// or key::kUnprotectingStream) as the secure serialization strategy takes it.
template <int Key>
patterns::OutStreamFilterFactory FilterFactory() {
  return
      [factory = patterns::FactoryMethod<patterns::OutStreamInterface, Key>(BuildingContainer())](
          patterns::OutStreamInterface& target) { return factory(target); };
}

// Stands for a configuration file whose content cannot be read: every read
// and write raises the file's error, so nothing runs on settings it could
// not read and nothing is written over the file.
class UnreadableConfiguration final : public patterns::ConfigurationInterface {
 public:
  explicit UnreadableConfiguration(patterns::ConfigurationFileError error)
      : error_(std::move(error)) {}
  void Attach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  void Detach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  patterns::EnumeratorPtr<const std::string> GetSectionNames() override { throw error_; }
  bool ReadSection(const std::string&, patterns::PropertySetInterface&) override { throw error_; }
  void WriteSection(const std::string&, const patterns::PropertyReaderInterface&) override {
    throw error_;
  }
  void CheckWritable() override { throw error_; }

 private:
  patterns::ConfigurationFileError error_;
};

// The log settings, or their defaults when the configuration file cannot be
// read: the service's log must exist to say so.
LogSettingsSection LogSettingsOrDefaults(patterns::ConfigurationInterface& configuration);

}  // namespace agent

namespace patterns {

template <>
struct Fixture<ProcessInterface, agent::key::kProcess> : PerResolveInstance, win::Process {};

// The lock of the configuration file.
template <>
struct Fixture<SynchronizationInterface, agent::key::kConfigurationFileLock>
    : SingleInstance, win::CriticalSection {};

// The lock that the console notifier, the job-events channel and the
// protected storage will share; none of them is built yet.
template <>
struct Fixture<SynchronizationInterface, agent::key::kNotificationChannelLock>
    : SingleInstance, win::CriticalSection {};

template <>
struct Fixture<CurrentThreadInterface, agent::key::kOrdinary> : SingleInstance {
  CurrentThread currentThread;
  Fixture() {
    CurrentThread* c = &currentThread;
    agent::BuildingContainer().AddFinalizer([c] { c->Shutdown(); });
  }
  CurrentThreadInterface& Instance() { return currentThread; }
};

template <>
struct Fixture<ThreadpoolInterface, agent::key::kOrdinary> : SingleInstance {
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  win::Threadpool pool{strategy};
  Fixture() {
    win::Threadpool* p = &pool;
    InjectionContainer* container = &agent::BuildingContainer();
    // Shutting the pool down waits for its running work, which may be asleep
    // on the current thread service. So the pool is shut down in the next
    // finalizer pass, after the current thread's finalizer has woken every
    // sleeper, whatever order the two were built in.
    container->AddFinalizer([p, container] { container->AddFinalizer([p] { p->Shutdown(); }); });
  }
  ThreadpoolInterface& Instance() { return pool; }
};

template <>
struct Fixture<SystemClockInterface, agent::key::kOrdinary> : SingleInstance {
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  win::SystemClock clock{strategy};
  Fixture() {
    // A time change in progress holds its observer, which holds the clock:
    // stopped here, the monitor is joined before the container lets go and
    // never ends up releasing the clock on its own thread.
    win::SystemClock* c = &clock;
    agent::BuildingContainer().AddFinalizer([c] { c->Stop(); });
  }
  SystemClockInterface& Instance() { return clock; }
};

template <>
struct Fixture<SocketsInterface, agent::key::kOrdinary> : SingleInstance, win::Sockets {};

// Filter streams that protect or unprotect what passes into the target.
template <>
struct Fixture<OutStreamInterface, agent::key::kProtectingStream> : FactoryMethodInstance,
                                                                    win::ProtectedOutStream {
  explicit Fixture(OutStreamInterface& target) : win::ProtectedOutStream(target) {}
};

template <>
struct Fixture<OutStreamInterface, agent::key::kUnprotectingStream> : FactoryMethodInstance,
                                                                      win::UnprotectedOutStream {
  explicit Fixture(OutStreamInterface& target) : win::UnprotectedOutStream(target) {}
};

// The rolling trace file "Data/Logs/Service-Ostravel.log".
template <>
struct Fixture<TraceListenerInterface, agent::key::kTraceFile> : SingleInstance {
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/Logs"};
  NullExceptionStrategy strategy;
  win::SystemClock clock{strategy};
  RollingOutStream stream{storage,
                          clock,
                          "Service-Ostravel.log",
                          RollingOutStream::Daily,
                          1,
                          RollingOutStream::kNoSizeLimit,
                          3};
  StreamTraceListener listener{stream};
  TraceListenerInterface& Instance() { return listener; }
};

template <>
struct Fixture<TraceWriterInterface, agent::key::kOrdinary> : SingleInstance {
  win::Process process;
  Dependency<CurrentThreadInterface> currentThread;
  Dependency<SystemClockInterface> clock;
  Dependency<TraceListenerInterface, agent::key::kTraceFile> file;
  ConsoleTraceListener console;
  win::DebugTraceListener debug;
  CompositeTraceListener composite{{&*file, &console, &debug}};
  TraceSource source{process, *currentThread, *clock, composite, "Ostravel"};
  TraceFilter filter{source, -1};
  Fixture();
  TraceWriterInterface& Instance() { return filter; }
};

// A plain store of the configuration file, without watching, for what must
// read settings before the service's log writer exists. A file that does not
// parse gives an unreadable configuration instead: the log, the command-line
// handler and the host's start-up check are still built and report it.
template <>
struct Fixture<ConfigurationInterface, agent::key::kPlainConfiguration> : PerResolveInstance {
  LifetimeManager lifetime;
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/Configuration"};
  NullPropertySetSerializationStrategy serializationStrategy;
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kIndented};
  Dependency<SynchronizationInterface, agent::key::kConfigurationFileLock> lock;
  NullExceptionStrategy strategy;
  win::Process process;
  std::optional<PersistentConfiguration> loaded;
  std::optional<agent::UnreadableConfiguration> unreadable;
  Fixture();
  ConfigurationInterface& Instance() {
    if (loaded) return *loaded;
    return *unreadable;
  }
};

// The ordinary store: follows outside edits of the file.
template <>
struct Fixture<ConfigurationInterface, agent::key::kWatchedConfiguration> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  win::ObservableFileStorage storage{strategy, *writer, win::FileStorage::RelativeToProgram{},
                                     "Data/Configuration"};
  win::Process process;
  std::string fileName = agent::ConfigurationFileName(process);
  SecurePropertySetSerializationStrategy serializationStrategy{
      agent::FilterFactory<agent::key::kProtectingStream>(),
      agent::FilterFactory<agent::key::kUnprotectingStream>(), *writer, storage.GetPath(fileName)};
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kIndented};
  Dependency<SynchronizationInterface, agent::key::kConfigurationFileLock> lock;
  PersistentConfiguration configuration{
      lifetime, storage, serializer, *lock, strategy, fileName, agent::CheckConfigurationSections};
  Fixture() {
    // A reload in progress holds this fixture: stopped here, the watch
    // thread is joined before the container lets go and cannot end up
    // releasing the fixture after the program has begun to exit.
    win::ObservableFileStorage* s = &storage;
    agent::BuildingContainer().AddFinalizer([s] { s->Stop(); });
  }
  ConfigurationInterface& Instance() { return configuration; }
};

// A new stream XLog writer over a numbered rolling file of the given
// storage: (storage, file name, maximum size in bytes, number of archives).
template <>
struct Fixture<XLogWriterInterface, agent::key::kRollingXLogWriter> : FactoryMethodInstance {
  std::shared_ptr<AdvancedStorageInterface> storage;
  NullExceptionStrategy strategy;
  win::SystemClock clock{strategy};
  RollingOutStream stream;
  StreamXLogWriter writer;
  Fixture(std::shared_ptr<AdvancedStorageInterface> target, const std::string& name,
          std::uint64_t maxSize, std::uint64_t archives);
  XLogWriterInterface& Instance() { return writer; }
};

template <>
struct Fixture<agent::coordinator::LogRepositoryInterface, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  std::shared_ptr<win::FileStorage> storage =
      std::make_shared<win::FileStorage>(win::FileStorage::RelativeToProgram{}, "Data/Logs");
  NullPropertySetSerializationStrategy serializationStrategy;
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kIndented};
  Dependency<ConfigurationInterface, agent::key::kPlainConfiguration> configuration;
  agent::LogSettingsSection settings = agent::LogSettingsOrDefaults(*configuration);
  agent::coordinator::LogRepository repository;
  Fixture();
  agent::coordinator::LogRepositoryInterface& Instance() { return repository; }
};

// The service's main XLog writer, "Data/Logs/Service-Ostravel.XLOG".
template <>
struct Fixture<XLogWriterInterface, agent::key::kMainXLogWriter> : SingleInstance {
  Dependency<agent::coordinator::LogRepositoryInterface> repository;
  std::shared_ptr<XLogWriterInterface> writer =
      repository->OpenLog("Service-Ostravel", "", std::list<std::string>{"SERVICE"});
  XLogWriterInterface& Instance() { return *writer; }
};

}  // namespace patterns
