#include "plugins/plugins.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "plugins/plugin_interface.h"

namespace plugins_registry {

// No plug-in can be loaded yet: the list is kept for the host that will
// load it, and no name space is claimed.
class ListOnlyPlugins final : public IPlugins {
 public:
  void setPluginsString(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    list_ = text;
  }
  std::string pluginsString() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return list_;
  }

 private:
  mutable std::mutex mutex_;
  std::string list_;
};

}  // namespace plugins_registry

namespace {

IPlugins& listOnly() {
  // Never destroyed: task data may still be loaded while the process exits.
  static IPlugins* registry = new plugins_registry::ListOnlyPlugins();
  return *registry;
}

std::atomic<IPlugins*> installed{nullptr};

}  // namespace

IPlugins& IPlugins::instance() {
  IPlugins* plugins = installed.load(std::memory_order_acquire);
  return plugins != nullptr ? *plugins : listOnly();
}

void IPlugins::install(IPlugins* plugins) {
  IPlugins& previous = instance();
  if (plugins != nullptr && plugins != &previous) {
    // The task data may have been read before the host existed.
    plugins->setPluginsString(previous.pluginsString());
  }
  installed.store(plugins, std::memory_order_release);
}

namespace Plugins {

std::string BrowseItem::name(const BrowseItem& item) {
  for (const BrowseName& n : item.names)
    if (n.kind == 0) return n.text;
  return {};
}

std::string BrowseItem::displayName(const BrowseItem& item) {
  const BrowseName* lastName = nullptr;
  for (const BrowseName& n : item.names) {
    if (n.kind == 1) return n.text;
    if (n.kind == 0) lastName = &n;
  }
  return lastName != nullptr ? lastName->text : std::string();
}

}  // namespace Plugins

bool iequalsWithLocale(const std::string& text, const char* other, const std::locale& locale) {
  if (other == nullptr) return text.empty();
  const size_t length = std::strlen(other);
  if (length != text.size()) return false;
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  for (size_t i = 0; i < length; ++i) {
    if (ctype.toupper(text[i]) != ctype.toupper(other[i])) return false;
  }
  return true;
}
