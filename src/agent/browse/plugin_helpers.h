#pragma once

// Per-plug-in adapters that turn the objects a plug-in's browse object hands
// out into safeset entries, give a job's catalogue its data-source prefix
// and refresh a loaded job's selections; and the converters of credential
// extension data. Helpers hold no state.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovccl/string_utils.h"
#include "soapH.h"

namespace Plugins {
struct BrowseItem;
class ICfgService;
}  // namespace Plugins

namespace vorm {

class PluginHelper {
 public:
  virtual ~PluginHelper() = default;
  // Whether the catalogue object should be converted; the base says yes.
  virtual bool acceptEntry(const Plugins::BrowseItem& item, bool browsing);
  virtual void ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                                     int32_t dataSourceType, int32_t nameEncoding,
                                     agentdata__SafesetEntryInfo& entry);
  // The caller empties the text first.
  virtual void getPrefix(Plugins::ICfgService& configuration, std::string& text);
  virtual void UpdateJobSource(agentdata__JobSource& source);

  // The helper of a plug-in code (12, 14, 15, 16, 18, 19); empty for others.
  static std::shared_ptr<PluginHelper> create(int32_t pluginCode);
};

// System volume (12).
class PruvettHelper : public PluginHelper {
 public:
  bool acceptEntry(const Plugins::BrowseItem& item, bool browsing) override;
  // System-volume catalogues list their entries through this conversion.
  void ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                             int32_t dataSourceType, int32_t nameEncoding,
                             agentdata__SafesetEntryInfo& entry) override;
};

// DPM (14).
class DravnikHelper : public PluginHelper {
 public:
  bool acceptEntry(const Plugins::BrowseItem& item, bool browsing) override;
  void ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                             int32_t dataSourceType, int32_t nameEncoding,
                             agentdata__SafesetEntryInfo& entry) override;
};

// Exchange 2010 (15).
class EsquaneHelper : public PluginHelper {
 public:
  void ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                             int32_t dataSourceType, int32_t nameEncoding,
                             agentdata__SafesetEntryInfo& entry) override;
};

// vSphere (16).
class ZandrelHelper : public PluginHelper {
 public:
  void ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                             int32_t dataSourceType, int32_t nameEncoding,
                             agentdata__SafesetEntryInfo& entry) override;
  void getPrefix(Plugins::ICfgService& configuration, std::string& text) override;
};

// SQL Server 2012 (18).
class LorvaneHelper : public PluginHelper {
 public:
  void ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                             int32_t dataSourceType, int32_t nameEncoding,
                             agentdata__SafesetEntryInfo& entry) override;
};

// Volume image (19).
class RostavalHelper : public PluginHelper {
 public:
  void ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                             int32_t dataSourceType, int32_t nameEncoding,
                             agentdata__SafesetEntryInfo& entry) override;
  void UpdateJobSource(agentdata__JobSource& source) override;
  // Volume name to display name, from the volume-image plug-in's browse.
  // False when the plug-in cannot be loaded or browsed.
  static bool GetAllVolumesMountPoints(
      std::map<std::string, std::string, ovccl::string::CaseInsensitiveCompare>& points);
};

struct CredentialConsumerHelper {
  // Plug-in code to CredentialConsumer: 0, 1 → 0; 3 → 2; 16 → 8; else 11.
  static int32_t code2value(int32_t pluginCode);
};

class CustomInfoConverter {
 public:
  explicit CustomInfoConverter(std::vector<agentdata__CustomObject> objects)
      : m_objects(std::move(objects)) {}
  virtual ~CustomInfoConverter() = default;
  virtual void convert(std::map<std::string, std::string>& values) = 0;

 protected:
  std::vector<agentdata__CustomObject> m_objects;
};

class SQLCustomInfoConverter : public CustomInfoConverter {
 public:
  using CustomInfoConverter::CustomInfoConverter;
  // The "Instance" pairs of the first object's pair list, each as its SQL
  // selection's first value.
  void convert(std::map<std::string, std::string>& values) override;
};

// The data-source prefix of a job's plug-in type; empty without a helper.
void pluginSpecificText(int32_t pluginType, Plugins::ICfgService& configuration, std::string& text);

// Lets the job's plug-in helper refresh each source a job load builds.
void installPluginJobSourceUpdates();

}  // namespace vorm
