#pragma once
// The registration client's records and interface as the vault front end
// uses them (provisional until the registration client lands).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

struct SsSession;

struct RegComputerInfo {
  std::string m_compIdString;
  int32_t m_customerLocationId = 0;
  std::string m_hostNameAlias;
  std::string m_hostName;
  std::string m_domain;
  std::string m_networkAddress;
  std::string m_osType;
  std::string m_osVersion;
  std::string m_agentVersion;
};

struct RegTaskInfo {
  std::string m_taskIdString;
  std::string m_vaultIdString;
  std::string m_computerIdString;
  std::string m_taskName;
};

struct RegComputerPage {
  uint32_t count = 0;
  RegComputerInfo entries[5];
};
struct RegTaskPage {
  uint32_t count = 0;
  RegTaskInfo entries[5];
};
using AltVaultSet = std::set<std::pair<std::string, uint16_t>>;

class RegistrationInterface {
 public:
  virtual int registerComputer(const std::string& vaultIDString, RegComputerInfo& computer,
                               std::string& compIDString) = 0;
  virtual int updateComputerRegistration(const std::string& vaultIDString,
                                         RegComputerInfo& oldComputer,
                                         RegComputerInfo& newComputer) = 0;
  virtual bool validateComputer(const std::string& vaultIDString, RegComputerInfo& computer) = 0;
  virtual bool setAgentType(const std::string& vaultIDString, const std::string& computerIDString,
                            uint8_t agentType) = 0;
  virtual int getComputerList(int newSearch, const std::string& vaultIDString,
                              RegComputerPage& page, unsigned& more) = 0;
  virtual int createTask(const std::string& vaultIDString, const std::string& computerIDString,
                         RegTaskInfo& task, std::string& taskIDString) = 0;
  virtual bool validateTask(const std::string& vaultIDString, const std::string& computerIDString,
                            RegTaskInfo& task) = 0;
  virtual std::string getTaskBoundAddress(const std::string& computerIdString,
                                          const std::string& taskIdString) = 0;
  virtual int getTaskList(int newSearch, const std::string& vaultIDString,
                          const std::string& computerIDString, RegTaskPage& page,
                          unsigned& more) = 0;
  virtual int downloadConfigFile(const std::string& vaultIDString,
                                 const std::string& computerIDString,
                                 const std::string& taskIDString, const std::string& filename,
                                 char* buffer, int& length, int& more, int& rpcStatus,
                                 int& result) = 0;
  virtual int getSupportedFeatures(int value, std::map<std::string, std::string>& features) = 0;
  virtual int getAlternatrIvavuList(AltVaultSet& vaults) = 0;
  virtual ~RegistrationInterface() = default;
};
