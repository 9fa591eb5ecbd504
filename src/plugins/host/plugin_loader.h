#pragma once
// Loads plug-in libraries and counts their users; a library is freed with
// its last user. Thread-safe (one mutex of its own).
#include <map>
#include <mutex>
#include <string>

#include "platform/library_loader.h"
#include "plugins/plugin_interface.h"

class PluginLoader {
 public:
  struct Loaded {
    Plugins::IPluginFactory* factory = nullptr;
    Plugins::IPluginServices* services = nullptr;
  };

  PluginLoader() = default;
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;
  ~PluginLoader();

  // Opens the library by absolute path from the program folder (an absolute
  // name as it stands) and adds a user. A library that cannot be opened or
  // lacks "getFactory" or "getServices" is refused, never called: throws
  // Plugins::PluginException.
  Loaded load(const std::string& fileName);
  // Drops one user; throws Plugins::PluginException when none is left.
  void unload(const std::string& fileName);
  int users(const std::string& fileName) const;

 private:
  struct Entry {
    platform::ModuleHandle handle = nullptr;
    int users = 0;
    Loaded loaded;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};
