#pragma once
// The process-wide plug-in registry. Until the plug-in host is installed,
// the registry keeps the configured plug-in list and loads nothing, so no
// plug-in claims a name and no browse object is made.
#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace Plugins {
class IBrowse;
class IPluginFactory;
class IPluginServices;
struct RawRestoreItem;

// A loaded plug-in as the host lists it.
struct PluginInfo {
  int code = 24;
  std::string name;
  IPluginFactory* factory = nullptr;
  IPluginServices* services = nullptr;
};
}  // namespace Plugins

class IPlugins {
 public:
  virtual ~IPlugins() = default;

  // The installed registry, else the list-only default (created on first
  // use, never destroyed). Thread-safe.
  static IPlugins& instance();
  // Puts `plugins` behind instance() (null: back to the default) and gives
  // it the plug-in list kept so far. The object must outlive its use.
  static void install(IPlugins* plugins);

  // Failures of a plug-in raise a VI18NError (by value) or, for a
  // PluginException, a VError pointer the catcher deletes.
  virtual std::shared_ptr<const Plugins::PluginInfo> loadPlugin(int /*code*/) { return nullptr; }
  virtual bool unloadPlugin(int /*code*/) { return true; }
  // Whether "Global.wyvc" of the directory names the plug-in.
  virtual bool isPluginRegistered(const std::string& /*agentDirectory*/, int /*code*/) {
    return false;
  }
  // Null for no plug-in; the object goes back through deleteBrowse.
  virtual Plugins::IBrowse* newBrowse(const std::string& /*name*/) { return nullptr; }
  virtual Plugins::IBrowse* new_browse_restore(const std::string& /*name*/) { return nullptr; }
  virtual void deleteBrowse(const std::string& /*name*/, Plugins::IBrowse* /*browse*/) {}
  virtual std::shared_ptr<const Plugins::PluginInfo> getPluginInfo(int /*code*/) { return nullptr; }

  // Keeps the list of configured plug-ins (the task-data "Plugins" value).
  // May throw; callers that must not fail swallow it. Thread-safe.
  virtual void setPluginsString(const std::string& text) = 0;
  // The list last set; empty before.
  virtual std::string pluginsString() const = 0;

  // True when a loaded plug-in owns the name; fills its root and first
  // component.
  virtual bool isPluginObjectName(const std::string& /*name*/, std::string& /*root*/,
                                  std::string& /*firstComponent*/) {
    return false;
  }
  // Appends the catalog segment type of every path level of a name that a
  // loaded plug-in owns; leaves the array alone for every other name.
  virtual void catalog_GetSegmentType(const std::string& /*name*/, std::vector<int>& /*types*/) {}
  // The counterpart for a directory reported by a catalog search.
  virtual void catalog_MoveSegmentType(const std::string& /*name*/, std::vector<int>& /*types*/) {}
  // Whether a plug-in needs raw processing of the special object `objectName`
  // for the assignment mode.
  virtual bool isRawProcessingNeeded(const std::string& /*objectName*/, const void* /*extra*/,
                                     int /*mode*/) {
    return false;
  }
  // Raw restore of a plug-in's object: false on failure; `handled` true when
  // the plug-in did the operation. openFile may give an item of the plug-in.
  virtual bool rawrst_openFile(const std::string& /*path*/, const std::string& /*catalogName*/,
                               Plugins::RawRestoreItem*& item) {
    item = nullptr;
    return true;
  }
  virtual bool rawrst_openStream(Plugins::RawRestoreItem* /*item*/, const void* /*descriptor*/,
                                 bool& handled) {
    handled = false;
    return true;
  }
  virtual bool rawrst_writeStream(Plugins::RawRestoreItem* /*item*/, const void* /*buffer*/,
                                  std::uint32_t /*count*/, std::uint32_t& /*written*/,
                                  bool& handled) {
    handled = false;
    return true;
  }
  virtual bool rawrst_closeStream(Plugins::RawRestoreItem* /*item*/, bool& handled) {
    handled = false;
    return true;
  }
  virtual bool rawrst_closeFile(Plugins::RawRestoreItem* /*item*/, bool& handled) {
    handled = false;
    return true;
  }
  // True when the catalogue name denotes a plug-in object (restored without
  // a stream file).
  virtual bool isPluginSpecialPath(const std::string& /*catalogName*/) { return false; }
  // The search path a plug-in gives an object name.
  virtual bool pluginSearchPath(const std::string& /*objectName*/, std::string& /*path*/) {
    return false;
  }
  // The object name a plug-in gives a file found under `base`.
  virtual bool pluginObjectNameForFoundFile(const std::string& /*base*/,
                                            const std::string& /*found*/,
                                            std::string& /*objectName*/) {
    return false;
  }
  // The kind of plug-in special object; `recognised` set when one owns it.
  virtual int pluginObjectKind(const std::string& /*name*/, const void* /*unused*/,
                               bool& recognised) {
    recognised = false;
    return 0;
  }
};

// Case-insensitive equality of two texts, byte by byte under the locale's
// character classification.
bool iequalsWithLocale(const std::string& text, const char* other, const std::locale& locale);
