#include "plugins/host/plugin_loader.h"

#include "platform/configured_folder.h"
#include "platform/os_error.h"
#include "platform/service_control.h"

PluginLoader::~PluginLoader() {
  for (auto& [name, entry] : entries_) platform::FreeLibrary(entry.handle);
}

PluginLoader::Loaded PluginLoader::load(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(fileName);
  if (found != entries_.end()) {
    ++found->second.users;
    return found->second.loaded;
  }
  if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos) {
    throw Plugins::PluginException("The plug-in library name \"" + fileName +
                                   "\" is not a plain file name.");
  }
  // Never a search path: only the program folder holds plug-ins.
  const std::string path = platform::ExecutableFolder() + "/" + fileName;
  platform::ModuleHandle handle = platform::LoadLibrary(path);
  if (handle == nullptr) {
    throw Plugins::PluginException("The plug-in library " + path + " cannot be loaded: " +
                                   platform::formatOSError(platform::GetLastError()));
  }
  auto getFactory = reinterpret_cast<Plugins::GetFactoryFunction>(
      platform::GetProcAddress(handle, Plugins::kGetFactoryExport));
  auto getServices = reinterpret_cast<Plugins::GetServicesFunction>(
      platform::GetProcAddress(handle, Plugins::kGetServicesExport));
  if (getFactory == nullptr || getServices == nullptr) {
    platform::FreeLibrary(handle);
    throw Plugins::PluginException(
        "The plug-in library " + path + " lacks the entry point " +
        (getFactory == nullptr ? Plugins::kGetFactoryExport : Plugins::kGetServicesExport) + ".");
  }
  Entry entry;
  entry.handle = handle;
  entry.users = 1;
  try {
    entry.loaded.factory = getFactory();
    entry.loaded.services = getServices();
  } catch (...) {
    platform::FreeLibrary(handle);
    throw;
  }
  if (entry.loaded.factory == nullptr || entry.loaded.services == nullptr) {
    platform::FreeLibrary(handle);
    throw Plugins::PluginException("The plug-in library " + path + " gave no factory.");
  }
  entries_.emplace(fileName, entry);
  return entry.loaded;
}

void PluginLoader::unload(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(fileName);
  if (found == entries_.end()) {
    throw Plugins::PluginException("The plug-in library " + fileName + " is not loaded.");
  }
  if (--found->second.users > 0) return;
  platform::FreeLibrary(found->second.handle);
  entries_.erase(found);
}

int PluginLoader::users(const std::string& fileName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(fileName);
  return found == entries_.end() ? 0 : found->second.users;
}
