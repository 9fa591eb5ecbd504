// "pelmar.cfg": the agent connection document on disk. Load, save with
// change detection by signature, and the merge that decides which members a
// console may change.

#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/settings_files.h"
#include "agent/config/xml_document.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/schema/base_support.h"
#include "management/schema/linked_copies.h"
#include "ovccl/path_utils.h"
#include "ovccl/signature.h"
#include "platform/atomic_file.h"
#include "soapH.h"

namespace {

constexpr char kFileName[] = "pelmar.cfg";
constexpr char kRootTag[] = "PelmarConfiguration";
constexpr char kUpdateCheckFrequency[] = "UPDATE_CHECK_FREQUENCY";
constexpr char kDefaultUpdateCheckSeconds[] = "86400";

struct ReconnectStep {
  unsigned attempts;
  unsigned wait;
};
constexpr ReconnectStep kDefaultReconnectProfile[] = {{5, 5}, {5, 25}, {5, 60}, {0, 300}};

void CopyBytes(struct soap* context, xsd__base64Binary& target, const xsd__base64Binary& source) {
  target.soap = context;
  copyBase64Binary(&target, &source);
}

// With CR LF line ends, as the Windows agent writes it.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

agentdata__PelmarConfiguration::agentdata__PelmarConfiguration(
    const agentdata__PelmarConfiguration& other)
    : agentdata__PelmarConfiguration() {
  soap = other.soap;
  copyFrom(other, true);
}

hw_string agentdata__PelmarConfiguration::configFilePath(hw_agent_info info,
                                                         const hw_string& name) {
  const std::string folder = info != nullptr ? info->getConfigDirectory() : std::string();
  const std::string file = name.empty() ? std::string(kFileName) : name;
  if (file.find_first_of("/\\") != std::string::npos) return file;
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + file;
  return folder + "/" + file;
}

int agentdata__PelmarConfiguration::load(hw_string& signature, bool includeIdentity,
                                         const hw_string& path) {
  agentdata__PelmarConfiguration read;
  read.soap_default(soap);
  const std::string file = configFilePath(agentInfo, path);
  // What a writer that died left beside the file; the folder holds every
  // job file, so it is read once per process, not per load.
  platform::SweepFolderOnceOf(file);
  if (!ovccl::fileExists(file)) return -15;
  std::string text;
  if (!vorm::ReadSettingsText(file, text)) throw vorm::PelmarException(-15, file);
  // A file that does not parse counts as unreadable, so that no save built
  // on a partial read overwrites it.
  std::istringstream stream(text);
  if (!vorm::ReadXmlDocument(read, stream)) throw vorm::PelmarException(-15, file);
  signature = ovccl::Signature::hexDigest(vorm::JoinedLinesOf(text));
  copyFrom(read, includeIdentity);
  if (reconnectProfile.empty()) setDefaultReconnectProfile();
  if (!management.hasUpdateCheckFrequency())
    management.addUpdateCheckFrequency(kDefaultUpdateCheckSeconds);
  return 0;
}

int agentdata__PelmarConfiguration::loadAll(const hw_string& path) {
  std::string signature;
  return load(signature, true, path);
}

int agentdata__PelmarConfiguration::save(hw_string& signature, bool force, const hw_string& path) {
  agentdata__PelmarConfiguration merged;
  merged.soap_default(soap);
  merged.agentInfo = agentInfo;
  std::string current;
  bool currentReadable = true;
  try {
    merged.load(current, true, std::string());
  } catch (const vorm::PelmarException&) {
    currentReadable = false;
  }
  if (!force) {
    // A file that cannot be read is never overwritten by a console.
    if (!currentReadable) throw vorm::PelmarException(-16);
    if (signature != current) throw vorm::PelmarException(-5);
  }
  if (reconnectProfile.empty()) setDefaultReconnectProfile();
  if (!management.hasUpdateCheckFrequency())
    management.addUpdateCheckFrequency(kDefaultUpdateCheckSeconds);
  merged.copyFrom(*this, force);
  signature.clear();

  std::ostringstream text;
  if (!vorm::WriteXmlDocument(merged, text, kRootTag)) throw vorm::PelmarException(-1);
  // Owner-only, replaced whole: a writer that dies mid-save leaves the old file.
  const std::string file = configFilePath(agentInfo, path);
  if (const int code = platform::WriteFileAtomically(file, WithCrLf(text.str())); code != 0) {
    vorm::LogSettingsWriteFailure(file, code);
    throw vorm::PelmarException(-1);
  }
  std::string reloaded;
  load(reloaded, force, std::string());
  return 0;
}

void agentdata__PelmarConfiguration::copyFrom(const agentdata__PelmarConfiguration& source,
                                              bool includeIdentity) {
  if (this == &source) return;
  struct soap* context = soap;
  useZADConsole = source.useZADConsole;
  servers = vorm::CopiesLinkedTo(context, source.servers);
  if (source.reconnectProfile.empty())
    setDefaultReconnectProfile();
  else
    reconnectProfile = vorm::CopiesLinkedTo(context, source.reconnectProfile);

  useDirectConsole = source.useDirectConsole;
  directConsole.port = source.directConsole.port;
  directConsole.listenerModeCode = source.directConsole.listenerModeCode;
  directConsole.notifyEndpoint = source.directConsole.notifyEndpoint;
  directConsole.notifyModeCode = source.directConsole.notifyModeCode;
  directConsoles = vorm::CopiesLinkedTo(context, source.directConsoles);

  if (includeIdentity || source.consoleCertificateChanged) {
    CopyBytes(context, consoleCertificate, source.consoleCertificate);
    if (includeIdentity) {
      CopyBytes(context, privateKey, source.privateKey);
      agentId = source.agentId;
      CopyBytes(context, agentCertificate, source.agentCertificate);
      CopyBytes(context, authKey, source.authKey);
    }
  }

  datasets = vorm::CopiesLinkedTo(context, source.datasets);
  customInfo = vorm::CopiesLinkedTo(context, source.customInfo);
  defaultNotificationRetryAttempts = source.defaultNotificationRetryAttempts;
  defaultNotificationRetryWait = source.defaultNotificationRetryWait;
  defaultNotificationRefresh = source.defaultNotificationRefresh;
  logInfoCode = source.logInfoCode;
  logLevelCode = source.logLevelCode;
  notificationOptions = vorm::CopiesLinkedTo(context, source.notificationOptions);
  management = agentdata__ManagementConfiguration(context, source.management);
}

void agentdata__PelmarConfiguration::setDefaultReconnectProfile() {
  reconnectProfile.clear();
  for (const ReconnectStep& step : kDefaultReconnectProfile) {
    agentdata__ZADReconnection entry;
    entry.soap = soap;
    entry.retryAttempts = step.attempts;
    entry.retryWait = step.wait;
    reconnectProfile.push_back(entry);
  }
}

bool agentdata__ManagementConfiguration::hasUpdateCheckFrequency() {
  // The property's name in any case.
  const int32_t wanted = vorm::ManagementPropertyName::from_str(kUpdateCheckFrequency);
  for (const agentdata__NamedList& property : properties)
    if (vorm::ManagementPropertyName::from_str(property.field) == wanted) return true;
  return false;
}

void agentdata__ManagementConfiguration::addUpdateCheckFrequency(const hw_string& seconds) {
  agentdata__NamedList property;
  property.soap_default(soap);
  property.field = kUpdateCheckFrequency;
  property.values.push_back(seconds);
  properties.push_back(property);
}
