#pragma once
// One vault of a redirection run: connects the job's request to the vault
// (reusing a session on the same address, else over the address list of
// the node, its fallback addresses and the task's bound node), asks it
// whether it redirects and takes the task, resynchronises the task with it
// and keeps or closes the session. The record borrows the request and
// never frees it; the session hangs on the request. One thread at a time.
//
// Results follow the older convention (false after logging); the password
// check throws VI18NError RSYN 8377 and a success without session RSYN 8821.
#include <cstdint>
#include <string>
#include <vector>

#include "csl/v_date_time.h"
#include "vault/lvr/registration_records.h"
#include "vault/session/ss_client.h"
#include "vault/vault_timings.h"

class RegistrationClientImpl;

enum LvrProcType : int32_t {
  LVR_BACKUP = 1,
  LVR_RESTORE = 2,
  LVR_SYNCHCMD = 3,
  LVR_FINDTARGET = 4,
  LVR_JOBDOWNLOAD = 5,
};

// A restore's request: the vault path (name type 8) of the safeset to
// restore; part 5 is the safeset number.
struct restorereq : synchreq {
  std::string restoreSource;
};

// connectResult values.
inline constexpr int32_t kLvrConnectNone = 0;
inline constexpr int32_t kLvrConnectSucceeded = 1;
inline constexpr int32_t kLvrConnectFailed = 2;
inline constexpr int32_t kLvrConnectRejected = 3;
// The longest password the connection parameters hold.
inline constexpr size_t kLvrPasswordMax = 102;
// The shortest reconnect delay the attempt count is computed with, seconds.
inline constexpr int32_t kLvrMinReconnectDelay = 30;
// The most attempts a later connection makes.
inline constexpr int32_t kLvrLaterAttempts = 10;
// Rounds of moving to a bound node.
inline constexpr int kLvrBoundNodeRounds = 3;
// Vaults older than this packed version do not know option 0x01000000.
inline constexpr int32_t kLvrOptionVersion = 0x10005;

// The attempts of a later connection (`req::laterAttempts`) that retry
// settings ask for: one per delay (at least 30 s) over the period, at least
// one and at most kLvrLaterAttempts.
int32_t lvrLaterAttempts(int32_t period, int32_t delay);

// The alternate vaults of `offered` that may be stored and used: a usable
// address (`isUsableVaultAddress`) and a port of 1..65535. Each one dropped
// is logged (RSYN 12620).
AltVaultSet usableAlternatrIvavus(const AltVaultSet& offered);

// While one lives on a thread, usableAlternatrIvavus reports each dropped
// entry once on that thread: one console call connects and asks a vault for
// its list several times. Scopes nest; the outermost one counts.
class AlternatesReportedOnce {
 public:
  AlternatesReportedOnce();
  ~AlternatesReportedOnce();
  AlternatesReportedOnce(const AlternatesReportedOnce&) = delete;
  AlternatesReportedOnce& operator=(const AlternatesReportedOnce&) = delete;

  // False when the entry was reported in the thread's scope already.
  static bool firstReport(const std::pair<std::string, uint16_t>& entry);

 private:
  AltVaultSet reported_;
  bool outermost_;
};

class LVRVault {
 public:
  LVRVault() = default;
  LVRVault(const LVRVault& other) { copyFrom(other); }
  LVRVault& operator=(const LVRVault& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }
  // The preferred vault of a request.
  LVRVault(std::string vaultAddress, req* request);
  ~LVRVault() = default;

  void copyFrom(const LVRVault& other);

  bool process();
  bool connect();
  bool disconnect(bool force);
  void synchWithServer();
  bool do_LVRConnect();
  bool getLVRStatusFromVault();
  int getLVRTaskStatusFromVault();
  bool applyBypassSatellite(RegistrationClientImpl& client);
  bool getLVRStatus(std::string& token);
  bool isTaskAllowed() const;
  bool isLVRSupported();
  bool isDeltaRecreationSupported();
  bool isTaskBindingSupported();
  bool isFallbackIPListSupported();
  bool isBypassSatelliteSupported();
  bool isSynEntryContained() const;

  // Alternate vaults, bound node and fallback addresses.
  void getAltVaultList(std::vector<LVRVault>& out);
  void saveAltVaults();
  bool loadAltVaults();
  void buildAddressList();
  bool redirectToBoundNode();
  void connectToAddress(const std::string& address, SsSession*& session);
  void saveFallbackAddresses(const std::string& address, const std::vector<std::string>& list);

  int32_t lvrProcType = 0;
  std::string vaultId;
  int32_t sessionKind = 1;
  std::string vaultAddress;
  int32_t port = 2546;
  std::string password;
  req* request = nullptr;
  bool preferred = false;
  bool synchSucceeded = true;
  isotime loginTime{};
  std::string lvrToken;
  bool lvrStatus = false;
  bool forcedTarget = false;
  bool lvrSupported = true;
  bool deltaRecreationSupported = false;
  bool lvrConnectDone = false;
  bool connected = true;
  int32_t connectResult = 0;
  int32_t conCount = 0;
  AltVaultSet altVaultSet;
  std::vector<LVRVault> altVaults;
  bool taskBackupBlocked = false;
  bool bypassSatelliteSupported_ = false;
  bool bypassSatellite = false;
  // The waits of the session set-up (a test's clock costs no real time).
  VaultTimings timings;

 private:
  bool supports(const char* feature);
  std::string altFileName() const;
  void deleteAltFile() const;
  void restoreVaultIdString(const std::string& old);
};
