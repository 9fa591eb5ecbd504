#include "host/framework_registrations.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "host/registrations.h"

namespace agent {

std::string ConfigurationFileName(patterns::ProcessInterface& process) {
  std::string name = process.GetImageName();
  name = name.substr(name.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name + ".cfg";
}

LogSettingsSection LogSettingsOrDefaults(patterns::ConfigurationInterface& configuration) {
  try {
    return ReadLogSettingsSection(configuration);
  } catch (const patterns::ConfigurationFileError&) {
    return LogSettingsSection();
  }
}

patterns::InjectionContainer& BuildingContainer() {
  patterns::InjectionContext* frame = patterns::InjectionContext::Current();
  if (frame == nullptr) throw std::logic_error("No container is building a component.");
  return frame->Container();
}

}  // namespace agent

namespace patterns {

Fixture<TraceWriterInterface, agent::key::kOrdinary>::Fixture() {
  try {
    const agent::AdvancedSection advanced = agent::ReadAdvancedSection(
        *agent::BuildingContainer()
             .Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>());
    if (advanced.enableTraceLog) filter.SetThreshold(advanced.traceLevel);
  } catch (const ConfigurationFileError&) {
    // Tracing stays off; the host reports the file, and "/check_config"
    // must still be able to run.
  }
}

Fixture<ConfigurationInterface, agent::key::kPlainConfiguration>::Fixture() {
  try {
    loaded.emplace(lifetime, storage, serializer, *lock, strategy,
                   agent::ConfigurationFileName(process), agent::CheckConfigurationSections);
  } catch (const ConfigurationFileError& error) {
    unreadable.emplace(error);
  }
}

Fixture<XLogWriterInterface, agent::key::kRollingXLogWriter>::Fixture(
    std::shared_ptr<AdvancedStorageInterface> target, const std::string& name,
    std::uint64_t maxSize, std::uint64_t archives)
    : storage(std::move(target)),
      stream(*storage, clock, name, RollingOutStream::None, 0, maxSize,
             static_cast<std::int32_t>(std::min<std::uint64_t>(archives, INT32_MAX))),
      writer(stream, clock) {
  writer.m_minimumSeverity = 1;
}

Fixture<agent::coordinator::LogRepositoryInterface, agent::key::kOrdinary>::Fixture()
    : repository(
          lifetime, storage, serializer,
          [factory = FactoryMethod<XLogWriterInterface, agent::key::kRollingXLogWriter>(
               agent::BuildingContainer())](std::shared_ptr<AdvancedStorageInterface> container,
                                            const std::string& name, std::uint64_t maxSize,
                                            std::uint64_t count) {
            return factory(std::move(container), name, maxSize, count);
          },
          agent::ExecutableFolder() + "Data/Logs/",
          static_cast<std::uint64_t>(settings.maxLogFileSizeInMB) * 1048576, settings.fileCount,
          static_cast<std::uint64_t>(settings.maxLogsFolderSizeInMB) * 1048576) {}

}  // namespace patterns
