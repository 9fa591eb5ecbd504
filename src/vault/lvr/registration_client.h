#pragma once
// The agent's client of the vault's registration procedures, over one open
// storage-server session.
//
// Results follow the older convention: the operations that return int give
// 1 (success), 0 (the vault refused) or -1 (the RPC failed), unless noted.
// No operation throws. Before each call the session's status word
// (`SsSession::lastStatus`) is set to 3 (RPC_CANTSEND), afterwards to the
// call's RPC status; a failed call is logged as SSET 4104 with that status.
// Out parameters keep their values on failure, except records, pages, maps
// and buffers that the reply decodes into in place.
//
// A client and its session are used by one thread at a time; the client
// holds no lock and keeps no state between calls.
#include <cstdint>
#include <string>
#include <vector>

#include "vault/lvr/registration_records.h"

struct SsSession;
struct VaultInfo;

inline constexpr int REGISTER_COMPUTER_SUCCESS = 1;
inline constexpr int REGISTER_COMPUTER_GENERAL_FAILURE = 0;

class RegistrationInterface {
 public:
  // 42001: 1 with the vault's id in `compIDString`, else 0 (any failure).
  virtual int registerComputer(const std::string& vaultIDString, const RegComputerInfo& computer,
                               std::string& compIDString) = 0;
  // 42002
  virtual int updateComputerRegistration(const std::string& vaultIDString,
                                         const RegComputerInfo& oldComputer,
                                         const RegComputerInfo& newComputer) = 0;
  // 42003: false only for a result of 0 or a failed call.
  virtual bool validateComputer(const std::string& vaultIDString,
                                const RegComputerInfo& computer) = 0;
  // 420015: true without a call for a vault that no longer needs it (5.2.7,
  // 5.5.2, 5.6 and later).
  virtual bool setAgentType(const std::string& vaultIDString, const std::string& computerIDString,
                            uint8_t agentType) = 0;
  // 42004: the reply decodes into `computer`.
  virtual int getComputerByName(const std::string& vaultIDString, const std::string& compName,
                                RegComputerInfo& computer) = 0;
  // 42005: one page; `more` set on 1. Call with `newSearch` nonzero first,
  // then 0 while the previous call gave 1 with `more` not 0.
  virtual int getComputerList(int newSearch, const std::string& vaultIDString,
                              RegComputerPage& page, unsigned& more) = 0;
  // 42006: 1 with the vault's id in `taskIDString`.
  virtual int createTask(const std::string& vaultIDString, const std::string& computerIDString,
                         const RegTaskInfo& task, std::string& taskIDString) = 0;
  // 42007
  virtual int updateTask(const std::string& vaultIDString, const std::string& computerIDString,
                         const RegTaskInfo& firstTask, const RegTaskInfo& secondTask) = 0;
  // 42008
  virtual int deleteTask(const std::string& vaultIDString, const std::string& computerIDString,
                         const std::string& taskIDString) = 0;
  // 42009: false only for a result of 0 or a failed call.
  virtual bool validateTask(const std::string& vaultIDString, const std::string& computerIDString,
                            const RegTaskInfo& task) = 0;
  // 42010: the address; empty when the call failed.
  virtual std::string getTaskBoundAddress(const std::string& computerIdString,
                                          const std::string& taskIdString) = 0;
  // 42011: the addresses; empty when the call failed.
  virtual std::vector<std::string> getFallbackIPList() = 0;
  // 420010: as getComputerList.
  virtual int getTaskList(int newSearch, const std::string& vaultIDString,
                          const std::string& computerIDString, RegTaskPage& page,
                          unsigned& more) = 0;
  // 420011: `more` is passed on unchanged (kConfigChunkFirst,
  // kConfigChunkHasData).
  virtual int uploadConfigFile(const std::string& vaultIDString,
                               const std::string& computerIDString, const std::string& taskIDString,
                               const std::string& filename, const unsigned char* data,
                               uint32_t length, int more) = 0;
  // 420012: one chunk into `buffer` (`length` bytes of room in, bytes
  // received out on success). `rpcStatus` and `result` are written on every
  // outcome that reached the call; ask again while `more` has
  // kConfigChunkHasData.
  virtual int downloadConfigFile(const std::string& vaultIDString,
                                 const std::string& computerIDString,
                                 const std::string& taskIDString, const std::string& filename,
                                 unsigned char* buffer, int& length, int& more, int& rpcStatus,
                                 int& result) = 0;
  // 420013: 0 when the result is 0 or less.
  virtual int getUploadFileList(UploadFilePage& page) = 0;
  // 55002: fills `info.features`; `info.registrationClient` is this client
  // for the duration of the call. The vault's result (success above 0); 0
  // when the call failed.
  virtual int getSupportedFeatures(int value, VaultInfo& info) = 0;
  // 3000: empties and fills `vaults`. The vault's result (success above 0);
  // 0 when the call failed.
  virtual int getAlternatrIvavuList(AltVaultSet& vaults) = 0;
  // 3001: success only for a result of exactly 1, which replaces `lvrToken`
  // and sets `backupStatus`; otherwise both stay. The vault's result; 0 when
  // the call failed.
  virtual int getLVRBackupStatus(std::string& lvrToken, int& backupStatus) = 0;
  virtual ~RegistrationInterface() = default;
};

class RegistrationClientImpl : public RegistrationInterface {
 public:
  // The session is not owned and must outlive the client.
  explicit RegistrationClientImpl(SsSession* session) : m_ss(session) {}
  RegistrationClientImpl(const RegistrationClientImpl&) = delete;
  RegistrationClientImpl& operator=(const RegistrationClientImpl&) = delete;

  int registerComputer(const std::string& vaultIDString, const RegComputerInfo& computer,
                       std::string& compIDString) override;
  int updateComputerRegistration(const std::string& vaultIDString,
                                 const RegComputerInfo& oldComputer,
                                 const RegComputerInfo& newComputer) override;
  bool validateComputer(const std::string& vaultIDString, const RegComputerInfo& computer) override;
  bool setAgentType(const std::string& vaultIDString, const std::string& computerIDString,
                    uint8_t agentType) override;
  int getComputerByName(const std::string& vaultIDString, const std::string& compName,
                        RegComputerInfo& computer) override;
  int getComputerList(int newSearch, const std::string& vaultIDString, RegComputerPage& page,
                      unsigned& more) override;
  int createTask(const std::string& vaultIDString, const std::string& computerIDString,
                 const RegTaskInfo& task, std::string& taskIDString) override;
  int updateTask(const std::string& vaultIDString, const std::string& computerIDString,
                 const RegTaskInfo& firstTask, const RegTaskInfo& secondTask) override;
  int deleteTask(const std::string& vaultIDString, const std::string& computerIDString,
                 const std::string& taskIDString) override;
  bool validateTask(const std::string& vaultIDString, const std::string& computerIDString,
                    const RegTaskInfo& task) override;
  std::string getTaskBoundAddress(const std::string& computerIdString,
                                  const std::string& taskIdString) override;
  std::vector<std::string> getFallbackIPList() override;
  int getTaskList(int newSearch, const std::string& vaultIDString,
                  const std::string& computerIDString, RegTaskPage& page, unsigned& more) override;
  int uploadConfigFile(const std::string& vaultIDString, const std::string& computerIDString,
                       const std::string& taskIDString, const std::string& filename,
                       const unsigned char* data, uint32_t length, int more) override;
  int downloadConfigFile(const std::string& vaultIDString, const std::string& computerIDString,
                         const std::string& taskIDString, const std::string& filename,
                         unsigned char* buffer, int& length, int& more, int& rpcStatus,
                         int& result) override;
  int getUploadFileList(UploadFilePage& page) override;
  int getSupportedFeatures(int value, VaultInfo& info) override;
  int getAlternatrIvavuList(AltVaultSet& vaults) override;
  int getLVRBackupStatus(std::string& lvrToken, int& backupStatus) override;
  ~RegistrationClientImpl() override = default;

  // 420014: the two integers go out as given; the reply's text is read and
  // dropped, and `text` is not sent. 0 when the result is 0 or less.
  virtual int getGlobalId(int first, int second, const std::string& text);
  // 3003: as getLVRBackupStatus; sends token, vault, task.
  virtual int getLVRTaskBackupStatus(const std::string& vaultId, const std::string& taskGuid,
                                     std::string& lvrToken, int& backupStatus);
  // 420016: true when the call went through (the result is not examined).
  virtual bool setBypassSatellite(int bypassSatellite);

 private:
  SsSession* m_ss;
};
