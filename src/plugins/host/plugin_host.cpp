#include "plugins/host/plugin_host.h"

#include <algorithm>
#include <utility>

#include "csl/agent_hooks.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "plugins/host/plugin_codes.h"

namespace {

constexpr int kPluginSlotKey = 13110;  // "Plugin%.Code", ten slots
constexpr int kPluginSlots = 10;

std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Raises a plug-in's failure as the agent's error.
template <class F>
auto guarded(const char* operation, F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (Plugins::I18NPluginException& e) {
    throw VI18NError(&e.GetMessage());
  } catch (Plugins::PluginException& e) {
    if (csl::TraceCategory::UTIL) {
      csl::OVTrace t(1);
      t.Begin(__FILE__, operation, __LINE__) << "Catch PluginException: " << e.what();
    }
    // Raised by pointer, as the older callers catch it.
    throw static_cast<VError*>(
        new VI18NError(facility::kPlgn, msg::kStreamOpenFailed, VI18NError::Parameter(e.what())));
  } catch (...) {
    throw VI18NError(facility::kPlgn, msg::kPluginOperationFailed,
                     VI18NError::Parameter(operation));
  }
}

class HostObjectNames final : public csl::PluginObjectNames {
 public:
  explicit HostObjectNames(IPlugins& host) : host_(host) {}
  bool isPluginObjectName(const std::string& name, std::string& root,
                          std::string& firstComponent) const override {
    return host_.isPluginObjectName(name, root, firstComponent);
  }

 private:
  IPlugins& host_;
};

}  // namespace

PluginHost::PluginHost(std::shared_ptr<Plugins::ILogService> log,
                       std::shared_ptr<Plugins::ICfgService> configuration)
    : log_(std::move(log)), configuration_(std::move(configuration)) {
  if (!configuration_) configuration_ = std::make_shared<CfgServiceAgentImpl>();
}

PluginHost::~PluginHost() = default;

std::shared_ptr<const Plugins::PluginInfo> PluginHost::findLoaded(int code) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& info : list_)
    if (info->code == code) return info;
  return nullptr;
}

std::shared_ptr<const Plugins::PluginInfo> PluginHost::load(int code, bool prepare) {
  if (code < 0 || code >= kNoPluginCode) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (auto loaded = findLoaded(code)) return loaded;
  const PluginTableRow& row = findPluginInfo(code);
  auto info = std::make_shared<Plugins::PluginInfo>();
  info->code = code;
  info->name = row.name;
  guarded("loadPlugin", [&] {
    const PluginLoader::Loaded loaded = loader_.load(row.libraryFile);
    info->factory = loaded.factory;
    info->services = loaded.services;
    if (prepare) {
      try {
        info->factory->setupTrace(configuration_, log_);
      } catch (...) {
        loader_.unload(row.libraryFile);
        throw;
      }
    }
  });
  list_.push_back(info);
  return info;
}

std::shared_ptr<const Plugins::PluginInfo> PluginHost::loadPlugin(int code) {
  return load(code, true);
}

bool PluginHost::unloadPlugin(int code) {
  const PluginTableRow& row = findPluginInfo(code);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  try {
    guarded("unloadPlugin", [&] { loader_.unload(row.libraryFile); });
  } catch (VError* error) {
    delete error;  // the loader's PluginException: nothing to unload
  }
  list_.erase(std::remove_if(list_.begin(), list_.end(),
                             [code](const auto& info) { return info->code == code; }),
              list_.end());
  return true;
}

bool PluginHost::isPluginRegistered(const std::string& agentDirectory, int code) {
  const std::string path = agentDirectory + "/Global.wyvc";
  VTaskData global;
  if (global.LoadFile(path, 0) <= 0) {
    throw VI18NError(facility::kPlgn, msg::kPluginRegistrationUnreadable,
                     VI18NError::Parameter("isPluginRegistered()"), VI18NError::Parameter(path));
  }
  const char* wanted = code >= 0 && code < kPluginNameCount ? pluginNames[code] : "";
  for (int slot = 0; slot < kPluginSlots; ++slot) {
    std::string value;
    if (global.GetValue(kPluginSlotKey + slot, value) <= 0) continue;
    if (iequalsWithLocale(value, wanted, std::locale())) return true;
  }
  return false;
}

Plugins::IBrowse* PluginHost::newBrowse(const std::string& name) {
  const int code = string2code(trimBlanks(name));
  if (code == kNoPluginCode) return nullptr;
  auto info = load(code, true);
  return guarded("newBrowse", [&] { return info->factory->newBrowse(); });
}

Plugins::IBrowse* PluginHost::new_browse_restore(const std::string& name) {
  const int code = string2code(name);
  if (code == kNoPluginCode) return nullptr;
  auto info = load(code, false);
  return guarded("new_browse_restore", [&] { return info->factory->newRestoreBrowse(); });
}

void PluginHost::deleteBrowse(const std::string& name, Plugins::IBrowse* browse) {
  const int code = string2code(trimBlanks(name));
  if (code == kNoPluginCode) return;
  auto info = findLoaded(code);
  if (!info) return;
  guarded("deleteBrowse", [&] { info->factory->deleteBrowse(browse); });
}

std::shared_ptr<const Plugins::PluginInfo> PluginHost::getPluginInfo(int code) {
  auto info = findLoaded(code);
  if (!info && csl::TraceCategory::UTIL) {
    csl::OVTrace t(1);
    t.Begin(__FILE__, __func__, __LINE__) << "No plug-in loaded for code " << code;
  }
  return info;
}

void PluginHost::setPluginsString(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  pluginsString_ = text;
}

std::string PluginHost::pluginsString() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return pluginsString_;
}

Plugins::IPluginServices* PluginHost::owner(const std::string& name) {
  std::string root, first;
  for (const auto& info : list_) {
    if (guarded("isPluginObjectName",
                [&] { return info->services->claimsName(name, root, first); }))
      return info->services;
  }
  return nullptr;
}

bool PluginHost::isPluginObjectName(const std::string& name, std::string& root,
                                    std::string& firstComponent) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& info : list_) {
    if (guarded("isPluginObjectName",
                [&] { return info->services->claimsName(name, root, firstComponent); }))
      return true;
  }
  return false;
}

void PluginHost::catalog_GetSegmentType(const std::string& name, std::vector<int>& types) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (auto* services = owner(name))
    guarded("catalog_GetSegmentType", [&] { services->catalogSegmentTypes(name, types); });
}

void PluginHost::catalog_MoveSegmentType(const std::string& name, std::vector<int>& types) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (auto* services = owner(name))
    guarded("catalog_MoveSegmentType", [&] { services->catalogMoveSegmentTypes(name, types); });
}

bool PluginHost::isRawProcessingNeeded(const std::string& objectName, const void*, int mode) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = owner(objectName);
  return services != nullptr && guarded("isRawProcessingNeeded", [&] {
           return services->isRawProcessingNeeded(objectName, mode);
         });
}

Plugins::IPluginServices* PluginHost::itemOwner(Plugins::RawRestoreItem* item) {
  auto found = rawItems_.find(item);
  return found == rawItems_.end() ? nullptr : found->second;
}

bool PluginHost::rawrst_openFile(const std::string& path, const std::string& catalogName,
                                 Plugins::RawRestoreItem*& item) {
  item = nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = owner(catalogName);
  if (services == nullptr) return true;
  const bool opened =
      guarded("rawrst_openFile", [&] { return services->rawOpenFile(path, catalogName, item); });
  if (opened && item != nullptr) rawItems_[item] = services;
  return opened;
}

bool PluginHost::rawrst_openStream(Plugins::RawRestoreItem* item, const void* descriptor,
                                   bool& handled) {
  handled = false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = itemOwner(item);
  if (services == nullptr) return true;
  return guarded("rawrst_openStream",
                 [&] { return services->rawOpenStream(item, descriptor, handled); });
}

bool PluginHost::rawrst_writeStream(Plugins::RawRestoreItem* item, const void* buffer,
                                    std::uint32_t count, std::uint32_t& written, bool& handled) {
  handled = false;
  written = 0;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = itemOwner(item);
  if (services == nullptr) return true;
  return guarded("rawrst_writeStream",
                 [&] { return services->rawWriteStream(item, buffer, count, written, handled); });
}

bool PluginHost::rawrst_closeStream(Plugins::RawRestoreItem* item, bool& handled) {
  handled = false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = itemOwner(item);
  if (services == nullptr) return true;
  return guarded("rawrst_closeStream", [&] { return services->rawCloseStream(item, handled); });
}

bool PluginHost::rawrst_closeFile(Plugins::RawRestoreItem* item, bool& handled) {
  handled = false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = itemOwner(item);
  if (services == nullptr) return true;
  // The item is the plug-in's until it is closed, whatever the outcome.
  rawItems_.erase(item);
  return guarded("rawrst_closeFile", [&] { return services->rawCloseFile(item, handled); });
}

bool PluginHost::isPluginSpecialPath(const std::string& catalogName) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = owner(catalogName);
  return services != nullptr &&
         guarded("isPluginSpecialPath", [&] { return services->isSpecialPath(catalogName); });
}

bool PluginHost::pluginSearchPath(const std::string& objectName, std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = owner(objectName);
  return services != nullptr && guarded("pluginSearchPath", [&] {
           return services->searchPathForObjectName(objectName, path);
         });
}

bool PluginHost::pluginObjectNameForFoundFile(const std::string& base, const std::string& found,
                                              std::string& objectName) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = owner(base);
  return services != nullptr && guarded("pluginObjectNameForFoundFile", [&] {
           return services->objectNameForFoundFile(base, found, objectName);
         });
}

int PluginHost::pluginObjectKind(const std::string& name, const void*, bool& recognised) {
  recognised = false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* services = owner(name);
  if (services == nullptr) return 0;
  return guarded("pluginObjectKind", [&] { return services->objectKind(name, recognised); });
}

std::shared_ptr<const csl::PluginObjectNames> makePluginObjectNames(IPlugins& plugins) {
  return std::make_shared<HostObjectNames>(plugins);
}

PluginHost& createPluginHost(std::shared_ptr<Plugins::ILogService> log) {
  // Never destroyed: task data and catalogs may ask it while the process ends.
  static PluginHost* host = nullptr;
  if (host == nullptr) {
    host = new PluginHost(std::move(log), nullptr);
    IPlugins::install(host);
    csl::installPluginObjectNames(makePluginObjectNames(*host));
  }
  return *host;
}
