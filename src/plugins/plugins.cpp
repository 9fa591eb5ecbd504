#include "plugins/plugins.h"

#include <cstring>
#include <mutex>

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
  void catalog_GetSegmentType(const std::string&, std::vector<int>&) override {}
  void catalog_MoveSegmentType(const std::string&, std::vector<int>&) override {}

 private:
  mutable std::mutex mutex_;
  std::string list_;
};

}  // namespace plugins_registry

IPlugins& IPlugins::instance() {
  // Never destroyed: task data may still be loaded while the process exits.
  static IPlugins* registry = new plugins_registry::ListOnlyPlugins();
  return *registry;
}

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
