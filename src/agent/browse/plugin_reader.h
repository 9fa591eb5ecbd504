#pragma once
// The live-browse reader of data sources that only a plug-in can see: it
// sets up the plug-in's browse object (configuration and log services, the
// keys that describe the request and its credentials, the start location in
// the plug-in's syntax), walks the plug-in's items and turns each into an
// entry for the console; for vSphere also its live objects. One reader
// serves one browse request at a time (its browser's lock).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/browse/data_object_reader.h"
#include "agent/browse/plugin_api_helper.h"
#include "ovccl/encoding.h"

class CfgServiceAgentImpl;
class LogServiceImpl;

namespace Plugins {
struct BrowseItem;
struct CredentialsInfo;
}  // namespace Plugins

namespace vorm {

class AgentInfo;

class PluginReader : public DataObjectReader {
 public:
  // For the data-source types 7 to 21, 23 and 27. Raises PelmarException
  // (-300, -252, -451, -17) or a standard range error (no filter, no spec);
  // a browse object made before a failure goes back to the plug-in host.
  PluginReader(int32_t dataSourceType, AgentInfo* agentInfo,
               const agentdata__ObjectBrowseInfo& request);
  ~PluginReader() override;

  using DataObjectReader::getNextItem;
  bool getNextItem(std::vector<agentdata__ObjectEntryInfo>& items, uint64_t pageSize) override;
  // False at the end of the plug-in's items.
  bool getNextItem(agentdata__ObjectEntryInfo& entry) override;
  bool getLiveObjects(std::vector<agentdata__BrowseLiveObject>& objects,
                      std::string& rootId) override;
  std::string getSeparator() override;

  // What the reader handed to the plug-in (for tests and traces).
  const std::string& location() const { return m_location; }
  const std::string& namePrefix() const { return m_namePrefix; }
  const std::string& pluginName() const { return m_pluginName; }

 private:
  void initializePluginBrowser(const agentdata__ObjectBrowseInfo& request);
  void buildStartLocation(const agentdata__ObjectBrowseInfo& request);
  void verifyCredentials();
  std::shared_ptr<Plugins::CredentialsInfo> makeSqlCredentialsInfo();
  void convertToDataObject(const Plugins::BrowseItem& item, agentdata__ObjectEntryInfo& entry);
  std::string parentAgentName() const;
  int parentAgentKind() const;

  std::shared_ptr<CfgServiceAgentImpl> m_cfgService;
  std::shared_ptr<LogServiceImpl> m_logService;
  int32_t m_returnType = 2;
  std::string m_location;
  std::string m_namePrefix;
  bool m_locationInitiallyEmpty = false;
  bool m_firstCall = true;
  int32_t m_nameEncoding = 1;
  ovccl::Encoding m_toUtf8{false, 1};
  ovccl::Encoding m_fromUtf8{false, 1};
  std::string m_pluginName;
  // Last: closed and handed back before the services it was given go.
  PluginBrowseOwner m_browse;
};

}  // namespace vorm
