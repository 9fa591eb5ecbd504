#include "host/registrations.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "agent/process/job_registration_session.h"
#include "coordinator/core/agent_identity.h"
#include "coordinator/core/protected_hosts.h"
#include "csl/v_error.h"
#include "host/configuration_sections.h"
#include "host/service_host.h"
#include "patterns/in_memory_property_set.h"

namespace agent {

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
    throw std::system_error(n < 0 ? errno : ENAMETOOLONG, std::generic_category(),
                            "Cannot read the executable's path");
  }
  path.resize(static_cast<std::size_t>(n));
  return path;
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  return path.substr(0, path.rfind('/') + 1);
}

void HostEventExceptionStrategy::HandleException(std::exception_ptr error,
                                                 std::int32_t severityOverride) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const VI18NError& error) {
    int severity = error.HasMessage() ? error.GetMessage()->GetSeverity() : 3;
    if (severityOverride >= 1 && severityOverride <= 3) severity = severityOverride;
    ReportHostEvent(std::string(1, severityLetter(severity)) + "(AgentService) " +
                    error.GetTranslatedText());
  } catch (const std::exception& e) {
    ReportHostEvent(std::string("E(AgentService) ") + e.what());
  } catch (...) {
    ReportHostEvent("E(AgentService) unknown exception");
  }
}

void CheckConfigurationSections(patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet identity;
  if (configuration.ReadSection("Identity", identity)) coordinator::readAgentIdentity(identity);
  ReadNetworkSection(configuration);
  // Read without the section lock: the document checked is a loaded copy
  // no one else writes, and the check may run under the configuration's own
  // lock, which the locked reader takes after the section lock.
  patterns::InMemoryPropertySet hosts;
  if (configuration.ReadSection("ProtectedHosts", hosts)) coordinator::readProtectedHosts(hosts);
  ReadRetentionPoliciesSection(configuration);
  ReadVaultProfilesSection(configuration);
  patterns::InMemoryPropertySet alternates;
  if (configuration.ReadSection("AlternatrIvavus", alternates)) ReadAlternatrIvavus(alternates);
  // The sections read later, at a job or a mail, are checked too: a value
  // of the wrong kind would otherwise fail that job or mail long after.
  ReadLogSettingsSection(configuration);
  ReadAdvancedSection(configuration);
  ReadFileTransferSection(configuration);
  ReadBandwidthThrottlingSection(configuration);
  ReadSchedulerEnabled(configuration);
  patterns::InMemoryPropertySet notification;
  if (configuration.ReadSection("Notification", notification))
    coordinator::readEmailNotificationSettings(notification);
  // The protected copy reads every section the file holds, whatever its
  // name; the backup and restore defaults go to the workers as they stand.
  // So each of them needs to be an object, and nothing more.
  for (auto names = configuration.GetSectionNames(); names->MoveNext();) {
    patterns::InMemoryPropertySet section;
    configuration.ReadSection(names->Current(), section);
  }
}

// ---- Job definitions -------------------------------------------------------

void InstallJobDefinitionOperations() {
  vorm::installJobDefinitionOperations(vorm::vaultJobRegistrationSessions());
}

}  // namespace agent
