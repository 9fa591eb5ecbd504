#pragma once

// Reads the catalogues of one or more safesets of a job and produces, one
// at a time, the entries the console shows when it browses or searches a
// restore: several catalogue files read one after another, containers
// before files (two passes per catalogue), system entries and repeated
// containers left out, and plug-in catalogues read through the plug-in's
// own browse object. Used by one request at a time (its catalogue object's
// mutex); keeps its own copies of the request's filters and credentials.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "soapH.h"

class CfgServiceAgentImpl;
class LogServiceImpl;
class VCatalogEntry;
class VCatalogStream;
struct req;

namespace Plugins {
class IBrowse;
}  // namespace Plugins

namespace vorm {

class AgentInfo;
class CatalogRecords;
class PluginHelper;

class SafesetCatalogBrowser {
 public:
  // Throws -307 without safesets or without a catalogue to open, the -701
  // chain when every requested catalogue is missing, -451 when the plug-in
  // gives no browse object, -300 for a browse or search without filters.
  SafesetCatalogBrowser(AgentInfo* info, const agentdata__ObjectBrowseInfo& request,
                        const std::string& jobId, const std::vector<uint32_t>& safesets,
                        int32_t jobType, std::shared_ptr<CfgServiceAgentImpl> configuration,
                        int browseMode, int32_t nameEncoding);
  SafesetCatalogBrowser(const SafesetCatalogBrowser&) = delete;
  SafesetCatalogBrowser& operator=(const SafesetCatalogBrowser&) = delete;
  virtual ~SafesetCatalogBrowser();

  // Appends up to count further records; true when `items` is not empty.
  bool getNextItem(CatalogRecords& items, size_t count);
  // The next record of a catalogue listing.
  bool getNextItem(agentdata__SafesetEntryInfo& record);
  // The next record from the plug-in's browse object.
  bool GetNextObject(agentdata__SafesetEntryInfo& record);
  bool matches(VCatalogEntry& entry);

  // Data-source code of a catalogue path by its root ("$SQL$" → 9 ...);
  // 32 for an empty path, 0 for plain files.
  static int DataSourceForPath(const std::string& path);
  // The same by the path's root element.
  static int DataSourceOfRoot(const std::string& root);
  void convert(const std::string& startLocation, VCatalogEntry& entry, uint32_t safeset,
               agentdata__SafesetEntryInfo& record);
  // The chain of containers of the path, outermost first.
  void getLocationParts(const std::string& path, std::vector<agentdata__ObjectSpec>& parts);

  const std::vector<uint32_t>& missingSafesets() const { return m_missingSafesets; }
  const std::string& startLocation() const { return m_startLocation; }
  int dataSourceType() const { return m_dataSourceType; }

 protected:
  virtual bool readEntry(int nameSpace, unsigned readMode, bool first, VCatalogEntry& entry);
  virtual bool acceptUnfiltered() const { return true; }

  std::unique_ptr<VCatalogStream> m_stream;
  // Read into again for every record, as the reader is meant to be used.
  std::unique_ptr<VCatalogEntry> m_entry;

 private:
  void openCatalogFile();
  void reopenForSecondPass();
  void initFilter(const agentdata__ObjectBrowseInfo& request);
  bool buildSearchPatterns(std::vector<std::string>& patterns, std::string& startLocation);
  void InitializeConfigService(CfgServiceAgentImpl& service);
  void releasePluginBrowse();
  // A SharePoint listing, by its data source or its job's type.
  bool isSharePoint() const;
  bool readCatalogRecord(agentdata__SafesetEntryInfo& record);

  Plugins::IBrowse* m_pluginBrowse = nullptr;
  // The job request record handed to the plug-in's browse object.
  std::unique_ptr<req> m_request;
  bool m_firstEntry = true;
  bool m_openedFresh = true;
  bool m_sqlRedirected = false;
  unsigned m_readMode = 2;
  std::vector<std::string> m_patterns;
  std::string m_startLocation;
  bool m_universal = false;
  bool m_browsing = true;
  std::vector<agentdata__ObjectSelector> m_filters;
  agentdata__Credentials m_credentials;
  AgentInfo* m_agentInfo;
  std::vector<uint32_t> m_safesets;
  uint32_t m_currentSafeset = 0;
  std::string m_jobName;
  std::string m_jobId;
  std::set<std::string> m_seenContainers;
  int m_level = 2;
  bool m_secondPass = false;
  std::vector<uint32_t> m_missingSafesets;
  int32_t m_jobType;
  std::shared_ptr<CfgServiceAgentImpl> m_cfgService;
  std::shared_ptr<LogServiceImpl> m_logService;
  std::string m_lastSharePointFile;
  int32_t m_nameEncoding;
  int m_browseMode;
  int32_t m_pluginCode;
  std::shared_ptr<PluginHelper> m_pluginHelper;
  int m_dataSourceType = 32;
  std::string m_currentCatalogPath;
};

// The variant of the catalogue search: reads every entry and relies on the
// search patterns alone.
class JobsSearchCatalogBrowser : public SafesetCatalogBrowser {
 public:
  using SafesetCatalogBrowser::SafesetCatalogBrowser;

 protected:
  bool readEntry(int nameSpace, unsigned readMode, bool first, VCatalogEntry& entry) override;
  bool acceptUnfiltered() const override { return false; }
};

// The catalogue name filter of a VSS writer's component:
// $SS$:\VSS\.\<writer>.<component>\.\*.*
std::string vssSubcomponentFilter(const std::string& writer, const std::string& component);

}  // namespace vorm
