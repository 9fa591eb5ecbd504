#pragma once

// What the management side knows of Exchange: whether its helper libraries
// are usable, the Exchange server the agent works against, whether MAPI
// works with the stored plug-in credentials, and the Exchange version.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "agent/config/exchange_mapi_paths.h"

class agentdata__Credentials;
class agentdata__Pair;

namespace csl {
class ProcessManager;
}

namespace vorm {

class AgentInfo;

class ExchangeHelper {
 public:
  // Plug-in codes the helper browses with.
  static constexpr int32_t kPluginExch = 0;
  static constexpr int32_t kPluginExchMapi = 1;

  ExchangeHelper();
  virtual ~ExchangeHelper();
  ExchangeHelper(const ExchangeHelper&) = delete;
  ExchangeHelper& operator=(const ExchangeHelper&) = delete;

  // True when both libraries are usable; fills the server name on the way.
  virtual bool loadLibraries(const AgentInfo& info);
  // 1 when MAPI works with the stored plug-in credentials, else 0.
  virtual int32_t isMAPIAvailable(const AgentInfo& info);
  // The major Exchange version, or -1.
  virtual int32_t getExchangeVersion();
  // The kept or newly found server name; empty unless exactly one server
  // was found.
  std::string getExchangeServerName(const AgentInfo& info);

  // Runs the MAPI profile checks with the credentials' user, domain,
  // password and profile and appends one pair per check: 0 when all five
  // passed, else 10005. Any failure is logged and raised as -10004.
  int32_t testPermissions(const AgentInfo& info, agentdata__Credentials credentials,
                          std::vector<agentdata__Pair>& permissions);
  // Starts the verification tool ("bin32/Vexmore.exe" of the agent folder) as
  // the credentials' user from an argument vector, without waiting, and
  // registers it in the process index (`index`, null: the process-wide one).
  // Raises -252 without a user or a profile, -6 for a value holding a quote,
  // CR, LF or NUL, -508 when the tool does not start. The command line is
  // never logged: it carries the password.
  int32_t runVerificationTool(AgentInfo& info, int32_t verifyType,
                              agentdata__Credentials credentials, int32_t& processId,
                              csl::ProcessManager* index = nullptr);

  // The stored credentials of the first plug-in slot of the global
  // configuration that holds the Exchange MAPI plug-in; false without one.
  static bool loadMAPIConfiguration(const AgentInfo& info, std::string& user, std::string& domain,
                                    std::string& password, std::string& profile);
  static std::string getStoredMapiPassword(const AgentInfo& info);

  // The Exchange MAPI server this agent works against, found with the
  // Exchange MAPI plug-in; empty when none is known.
  std::string exchangeMapiServerName(const AgentInfo& info);

  // Held across a probe and the plug-in code switch around it.
  std::recursive_mutex& lock() { return lock_; }
  int32_t pluginCode() const { return pluginCode_; }
  void setPluginCode(int32_t code) { pluginCode_ = code; }

  // For its lifetime: the helper's lock held and the plug-in code switched
  // to Exchange MAPI; a previous code of 0 or 1 is put back on every exit.
  class MapiScope {
   public:
    explicit MapiScope(ExchangeHelper& helper);
    ~MapiScope();
    MapiScope(const MapiScope&) = delete;
    MapiScope& operator=(const MapiScope&) = delete;

   private:
    ExchangeHelper& helper_;
    std::lock_guard<std::recursive_mutex> guard_;
    int32_t previous_;
  };

 private:
  std::recursive_mutex lock_;
  std::string serverName_;
  int32_t pluginCode_ = kPluginExch;
};

// The Exchange server a job of the Exchange (7) or Exchange MAPI (8) type
// names; empty for other types. Raises -602 for a missing job.
std::string getJobExchangeServer(const AgentInfo& info, const std::string& job, int32_t type);
// The major version in front of the first '.', two digits: -1 without '.'.
// Raises std::invalid_argument when fewer than two characters precede it.
int32_t parseExchangeMajorVersion(const std::string& version);
// Whether the MAPI library is usable and the local Exchange server is 2010.
bool isExchange2010MapiPresent();

}  // namespace vorm
