#pragma once
// The plug-in host: loads plug-in libraries on demand, hands out their
// browse objects and asks the loaded plug-ins about the names they own.
// Created once at start (createPluginHost) and installed behind
// IPlugins::instance and csl's plug-in object names.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "csl/agent_hooks.h"
#include "plugins/host/plugin_loader.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"

class PluginHost : public IPlugins {
 public:
  // `configuration` is handed to each plug-in it loads (null: an empty
  // configuration service); `log` likewise.
  PluginHost(std::shared_ptr<Plugins::ILogService> log,
             std::shared_ptr<Plugins::ICfgService> configuration);
  ~PluginHost() override;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  std::shared_ptr<const Plugins::PluginInfo> loadPlugin(int code) override;
  bool unloadPlugin(int code) override;
  bool isPluginRegistered(const std::string& agentDirectory, int code) override;
  Plugins::IBrowse* newBrowse(const std::string& name) override;
  Plugins::IBrowse* new_browse_restore(const std::string& name) override;
  void deleteBrowse(const std::string& name, Plugins::IBrowse* browse) override;
  std::shared_ptr<const Plugins::PluginInfo> getPluginInfo(int code) override;

  void setPluginsString(const std::string& text) override;
  std::string pluginsString() const override;

  bool isPluginObjectName(const std::string& name, std::string& root,
                          std::string& firstComponent) override;
  void catalog_GetSegmentType(const std::string& name, std::vector<int>& types) override;
  void catalog_MoveSegmentType(const std::string& name, std::vector<int>& types) override;
  bool isRawProcessingNeeded(const std::string& objectName, const void* extra, int mode) override;
  bool rawrst_openFile(const std::string& path, const std::string& catalogName,
                       Plugins::RawRestoreItem*& item) override;
  bool rawrst_openStream(Plugins::RawRestoreItem* item, const void* descriptor,
                         bool& handled) override;
  bool rawrst_writeStream(Plugins::RawRestoreItem* item, const void* buffer, std::uint32_t count,
                          std::uint32_t& written, bool& handled) override;
  bool rawrst_closeStream(Plugins::RawRestoreItem* item, bool& handled) override;
  bool rawrst_closeFile(Plugins::RawRestoreItem* item, bool& handled) override;
  bool isPluginSpecialPath(const std::string& catalogName) override;
  bool pluginSearchPath(const std::string& objectName, std::string& path) override;
  bool pluginObjectNameForFoundFile(const std::string& base, const std::string& found,
                                    std::string& objectName) override;
  int pluginObjectKind(const std::string& name, const void* unused, bool& recognised) override;

  const PluginLoader& loader() const { return loader_; }

 private:
  std::shared_ptr<const Plugins::PluginInfo> load(int code, bool prepare);
  std::shared_ptr<const Plugins::PluginInfo> findLoaded(int code) const;
  // The services of the loaded plug-in that owns the name; null when none.
  Plugins::IPluginServices* owner(const std::string& name);
  Plugins::IPluginServices* itemOwner(Plugins::RawRestoreItem* item);

  std::shared_ptr<Plugins::ILogService> log_;
  std::shared_ptr<Plugins::ICfgService> configuration_;
  PluginLoader loader_;
  // Guards the list, the plug-in list text and the raw items; taken before
  // the loader's mutex. Recursive: a plug-in may ask the host about names
  // while the host calls it.
  mutable std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<Plugins::PluginInfo>> list_;
  std::string pluginsString_;
  std::map<Plugins::RawRestoreItem*, Plugins::IPluginServices*> rawItems_;
};

// csl's question about special object names, answered by `plugins`.
std::shared_ptr<const csl::PluginObjectNames> makePluginObjectNames(IPlugins& plugins);

// Creates the process-wide host over the log service, installs it and keeps
// it for the rest of the process. Only once.
PluginHost& createPluginHost(std::shared_ptr<Plugins::ILogService> log);
