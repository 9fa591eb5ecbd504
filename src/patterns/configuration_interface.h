#pragma once
// A configuration made of named sections, each a property set.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "patterns/enumerator.h"
#include "patterns/property_set.h"

namespace patterns {

class ConfigurationInterface;

class ConfigurationObserverInterface {
 public:
  // After a section was written through the configuration or changed in its
  // file; an empty set for a removed section. No lock of the configuration
  // is held.
  virtual void SectionChanged(ConfigurationInterface& configuration, const std::string& name,
                              const PropertyReaderInterface& section) = 0;

 protected:
  ~ConfigurationObserverInterface() = default;
};

// Thread-safe.
class ConfigurationInterface {
 public:
  // Observers are held weakly; one attached twice is called twice.
  virtual void Attach(std::weak_ptr<ConfigurationObserverInterface> observer) = 0;
  virtual void Detach(std::weak_ptr<ConfigurationObserverInterface> observer) = 0;
  // A snapshot of the section names, owned by the caller.
  virtual EnumeratorPtr<const std::string> GetSectionNames() = 0;
  // False when there is no such section; otherwise copies its properties
  // into the set (what the set already holds stays) and returns true.
  virtual bool ReadSection(const std::string& name, PropertySetInterface& section) = 0;
  // Stores and writes the section unless it equals the stored one.
  virtual void WriteSection(const std::string& name, const PropertyReaderInterface& section) = 0;

  using SectionList = std::vector<std::pair<std::string, const PropertyReaderInterface*>>;
  // Stores the sections as one change. A store of its own file writes it
  // once, and when that fails keeps none of them; this default writes them
  // one by one.
  virtual void WriteSections(const SectionList& sections) {
    for (const auto& [name, section] : sections) WriteSection(name, *section);
  }
  // Raises what every write would raise now because of the store itself,
  // writing nothing, so that a caller can refuse before work it cannot take
  // back; this default raises nothing.
  virtual void CheckWritable() {}

 protected:
  ~ConfigurationInterface() = default;
};

}  // namespace patterns
