#pragma once
// The interface between the agent and a plug-in library. A plug-in library
// is an ELF file keeping a Windows name; it exports, with C linkage,
//   Plugins::IPluginFactory* getFactory();
//   Plugins::IPluginServices* getServices();
// Both objects belong to the library and stay valid until it is unloaded.
// Objects a plug-in hands out (browse objects, items, live objects) belong
// to it and go back through the operation named beside them.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "csl/v_date_time.h"
#include "plugins/i18n_plugin_exception.h"
#include "plugins/plugin_log_service.h"

class VTaskData;
struct IoBuffer;

namespace Plugins {

// A failure inside a plug-in that carries a text only.
class PluginException : public std::runtime_error {
 public:
  explicit PluginException(const std::string& text) : std::runtime_error(text) {}
};

// The configuration a plug-in reads and writes: task-data values by key.
// Getters answer the task-data read result (above 0 when the key has a
// value). The buffer getters set `length` to the value's length plus one and
// copy at most `length` bytes into a given buffer, always terminated.
class ICfgService {
 public:
  virtual ~ICfgService() = default;
  virtual void Reserved() {}
  virtual VTaskData& GetTaskData() = 0;
  virtual int GetString(int key, char* buffer, std::uint32_t& length) = 0;
  virtual int GetStringText(int key, std::string& value) = 0;
  virtual int GetEncryptedString(int key, char* buffer, std::uint32_t& length) = 0;
  virtual int GetEncryptedStringText(int key, std::string& value) = 0;
  virtual int GetChoiceMask(int key, std::int32_t& value, char* buffer, std::uint32_t& length) = 0;
  virtual int GetChoiceIndex(int key, std::int32_t& value, char* buffer, std::uint32_t& length) = 0;
  virtual int GetInt(int key, std::int32_t& value, char* buffer, std::uint32_t& length) = 0;
  virtual int GetBool(int key, bool& value, char* buffer, std::uint32_t& length) = 0;
  virtual int SetString(int key, const std::string& value) = 0;
  // With `toJobTaskData` the value goes to the process's job task data.
  virtual int SetStringRedirected(int key, const std::string& value, bool toJobTaskData) = 0;
  virtual int SetEncryptedString(int key, const std::string& value) = 0;
  virtual int SetChoiceMask(int key, std::int32_t mask) = 0;
  virtual int SetChoiceIndex(int key, std::int32_t index) = 0;
  virtual int SetInt(int key, std::int32_t value) = 0;
  virtual int SetBool(int key, bool value) = 0;
  virtual int DeleteKey(int key) = 0;
  virtual int Load(const std::string& fileName) = 0;
  virtual int CopyFrom(const VTaskData& other) = 0;
  virtual int LoadFromBuffer(const IoBuffer* buffer) = 0;
};

struct BrowseName {
  std::string text;
  std::int32_t kind = 0;  // 0 a name, 1 a display name
};

// One entry a browse object answers; owned by the plug-in.
struct BrowseItem {
  std::vector<BrowseName> names;
  bool browseable = false;
  bool selectable = false;
  std::int32_t type = 0;  // an ObjectType code
  VDateTime date;
  std::uint64_t size = 0;
  std::map<std::string, std::vector<std::string>> properties;

  // The first name of kind 0.
  static std::string name(const BrowseItem& item);
  // The first name of kind 1, else the last of kind 0.
  static std::string displayName(const BrowseItem& item);
};

// A live object as property/value pairs; a list comes with a root id.
using LiveObject = std::vector<std::pair<std::string, std::string>>;
using LiveObjectList = std::vector<LiveObject>;

// Built by the caller, only read by the plug-in.
struct CredentialsInfo {
  std::int32_t method = 0;
  std::int32_t consumer = 0;
  std::string userName;
  bool passwordChanged = false;
  std::string password;
  std::string domain;
  std::string profile;
  std::map<std::string, std::string> customValues;
};

struct LiveObjectInfo {
  std::string name;
  bool localize = false;
  std::string id;
  std::string type;
  std::map<std::string, std::string> attributes;
  std::string customListName;
  std::vector<std::string> customListValues;
};

using OptionPairs = std::vector<std::pair<std::string, std::string>>;

class IBrowse {
 public:
  virtual ~IBrowse() = default;
  virtual int initializeForMode(int mode, std::shared_ptr<ICfgService> configuration,
                                std::shared_ptr<ILogService> log) = 0;
  virtual int initializeForCatalog(const std::string& catalogPath,
                                   std::shared_ptr<ICfgService> configuration,
                                   std::shared_ptr<ILogService> log, int browseMode) = 0;
  virtual int initialize(std::shared_ptr<ICfgService> configuration,
                         std::shared_ptr<ILogService> log, int flag) = 0;
  // Null at the end; the item stays the plug-in's.
  virtual const BrowseItem* nextEntries(bool first, const std::string& location) = 0;
  virtual void close() = 0;
  virtual void setRequest(void* request) = 0;
  virtual std::int32_t verifyCredentials(std::shared_ptr<const CredentialsInfo> credentials,
                                         int reserved) = 0;
  virtual std::int32_t getLiveObjects(const std::string& queryType, const OptionPairs& options,
                                      std::shared_ptr<const CredentialsInfo> credentials,
                                      std::vector<LiveObjectInfo*>& objects, int reserved) = 0;
  virtual void releaseLiveObjectList(LiveObjectList* list, const std::string& rootId) = 0;
  virtual void releaseLiveObjects(std::vector<LiveObjectInfo*>& objects) = 0;
  virtual bool getLiveObjectList(LiveObjectList*& list, std::string& rootId) = 0;

  // Volume names the host may give before initialisation.
  void addVolumeName(const std::string& name) { volumeNames_.insert(name); }
  const std::set<std::string>& volumeNames() const { return volumeNames_; }

 protected:
  std::set<std::string> volumeNames_;
};

// A plug-in's object that resolves names for a restore; owned by the plug-in.
class IRestoreApplication {
 public:
  virtual ~IRestoreApplication() = default;
  virtual void setLogService(int reserved, std::shared_ptr<ILogService> log, int flags) = 0;
  // May throw.
  virtual void resolve(const std::vector<std::string>& names,
                       std::map<std::string, std::string>& values) = 0;
  virtual void setRequest(void* request) = 0;
};

class IPluginFactory {
 public:
  virtual ~IPluginFactory() = default;
  // Called by the host once it has loaded the plug-in.
  virtual void setupTrace(std::shared_ptr<ICfgService> configuration,
                          std::shared_ptr<ILogService> log) = 0;
  virtual IBrowse* newBrowse() = 0;
  virtual IBrowse* newRestoreBrowse() = 0;
  virtual IRestoreApplication* newRestoreApplication() = 0;
  virtual void deleteBrowse(IBrowse* browse) = 0;
  virtual void releaseRestoreApplication(IRestoreApplication* application) = 0;
};

// An item a plug-in opened for a raw restore; only the plug-in knows it.
struct RawRestoreItem;

// The plug-in's name space: the object names it owns and how they map to
// catalogue segments, search paths and raw restores. "handled" tells the
// caller the plug-in did the operation itself. Calls may throw.
class IPluginServices {
 public:
  virtual ~IPluginServices() = default;
  // True when the plug-in owns the name; fills its root and first component.
  virtual bool claimsName(const std::string& name, std::string& root,
                          std::string& firstComponent) = 0;
  // The kind of special object (0 none); `recognised` set when owned.
  virtual int objectKind(const std::string& name, bool& recognised) = 0;
  virtual bool searchPathForObjectName(const std::string& name, std::string& path) = 0;
  virtual bool objectNameForFoundFile(const std::string& base, const std::string& found,
                                      std::string& name) = 0;
  virtual void catalogSegmentTypes(const std::string& name, std::vector<int>& types) = 0;
  virtual void catalogMoveSegmentTypes(const std::string& name, std::vector<int>& types) = 0;
  // A restore of this catalogue name needs no stream file.
  virtual bool isSpecialPath(const std::string& catalogName) = 0;
  virtual bool isRawProcessingNeeded(const std::string& objectName, int mode) = 0;
  virtual bool rawOpenFile(const std::string& path, const std::string& catalogName,
                           RawRestoreItem*& item) = 0;
  virtual bool rawOpenStream(RawRestoreItem* item, const void* descriptor, bool& handled) = 0;
  virtual bool rawWriteStream(RawRestoreItem* item, const void* buffer, std::uint32_t count,
                              std::uint32_t& written, bool& handled) = 0;
  virtual bool rawCloseStream(RawRestoreItem* item, bool& handled) = 0;
  virtual bool rawCloseFile(RawRestoreItem* item, bool& handled) = 0;

  // Exchange plug-ins only: the server they report, their state (`known`
  // false when they have none), and their forms of selections and restore
  // destinations for the job engine (form 0 a VSS path, 1 an Exchange 2010
  // selection, 2 an Exchange 2010 restore destination).
  virtual std::string serverName() { return {}; }
  virtual int state(bool& known) {
    known = false;
    return 0;
  }
  virtual void convertSelections(const std::vector<std::string>& /*paths*/,
                                 const std::string& /*server*/,
                                 std::vector<std::string>& /*converted*/) {}
  virtual std::string taskPath(const std::string& path, int /*form*/) { return path; }
};

// Progress of a plug-in style component, shown through the job's reporter.
class IProgressService {
 public:
  virtual ~IProgressService() = default;
  virtual void beginObject(const std::string& name, std::uint64_t total) = 0;
  virtual void clearLine() = 0;
  virtual void showMessage(int number, const std::vector<I18NMessage::Parameter>& parameters) = 0;
  virtual bool isCancelled() = 0;
};

using GetFactoryFunction = IPluginFactory* (*)();
using GetServicesFunction = IPluginServices* (*)();
inline constexpr const char* kGetFactoryExport = "getFactory";
inline constexpr const char* kGetServicesExport = "getServices";

}  // namespace Plugins
