#pragma once

// What the management side knows of Exchange: whether its helper libraries
// are usable, the Exchange server the agent works against, whether MAPI
// works with the stored plug-in credentials, and the Exchange version.

#include <cstdint>
#include <mutex>
#include <string>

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

  // The stored credentials of the first plug-in slot of the global
  // configuration that holds the Exchange MAPI plug-in; false without one.
  static bool loadMAPIConfiguration(const AgentInfo& info, std::string& user, std::string& domain,
                                    std::string& password, std::string& profile);
  static std::string getStoredMapiPassword(const AgentInfo& info);

  // Held across a probe and the plug-in code switch around it.
  std::recursive_mutex& lock() { return lock_; }
  int32_t pluginCode() const { return pluginCode_; }
  void setPluginCode(int32_t code) { pluginCode_ = code; }

 private:
  std::recursive_mutex lock_;
  std::string serverName_;
  int32_t pluginCode_ = kPluginExch;
};

// Exchange MAPI selection paths travel hex-encoded, one component a token:
// "$EXCHMAPI$:\AB" <-> "$EXCHMAPI$:\4142\". Other paths stay as they are.
std::string encodeExchangeMapiPath(const std::string& path);
std::string decodeExchangeMapiPath(const std::string& path);
// The Exchange server a job of the Exchange (7) or Exchange MAPI (8) type
// names; empty for other types. Raises -602 for a missing job.
std::string getJobExchangeServer(const AgentInfo& info, const std::string& job, int32_t type);
// The major version in front of the first '.', two digits: -1 without '.'.
// Raises std::invalid_argument when fewer than two characters precede it.
int32_t parseExchangeMajorVersion(const std::string& version);
// Whether the MAPI library is usable and the local Exchange server is 2010.
bool isExchange2010MapiPresent();

}  // namespace vorm
