#pragma once
// The process-wide plug-in registry as the file formats see it. Until the
// plug-in host exists, the registry keeps the configured plug-in list and
// loads nothing, so no plug-in claims a catalog name space.
#include <locale>
#include <string>
#include <vector>

class IPlugins {
 public:
  virtual ~IPlugins() = default;

  // The registry, created on first use; lives until the process ends.
  // Thread-safe.
  static IPlugins& instance();

  // Keeps the list of configured plug-ins (the task-data "Plugins" value).
  // May throw; callers that must not fail swallow it. Thread-safe.
  virtual void setPluginsString(const std::string& text) = 0;
  // The list last set; empty before.
  virtual std::string pluginsString() const = 0;

  // Appends the catalog segment type of every path level of a name that a
  // loaded plug-in owns; leaves the array alone for every other name.
  virtual void catalog_GetSegmentType(const std::string& name, std::vector<int>& types) = 0;
  // The counterpart for a directory reported by a catalog search.
  virtual void catalog_MoveSegmentType(const std::string& name, std::vector<int>& types) = 0;
};

// Case-insensitive equality of two texts, byte by byte under the locale's
// character classification.
bool iequalsWithLocale(const std::string& text, const char* other, const std::locale& locale);
