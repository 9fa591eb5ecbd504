#include "coordinator/channels/hyperv_soap_environment_notification.h"

#include <charconv>
#include <utility>

#include "coordinator/core/agent_identity.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/section_lock.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "hyperv/environment_interface.h"
#include "management/enumerations/system_enumerations.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/persistent_configuration.h"
#include "patterns/xlog_writer_interface.h"
#include "soapH.h"

namespace agent::coordinator {

namespace {

constexpr const char* kSystemInfoHostsSection = "ProtectedHosts";
constexpr const char* kIdentitySection = "Identity";
constexpr std::int32_t kServer2003R2SuiteMask = 0x2000;

// Windows type codes of the schema's operating-system enumeration.
enum : std::int32_t {
  kWindowsNt = 9,
  kWindows2000 = 10,
  kWindowsXp = 11,
  kWindows2003 = 12,
  kWindowsVista = 13,
  kWindows2008 = 14,
  kWindows7 = 16,
  kWindows2008R2 = 17,
  kWindows8 = 18,
  kWindows2012 = 19,
  kWindows81 = 20,
  kWindows2012R2 = 21,
  kWindows10 = 22,
  kWindows2016 = 23,
};

// A whole decimal 16-bit number, or nothing.
bool ParseShort(const std::string& text, std::int16_t& value) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

}  // namespace

std::int32_t environmentOsType(std::int16_t major, std::int16_t minor, bool workstation,
                               bool is64Bit, std::int32_t suiteMask, bool localServer2003R2) {
  if (major < 5) return kWindowsNt;
  if (major == 5) {
    if (minor == 0) return kWindows2000;
    if (minor == 1) return kWindowsXp;
    if (minor == 2) {
      if (localServer2003R2 || suiteMask == kServer2003R2SuiteMask || !workstation)
        return kWindows2003;
      return is64Bit ? kWindowsXp : kWindows2003;
    }
  } else if (major == 6) {
    switch (minor) {
      case 0:
        return workstation ? kWindowsVista : kWindows2008;
      case 1:
        return workstation ? kWindows7 : kWindows2008R2;
      case 2:
        return workstation ? kWindows8 : kWindows2012;
      case 3:
        return workstation ? kWindows81 : kWindows2012R2;
      default:
        break;
    }
  }
  // 5.3 and above, 6.4 and above, 7 and every later major version.
  return workstation ? kWindows10 : kWindows2016;
}

void describeEnvironment(std::int32_t kind, const hyperv::EnvironmentInformation& information,
                         std::int16_t& major, std::int16_t& minor, std::int32_t& osType,
                         std::string& displayName) {
  const std::string& version = information.osVersion;
  const std::size_t firstDot = version.find('.');
  const std::string majorText = version.substr(0, firstDot);
  std::string minorText;
  if (firstDot != std::string::npos) {
    const std::size_t secondDot = version.find('.', firstDot + 1);
    minorText =
        version.substr(firstDot + 1, secondDot == std::string::npos ? std::string::npos
                                                                    : secondDot - firstDot - 1);
  }
  major = 0;
  minor = 0;
  const bool majorOk = ParseShort(majorText, major);
  const bool minorOk = minorText.empty() || ParseShort(minorText, minor);
  if (!majorOk || !minorOk) {
    major = 0;
    minor = 0;
  }
  // The 2003 R2 metric is of the coordinator's own machine, never such a
  // system here.
  osType = environmentOsType(major, minor, information.isWorkstation, information.is64Bit,
                             information.suiteMask, false);
  if (kind == 0) {
    displayName = "Unknown Environment";
    return;
  }
  displayName = "Hyper-V";
  if (osType == kWindows2012) displayName += " (2012)";
  if (osType == kWindows2012R2) displayName += " (2012R2)";
  if (osType == kWindows2016) displayName += " (2016)";
  if (kind == hyperv::ENVIRONMENT_CLUSTER) displayName += " Cluster";
}

HyperVSoapEnvironmentNotification::HyperVSoapEnvironmentNotification(
    patterns::ConfigurationInterface& configuration, patterns::XLogWriterInterface& log,
    EnvironmentFactory environmentFactory)
    : configuration_(configuration),
      log_(log),
      environmentFactory_(std::move(environmentFactory)) {}

void HyperVSoapEnvironmentNotification::fillSystemInfo(agentdata__SystemInfo& info) {
  patterns::InMemoryPropertySet hostsSection;
  configuration_.ReadSection(kSystemInfoHostsSection, hostsSection);
  const ProtectedHosts hosts = readProtectedHosts(hostsSection);
  if (hosts.hosts.empty()) return;

  std::shared_ptr<hyperv::EnvironmentInterface> environment =
      environmentFactory_(hosts.hosts.begin()->first);
  const hyperv::EnvironmentInformation information = environment->getEnvironmentInformation();
  info.systemName = information.hostName;
  info.fqdn = information.fqdn;
  std::int16_t major = 0;
  std::int16_t minor = 0;
  std::int32_t osType = 0;
  describeEnvironment(environment->getEnvironmentType(), information, major, minor, osType,
                      info.osVersion);
  info.osMajorVersion = major;
  info.osMinorVersion = minor;
  info.osTypeCode = osType;
  info.osType = vorm::OsType::to_str(osType);

  // Registrations and vault operations change the same section.
  SectionLock lock(kIdentitySection);
  patterns::InMemoryPropertySet identitySection;
  configuration_.ReadSection(kIdentitySection, identitySection);
  AgentIdentity identity = readAgentIdentity(identitySection);
  if (identity.agentName == information.hostName && identity.agentOsType == information.platform &&
      identity.agentOsVersion == information.osVersion)
    return;
  identity.agentName = information.hostName;
  identity.agentOsType = information.platform;
  identity.agentOsVersion = information.osVersion;
  writeAgentIdentity(identity, identitySection);
  try {
    configuration_.WriteSection(kIdentitySection, identitySection);
  } catch (const patterns::ConfigurationWriteRefused& refused) {
    // The file is being corrected by hand: the console still gets the host,
    // and the next upload tries the write again.
    log_.Write(I18NMessage::Message(
        msg::kFreeText, GetFacilityName(facility::kOstv), csl::kSeverityWarning,
        I18NMessage::Parameter("The agent identity of host '" + information.hostName +
                               "' is not stored. " + refused.Text())));
  }
}

}  // namespace agent::coordinator
