#pragma once

// The interface of the readers behind live browsing: one reader enumerates
// the objects of one data source for one browse request (drives, folders
// and files, system-state components, or what a plug-in exposes). The
// data-source browser that owns it asks for pages of entries, for the split
// of a location into its parts, for the separator and, for live-object
// browsing, for the live objects. A reader serves one request at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "soapH.h"

namespace vorm {

class AgentInfo;

class DataObjectReader {
 public:
  // `agentInfo` is the agent whose data is browsed; not owned, outlives the
  // reader.
  DataObjectReader(int32_t dataSourceType, AgentInfo* agentInfo);
  DataObjectReader(const DataObjectReader&) = delete;
  DataObjectReader& operator=(const DataObjectReader&) = delete;
  virtual ~DataObjectReader();

  // Appends entries to `items` (cleared by the caller) until it holds
  // `pageSize` of them or the objects end; true when `items` is not empty.
  virtual bool getNextItem(std::vector<agentdata__ObjectEntryInfo>& items, uint64_t pageSize);
  // The next object; false at the end of the objects.
  virtual bool getNextItem(agentdata__ObjectEntryInfo& entry) = 0;
  // Fills the live objects and the root identifier; false when the data
  // source has none (every reader but the plug-in reader).
  virtual bool getLiveObjects(std::vector<agentdata__BrowseLiveObject>& objects,
                              std::string& rootId);
  // Replaces `parts` with the volume of `location` ("C" shown as "C:")
  // followed by one part per path component.
  virtual void getLocationParts(const std::string& location,
                                std::vector<agentdata__ObjectSpec>& parts);
  // The data source's path separator.
  virtual std::string getSeparator();

  // Fills the device list with the computer's drives; false when the device
  // manager fails.
  bool loadDevices();

  int32_t getDataSourceType() const { return dataSourceType; }
  AgentInfo* getAgentInfo() const { return agentInfo; }

 protected:
  // Null until the first loadDevices.
  std::shared_ptr<std::vector<agentdata__DeviceInfo>> devices;
  int32_t dataSourceType;
  AgentInfo* agentInfo;
};

// Decimal text as a standard stream reads it: leading blanks skipped, text
// after the number ignored; an empty text is 0. False when no number starts
// the text or it does not fit.
bool parseDecimalInt32(const std::string& text, int32_t& out);
bool parseDecimalUInt64(const std::string& text, uint64_t& out);

}  // namespace vorm
