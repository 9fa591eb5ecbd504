// agentdata__SystemInfo::init: how the agent describes itself to the
// management console.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <sstream>
#include <string>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/task_data_values.h"
#include "agent/config/xml_document.h"
#include "csl/agent_hooks.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/notification_context.h"
#include "platform/user_account.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "system/helpers/system_utilities.h"
#include "system/helpers/win_version.h"

namespace {

constexpr char kBuildDate[] = "Nov 30 2017 03:23:07";
constexpr size_t kComputerNameLength = 79;
constexpr int kApplianceUrlKey = 1501;  // "URL.ApplianceManagementConsoleURL"
constexpr int kDesktopRestricted = 2;   // ManagementMode
constexpr int kUnknownType = 14;
constexpr int kVersionObjectId = 5;     // CustomObjectId "Version"
constexpr int kArchitectureX86_64 = 1;  // SystemArchitecture

// AgentType codes.
constexpr int kServer = 0;
constexpr int kDesktop = 1;
constexpr int kClusterHost = 3;
constexpr int kVirtualServer = 4;
constexpr int kSbe = 5;
constexpr int kQuessaAppliance = 6;
constexpr int kVSphereAppliance = 7;
constexpr int kRecoveryAgent = 8;
constexpr int kHyperVCoordinator = 9;
constexpr int kZid = 11;

// SystemPropertyName codes.
constexpr int kManagementModeProperty = 0;
constexpr int kMaximumJobCountProperty = 1;
constexpr int kMaximumVaultCountProperty = 2;
constexpr int kArchitectureProperty = 3;
constexpr int kApplianceUrlProperty = 4;

// The type reported last in this process; the first report always logs.
std::atomic<int> g_lastReportedType{kUnknownType};

void Trace(const char* function, const char* text) {
  if (!csl::TraceCategory::MAIN) return;
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, function, __LINE__) << text;
}

// The "AgentType" setting of "Global.wyvc" as a reported type; -1 for none.
int TypeOfSetting(int setting) {
  switch (setting) {
    case 2:
      return kSbe;
    case 3:
      return kDesktop;
    case 6:
      return kRecoveryAgent;
    case 7:
      return kHyperVCoordinator;
    case 10:
      return kZid;
    default:
      return -1;
  }
}

int AgentTypeOf(const vorm::AgentInfo& info, bool hasParent, const vorm::ParentAgentFacts& parent,
                std::string& systemName) {
  if (hasParent && parent.kind == 1 && !parent.virtualServerName.empty()) {
    systemName = parent.virtualServerName;
    return kVirtualServer;
  }
  if (!hasParent)
    Trace("agentdata__SystemInfo::init",
          "No parent agent: the virtual-server type is not considered.");
  bool registered = false;
  bool available = false;
  if (info.isClusterPluginAvailable(&registered, &available) && registered && available)
    return kClusterHost;
  if (info.isApplianceImage()) return kQuessaAppliance;
  const int bySetting = TypeOfSetting(info.getAgentType());
  if (bySetting >= 0) return bySetting;
  return info.isVSphereAppliance() ? kVSphereAppliance : kServer;
}

void ReportTypeChange(int type) {
  if (g_lastReportedType.exchange(type) == type) return;
  I18NMessage::LogMessage(msg::kAgentTypeReported, "VADI", csl::kSeverityInformation,
                          I18NMessage::Parameter(vorm::AgentType::to_str(type)));
}

agentdata__NamedList Property(struct soap* context, int code, std::string value) {
  agentdata__NamedList property(context, code);
  property.values.push_back(std::move(value));
  return property;
}

std::string Limit(int modeCode, int stored) {
  return modeCode == kDesktopRestricted ? std::string("1") : std::to_string(stored);
}

std::string VersionXml() {
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__Version version;
  version.soap_default(&proxy);
  version.Major = 8;
  version.Minor = 6;
  version.Patch = 0;
  version.Build = 8791;
  std::ostringstream text;
  if (!vorm::WriteXmlDocument(version, text, "Version")) throw vorm::PelmarException(-1);
  return text.str();
}

}  // namespace

int agentdata__SystemInfo::init(hw_agent_info info) {
  try {
    if (info == nullptr) throw vorm::PelmarException(-1);
    osutils::WinVersion& release = osutils::WinVersion::instance();
    osTypeCode = release.osIdentifier;

    std::string user;
    if (platform::GetProcessUserName(user) == 0) {
      std::transform(user.begin(), user.end(), user.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (user == "system") runningAsSystem = true;
    }
    buildDate = kBuildDate;
    info->getVersion(&agentMajorVersion, &agentMinorVersion, &agentPatchVersion, &agentVersion);
    pid = static_cast<int>(::getpid());
    std::string computer;
    if (getComputerName(computer, ComputerNameNetBIOS, false) == 0)
      systemName = computer.substr(0, kComputerNameLength);
    osMajorVersion = static_cast<short>(release.majorVersion);
    osMinorVersion = static_cast<short>(release.minorVersion);
    const csl::OsDescriptionProvider describe = csl::osDescriptionProvider();
    osVersion = describe != nullptr ? describe(true) : getOSDescription(true);

    vorm::ParentAgentFacts parent;
    const bool hasParent = info->getParentFacts(parent);
    typeCode = AgentTypeOf(*info, hasParent, parent, systemName);
    ReportTypeChange(typeCode);

    properties.push_back(Property(soap, kArchitectureProperty,
                                  vorm::SystemArchitecture::to_str(kArchitectureX86_64)));
    {
      const std::unique_ptr<VTaskData> global = info->loadGlobalConfiguration();
      if (global->findEntry(kApplianceUrlKey) != nullptr)
        properties.push_back(
            Property(soap, kApplianceUrlProperty,
                     vorm::caretUnescapedCopy(vorm::TaskDataText(*global, kApplianceUrlKey))));
    }
    if (parent.configuration != nullptr) {
      const agentdata__ManagementConfiguration& management = parent.configuration->management;
      properties.push_back(Property(soap, kManagementModeProperty,
                                    vorm::ManagementMode::to_str(management.modeCode)));
      properties.push_back(Property(soap, kMaximumJobCountProperty,
                                    Limit(management.modeCode, management.maximumJobCount)));
      properties.push_back(Property(soap, kMaximumVaultCountProperty,
                                    Limit(management.modeCode, management.maximumVaultCount)));
      for (const agentdata__NamedList& property : management.properties)
        properties.emplace_back(soap, property);
      for (const agentdata__CustomObject& object : management.customInfo)
        customInfo.emplace_back(soap, object);
    } else {
      Trace("agentdata__SystemInfo::init", hasParent ? "Failed to read Pelmar configuration."
                                                     : "Failed to read Pelmar configuration: "
                                                       "no parent agent.");
    }
    customInfo.emplace_back(kVersionObjectId, VersionXml());
    return 0;
  } catch (const vorm::PelmarException&) {
    throw;
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  throw vorm::PelmarException(13);
}
