#pragma once
// Small helpers the management handlers and the agent-side browse, process
// and vault code share: text forms, temporary names, custom-information
// readers, the sources of a job start, a job's Exchange MAPI credentials,
// directory creation, compression levels and the agent configuration
// context. None of the free functions locks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ovccl/escaping.h"

class VTaskData;
class agentdata__CustomObject;
class agentdata__JobSource;
class agentdata__PelmarConfiguration;
class pelmar_notificationProxy;
class vorm__JobStartParameters;

namespace Plugins {
struct BrowseItem;
}  // namespace Plugins

namespace vorm {

class AgentInfo;

// The date texts of management records.
using ovccl::dateTimeFromString;
using ovccl::dateTimeToString;

std::string intToString(int value);
std::string unsignedToString(uint32_t value);
// "true" or "false".
std::string boolToString(bool value);
// True for "true" and "yes" in any case, nothing else (no trimming).
bool stringToBool(std::string_view text);
// Two upper-case hexadecimal digits per byte.
std::string hexEncode(const std::string& bytes);
// Pairs of hexadecimal digits of either case, up to the first zero byte. A
// trailing single digit is ignored; a pair that is not hexadecimal ends the
// text as a zero byte does.
std::string hexDecode(const std::string& text);
// The system time in UTC without zone, to the hundredth of a second (the
// next fraction field holds the remaining milliseconds times ten).
isotime currentUtcDateTime();

// "~": temporary job names start with it.
std::string tempNamePrefix();
// "~" and a new GUID; raises what csl::GenerateGuid raises.
std::string newTempName();
// The job engine's switch that carries the agent name: ` /AGENTNAME="name"`;
// empty for an empty name.
std::string agentNameSwitch(const std::string& agentName);

// The value of the first pair named `name` (any case) in the PairList custom
// objects, as stringToBool reads it; false when none holds the name.
bool getCustomInfoBool(const std::vector<agentdata__CustomObject>& objects,
                       const std::string& name);
// The item's "NameNeedsLocalization" property (its first value) as
// stringToBool reads it; false without the property or without an item.
bool nameNeedsLocalization(const Plugins::BrowseItem* item);

// Copies of every data source of the restore options, then of every source
// of the backup options, each in order; the list is emptied first.
void collectJobSources(const vorm__JobStartParameters& parameters,
                       std::vector<agentdata__JobSource>& sources);
// Appends the plug-in code of each source's data-source name, in the order
// of collectJobSources.
void sourcePluginCodes(const vorm__JobStartParameters& parameters, std::vector<int>& codes);

// The first "EXCHMAPI" plug-in slot of the "Global.wyvc" at the path; `slot`
// is written only when one is found (then `found` is set). False when the
// file does not load.
struct ExchangeMapiSlot {
  bool found = false;
  std::string account;
  std::string password;
  std::string domain;
  std::string profile;
};
bool readExchangeMapiSlot(const std::string& globalPath, ExchangeMapiSlot& slot);

// For a job of the Exchange MAPI plug-in, the account, password and domain
// of the first "EXCHMAPI" plug-in slot of "Global.wyvc" beside `path`. The
// outputs are written only when a slot matches. False only when the job is
// such a job and "Global.wyvc" does not load.
bool findExchangeMapiCredentials(const VTaskData& job, const std::string& path,
                                 std::string& account, std::string& password, std::string& domain);

// Makes sure the folder exists, through the disk device of the path; false
// when no device can be assigned or the folder cannot be made.
bool ensureDirectory(const std::string& path);

// Code 10 is a name the enumeration did not know; saved as 0 ("FASTER").
bool isKnownCompressionLevel(int level);
void normalizeCompressionLevel(int& level);

// The configuration objects of one configuration folder: agent information,
// a notification proxy used only as the SOAP context of the configuration,
// and the configuration read from "pelmar.cfg". Created lazily and replaced
// as a whole by every loadConfiguration. One thread at a time.
class AgentConfigurationContext {
 public:
  explicit AgentConfigurationContext(std::string folder);
  ~AgentConfigurationContext();
  AgentConfigurationContext(const AgentConfigurationContext&) = delete;
  AgentConfigurationContext& operator=(const AgentConfigurationContext&) = delete;

  // Replaces the three objects and loads the file (empty: "pelmar.cfg" in the
  // folder) with its key material. A missing file throws a new VI18NError
  // PARS "AgentConfigurationUnloadable" (the folder its parameter) that the
  // catcher deletes; the new objects stay. What the loader raises passes.
  // The result is owned here, like every pointer handed out.
  agentdata__PelmarConfiguration* loadConfiguration(const std::string& fileName);
  // The configuration of the last load attempt, else loadConfiguration.
  agentdata__PelmarConfiguration* getConfiguration(const std::string& fileName);
  // Made from the folder on the first call.
  AgentInfo* getAgentInfo();

  const std::string& folder() const { return folder_; }
  // The signature of the file as last loaded, for the change check of save.
  std::string& fileSignature() { return fileSignature_; }

 private:
  // Destroyed in reverse: the configuration, then the proxy it reads
  // through, then the agent information.
  std::unique_ptr<AgentInfo> agentInfo_;
  std::unique_ptr<pelmar_notificationProxy> proxy_;
  std::unique_ptr<agentdata__PelmarConfiguration> configuration_;
  const std::string folder_;
  std::string fileSignature_;
};

}  // namespace vorm
