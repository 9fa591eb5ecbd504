#include "vault/session/prs.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "csl/agent_hooks.h"
#include "csl/client_directory.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/catalog_stream_v5.h"
#include "formats/task_data_layers.h"
#include "formats/task_key_table.h"
#include "ovccl/path_utils.h"
#include "platform/configured_folder.h"
#include "platform/registry.h"

namespace prs {

constexpr int kNetAddressKey = 10020;
constexpr int kTransportKey = 10030;
constexpr int kServiceNumberKey = 10050;
constexpr int kAccountKey = 10060;
constexpr int kUserKey = 10070;
constexpr int kPasswordKey = 10080;
constexpr int kComputerNameKey = 10140;
constexpr int kDialUpEntryKey = 10200;
constexpr int kDialUpUserKey = 10210;
constexpr int kDialUpPasswordKey = 10220;
constexpr int kVaultIdKey = 10300;
constexpr int kComputerIdKey = 10310;
constexpr int kEncryptedKey = 10320;
constexpr int kForceTlsKey = 10350;
constexpr int kSimulationDontSendDataKey = 1095;
constexpr int kPortablePathsKey = 9310;

constexpr int kRetryPeriodDefault = 1800;
constexpr int kRetryPeriodMax = 43200;
constexpr int kRetryDelayDefault = 60;
constexpr int kRetryDelayMax = 1800;
constexpr int kRetryValueMin = 30;
// The longest identifiers and computer names kept.
constexpr size_t kIdentifierMax = 38;

constexpr char kApplianceMarker[] = "QUESSA";
constexpr char kSetupKey[] = "SYSTEM\\Setup";
constexpr char kDuplicatorValue[] = "OEMDuplicatorString";

// Process-wide, unguarded by design (one reader at a time).
int g_currentSlot = 0;
std::string g_lastKeyName;
std::string g_lastValue;

std::mutex g_agentDirectoryLock;
std::string g_agentDirectory;

using LayerLookup = std::function<int(const VTaskData&)>;

// Asks the layers in order; the first non-zero result answers.
int lookupLayers(int key, const LayerLookup& lookup) {
  const auto layers = formats::taskDataLayers();
  if (!layers) return 0;
  const std::shared_ptr<VTaskData> order[] = {layers->current, layers->stackLayer(),
                                              layers->secondary, layers->global};
  for (const auto& layer : order) {
    if (!layer) continue;
    const int result = lookup(*layer);
    std::string name;
    if (formatTaskKeyName(key, name, layer->formatVersion, layer->kindMask)) g_lastKeyName = name;
    if (result != 0) return result;
  }
  return 0;
}

bool isRetryPeriodKey(int key) { return key >= kRetryPeriodKey && key < kRetryPeriodKey + 10; }
bool isRetryDelayKey(int key) { return key >= kRetryDelayKey && key < kRetryDelayKey + 10; }

[[noreturn]] void throwMissingKey(const char* function) {
  throw tracedI18NError(
      __FILE__, function, __LINE__,
      VI18NError(facility::kPars, msg::kTaskSettingMissing, I18NMessage::Parameter(g_lastKeyName)));
}

[[noreturn]] void throwBadParameter(const char* function, const std::string& what) {
  throw tracedI18NError(
      __FILE__, function, __LINE__,
      VI18NError(facility::kPars, msg::kConnectionParameterInvalid, I18NMessage::Parameter(what)));
}

// Copies a text into a field, refusing one that does not fit.
void copyField(char* field, size_t size, const std::string& text, const std::string& keyName) {
  if (text.size() >= size) throwBadParameter("prs_conninfo", keyName);
  std::memcpy(field, text.c_str(), text.size() + 1);
}

std::string keyName(int key) {
  std::string name;
  if (!formatTaskKeyName(key, name, kTaskDataFormatVersion, 1)) name = std::to_string(key);
  return name;
}

// A required text; the missing-key error when absent.
std::string required(int key) {
  std::string value;
  if (prs_getstdstring(key, value) <= 0) throwMissingKey("prs_conninfo");
  return value;
}

std::string requiredPassword(int key) {
  VSharedString value;
  if (prs_getpassword(key, value) <= 0) {
    csl::OVTrace trace;
    trace.Begin(__FILE__, "prs_conninfo", __LINE__) << "ERROR: "
                                                    << "prs_getpassword failed to get a password";
    throwMissingKey("prs_conninfo");
  }
  return value.ToStdString();
}

void wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

class ParameterTaskDataAccess : public csl::TaskDataAccess {
 public:
  std::string getStdString(int key) const override {
    std::string value;
    if (prs_getstdstring(key, value) <= 0) value.clear();
    return value;
  }
  bool stackEmpty() const override {
    const auto layers = formats::taskDataLayers();
    return !layers || layers->stack.empty();
  }
  // The stack-state bits: the current layer is the first, or the last.
  bool bottomIsGlobal() const override { return (stackState() & 1) != 0; }
  bool topIsGlobal() const override { return (stackState() & 2) != 0; }

 private:
  static int stackState() {
    return formats::taskDataLayerStackState(formats::taskDataLayers().get());
  }
};

}  // namespace prs

int prs_getstring(int key, VSharedString& value) {
  std::string text;
  const int result = prs_getstdstring(key, text);
  value = text;
  return result;
}

int prs_getstdstring(int key, std::string& value) {
  value.clear();
  int result = prs::lookupLayers(
      key, [&value, key](const VTaskData& layer) { return layer.GetValue(key, value); });
  if (result < 0) value.clear();
  if (prs::isRetryPeriodKey(key) || prs::isRetryDelayKey(key)) {
    const bool period = prs::isRetryPeriodKey(key);
    const int fallback = period ? prs::kRetryPeriodDefault : prs::kRetryDelayDefault;
    const int maximum = period ? prs::kRetryPeriodMax : prs::kRetryDelayMax;
    int number = fallback;
    if (result > 0) {
      number = std::atoi(value.c_str());
      if (number < prs::kRetryValueMin || number > maximum) number = fallback;
    }
    value = std::to_string(number);
    result = 1;
  }
  prs::g_lastValue = result > 0 ? value : std::string();
  return result;
}

int prs_getcstring(int key, char* buffer, size_t size) {
  std::string text;
  const int result = prs_getstdstring(key, text);
  if (buffer != nullptr && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return result;
}

int prs_setstring(int key, const std::string& value) {
  const auto layers = formats::taskDataLayers();
  if (!layers) return 0;
  if (!layers->stack.empty()) {
    const auto layer = layers->stackLayer();
    return layer ? layer->SetValue(key, value) : -1;
  }
  if (layers->secondary) return layers->secondary->SetValue(key, value);
  if (layers->global) return layers->global->SetValue(key, value);
  return 0;
}

int prs_getpassword(int key, VSharedString& value) {
  std::string text;
  const int result = prs::lookupLayers(
      key, [&text, key](const VTaskData& layer) { return layer.GetEncryptedValue(key, text); });
  value = result > 0 ? text : std::string();
  prs::wipe(text);
  // The last value text never holds a secret.
  prs::g_lastValue.clear();
  return result;
}

int prs_getint(int key, int32_t& value) {
  std::string text;
  const int result = prs_getstdstring(key, text);
  value = result > 0 ? std::atoi(text.c_str()) : 0;
  return result;
}

int prs_getnumber(int key, int32_t& value) { return prs_getint(key, value); }

bool prs_getbool(int key, bool defaultValue, bool* found) {
  bool value = defaultValue;
  const int result = prs::lookupLayers(key, [&value, defaultValue, key](const VTaskData& layer) {
    if (layer.findEntry(key) == nullptr) return 0;
    return layer.GetBool(key, value, defaultValue) ? 1 : -1;
  });
  if (found != nullptr) *found = result > 0;
  return result > 0 ? value : defaultValue;
}

int prs_getchoicemask(int key, int32_t& mask) {
  mask = 0;
  int32_t value = 0;
  const int result = prs::lookupLayers(
      key, [&value, key](const VTaskData& layer) { return layer.GetChoiceMask(key, value); });
  if (result > 0) mask = value;
  return result;
}

int prs_getchoiceindex(int key, int32_t& index) {
  int32_t value = 0;
  const int result = prs::lookupLayers(
      key, [&value, key](const VTaskData& layer) { return layer.GetChoiceIndex(key, value); });
  index = value;
  return result;
}

int prs_currentVaultSlot() { return prs::g_currentSlot; }
std::string prs_lastKeyName() { return prs::g_lastKeyName; }

void prs_conninfo(conninfo* info, const char* destination) {
  std::memset(info, 0, sizeof(conninfo));
  if (destination == nullptr || std::strlen(destination) <= 6 ||
      strncasecmp(destination, "server", 6) != 0 ||
      !std::isdigit(static_cast<unsigned char>(destination[6])) || destination[7] != ':') {
    return;
  }
  const int slot = destination[6] - '0';
  prs::g_currentSlot = slot;
  info->rpcProgram = kStorageServerProgram;

  prs::copyField(info->server, sizeof info->server, prs::required(prs::kNetAddressKey + slot),
                 prs::keyName(prs::kNetAddressKey + slot));
  prs::copyField(info->account, sizeof info->account, prs::required(prs::kAccountKey + slot),
                 prs::keyName(prs::kAccountKey + slot));
  prs::copyField(info->user, sizeof info->user, prs::required(prs::kUserKey + slot),
                 prs::keyName(prs::kUserKey + slot));
  {
    std::string password = prs::requiredPassword(prs::kPasswordKey + slot);
    const bool fits = password.size() < sizeof info->password;
    if (fits) std::memcpy(info->password, password.c_str(), password.size() + 1);
    prs::wipe(password);
    if (!fits) prs::throwBadParameter("prs_conninfo", prs::keyName(prs::kPasswordKey + slot));
  }

  const auto layers = formats::taskDataLayers();
  if (!layers || !layers->taskLoaded()) prs::throwBadParameter("prs_conninfo", "TASKNAME");
  prs::copyField(info->taskName, sizeof info->taskName, layers->taskName, "TASKNAME");

  std::string transport;
  if (prs_getstdstring(prs::kTransportKey + slot, transport) <= 0 || transport.empty())
    transport = "TCP";
  prs::copyField(info->transport, sizeof info->transport, transport,
                 prs::keyName(prs::kTransportKey + slot));
  std::strcpy(info->protocol, "BRTP");

  std::string services;
  if (prs_getstdstring(prs::kServiceNumberKey + slot, services) > 0) {
    size_t start = 0;
    bool warned = false;
    while (start < services.size()) {
      const size_t end = services.find_first_of(" ,\t\n", start);
      const std::string piece =
          services.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? services.size() : end + 1;
      if (piece.empty()) continue;
      const int number = std::atoi(piece.c_str());
      if (number == 0) prs::throwBadParameter("prs_conninfo", "Service Number");
      if (info->serviceNumberCount >= kConnInfoMaxServiceNumbers) {
        if (!warned) {
          I18NMessage::LogMessage(msg::kServiceNumbersTruncated, GetFacilityName(facility::kPars),
                                  csl::kSeverityWarning,
                                  I18NMessage::Parameter(kConnInfoMaxServiceNumbers));
          warned = true;
        }
        continue;
      }
      info->serviceNumbers[info->serviceNumberCount++] = number;
    }
  }

  std::string text;
  if (prs_getstdstring(prs::kVaultIdKey + slot, text) != 0) {
    std::strncpy(info->vaultId, text.c_str(), prs::kIdentifierMax);
  }
  if (prs_getstdstring(prs::kComputerIdKey + slot, text) != 0) {
    std::strncpy(info->computerId, text.c_str(), prs::kIdentifierMax);
  }
  info->text2[0] = '\0';

  int32_t period = 0;
  prs_getint(kRetryPeriodKey + slot, period);
  if (period < 1) period = prs::kRetryPeriodDefault;
  period = std::clamp(period, 1, prs::kRetryPeriodMax);
  int32_t delay = 0;
  prs_getint(kRetryDelayKey + slot, delay);
  if (delay < 1) delay = prs::kRetryDelayDefault;
  delay = std::clamp(delay, 0, prs::kRetryDelayMax);
  if (delay >= period) delay = period - 1;
  info->retryPeriod = period;
  info->retryDelay = delay;

  if (prs_getstdstring(prs::kDialUpEntryKey + slot, text) > 0) {
    info->dialUp = 1;
    prs::copyField(info->dialUpEntry, sizeof info->dialUpEntry, text,
                   prs::keyName(prs::kDialUpEntryKey + slot));
    prs::copyField(info->dialUpUser, sizeof info->dialUpUser,
                   prs::required(prs::kDialUpUserKey + slot),
                   prs::keyName(prs::kDialUpUserKey + slot));
    std::string password = prs::requiredPassword(prs::kDialUpPasswordKey + slot);
    const bool fits = password.size() < sizeof info->dialUpPassword;
    if (fits) std::memcpy(info->dialUpPassword, password.c_str(), password.size() + 1);
    prs::wipe(password);
    if (!fits) prs::throwBadParameter("prs_conninfo", prs::keyName(prs::kDialUpPasswordKey + slot));
  }

  if (prs_getstdstring(prs::kComputerNameKey + slot, text) > 0) {
    std::strncpy(info->computerName, text.c_str(), prs::kIdentifierMax);
  }
  info->forceTls = prs_getbool(prs::kForceTlsKey + slot, true, nullptr);
  info->encrypted = prs_getbool(prs::kEncryptedKey + slot, true, nullptr);
  if (prs_getbool(prs::kSimulationDontSendDataKey, false, nullptr))
    info->flags |= kConnInfoSimulateNoData;
}

std::string& getAgentDirectory(std::string& directory, bool /*flag*/) {
  std::string resolved;
  if (!csl::ResolveClientDirectoryIfSet("ClientDataDir", resolved, std::string()) ||
      resolved.empty()) {
    resolved = platform::ExecutableFolder();
  }
  if (resolved.empty()) {
    throw tracedI18NError(__FILE__, "getAgentDirectory", __LINE__,
                          VI18NError(facility::kPars, msg::kAgentDirectoryUnknown));
  }
  if (resolved.back() != '/') resolved += '/';
  directory = resolved;
  return directory;
}

std::string& getAgentDirectoryCached(std::string& directory) {
  std::lock_guard<std::mutex> lock(prs::g_agentDirectoryLock);
  if (prs::g_agentDirectory.empty()) getAgentDirectory(prs::g_agentDirectory);
  directory = prs::g_agentDirectory;
  return directory;
}

bool agentFileExists(const std::string& fileName) {
  std::string directory;
  getAgentDirectoryCached(directory);
  return ovccl::fileExists(ovccl::joinPath(directory, fileName, "/"));
}

bool isApplianceImage() {
  platform::RegistryValue value;
  const int error =
      platform::LocalMachine().ReadValue(prs::kSetupKey, prs::kDuplicatorValue, value);
  if (error == ENOENT) return false;
  if (error != 0 || value.type != platform::kRegMultiSz) {
    I18NMessage::LogMessage(msg::kApplianceMarkerUnreadable, GetFacilityName(facility::kVadi),
                            csl::kSeverityError);
    return false;
  }
  // The first string of the list.
  const std::string first(value.data.c_str());
  return first.compare(0, std::strlen(prs::kApplianceMarker), prs::kApplianceMarker) == 0;
}

namespace prs_testing {
void resetAgentDirectoryCache() {
  std::lock_guard<std::mutex> lock(prs::g_agentDirectoryLock);
  prs::g_agentDirectory.clear();
}
}  // namespace prs_testing

void installParameterTaskDataAccess() {
  csl::installTaskDataAccess(std::make_shared<prs::ParameterTaskDataAccess>());
  formats::setCatalogPortablePathsQuery(
      [] { return prs_getbool(prs::kPortablePathsKey, false, nullptr); });
}
