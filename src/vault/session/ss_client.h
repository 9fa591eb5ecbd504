#pragma once
// The storage-server session client: turns filled connection parameters
// into a connected, handshaken and logged-in session, and runs the first
// procedures of every session (status, extended status, login). Results
// follow the older convention: 1 or more success, 0 or negative failure.
// A session is used by one thread at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "csl/v_date_time.h"
#include "vault/conninfo.h"
#include "vault/ss_session.h"
#include "vault/vault_timings.h"

class VProgress;

// The request record of vault operations (process starts, vault sessions,
// browse objects, redirection). The session client reads only its kind (kind
// 2 limits the security messages); the disk searches of a job read the
// search options. Constructed empty; the holder owns it, not the session.
struct req {
  static constexpr size_t kJobNameMax = 512;

  // searchOptions bit: a network error of a disk search ends the job.
  static constexpr uint32_t kNetworkErrorsEndJob = 0x80;
  // specialNameOptions bit: a search takes the special-object prefix from
  // the caller's out name.
  static constexpr uint32_t kSpecialPrefixFromOutName = 1;

  req() = default;
  req(const req&) = delete;
  req& operator=(const req&) = delete;
  // The copy of the connection parameters holds the vault password.
  virtual ~req() { wipeConnectionSecrets(&coninf); }
  // Cut at kJobNameMax characters.
  void setJobName(const std::string& name) {
    const size_t n = std::min(name.size(), kJobNameMax);
    std::memcpy(safeset, name.data(), n);
    safeset[n] = '\0';
  }

  int32_t kind = 0;
  uint32_t searchOptions = 0;
  // 1: every disk search of the job ends it on a network error.
  int32_t allSearches = 0;
  uint32_t specialNameOptions = 0;

  // The open session of the request, or null (not owned).
  SsSession* session = nullptr;
  // The task (job) name, zero-terminated, cut at kJobNameMax characters.
  char safeset[kJobNameMax + 1] = {};
  std::string configDirectory;
  int32_t safesetId = 0;
  // The agent's work directory: task folders lie below it.
  std::string workdir;
  // The vault to reach; its forceTls is the request's TLS flag, which a
  // connection may change.
  conninfo coninf{};
  // 1, 2 and 3 validate a vault with the job's task data.
  int32_t requestMode = 0;
  // The attempts a later connection of a redirection run makes (1..10); a
  // console's retry settings ask for fewer.
  int32_t laterAttempts = 10;
  // The result word of the last `ss_connect` made for the request (0 when
  // none failed), so a caller can say why no vault was reached.
  int32_t lastAttemptResult = 0;
};

// The resynchronisation request.
struct synchreq : req {
  // flags
  static constexpr uint32_t kHasSafesetSelection = 2;
  // synchOptions: look for missing local catalogs of the vault's safesets.
  static constexpr uint32_t SYNCH_CHECK_CATALOGS = 2;
  synchreq() = default;
  ~synchreq() override;
  // Takes the session's connection information, the work directory and the
  // task name; the session itself is not stored. False only when the work
  // directory cannot be stored.
  bool init(const std::string& workDirectory, const SsSession& fromSession);
  uint32_t flags = 0;
  std::vector<uint32_t> safesetSelection;
  int32_t mode = 0;
  uint32_t synchOptions = 0;
  // The safesets whose catalogs are examined (empty: all); set whenever
  // SYNCH_CHECK_CATALOGS is. Not owned.
  std::set<uint32_t>* catalogSafesets = nullptr;
  // Missing catalogs are rebuilt from the vault's file lists, else restored.
  bool recatalog = false;

  // resynchronisation run
  // The log of a run over its own session: opened when `create` is not 0,
  // under `filename`; `handle` is null while none is open.
  struct LogOptions {
    int32_t create = 0;
    void* handle = nullptr;
    std::string filename;
  };
  // Asked for cancellation and shown progress messages; may be null.
  VProgress* progress = nullptr;
  LogOptions logopt;
  // Names the vault-specific synch files; empty: the task's own.
  char vaultId[39] = {};
  isotime startTime{};
};

// The default reply time-out of the session's calls (VaultTimings::replyTimeout
// is what the calls use).
inline constexpr int32_t kSsReplyTimeoutMs = 90000;
inline constexpr int32_t kSsDefaultServiceNumber = 807;
inline constexpr const char* kSsClientVersion = "8.60.8791";

// ss_handshakeattempt results.
inline constexpr int32_t kSsAttemptDone = 0;
inline constexpr int32_t kSsAttemptFailed = -1;
inline constexpr int32_t kSsAttemptRetry = -2;
inline constexpr int32_t kSsAttemptRefused = -3;
// The vault's certificate failed verification: no attempt will do better.
inline constexpr int32_t kSsAttemptUntrusted = -4;

// One address of the node-name list: "host", "host:port", an IPv6 address
// alone, or "[IPv6]" with an optional ":port". The host comes without
// brackets; the port text is empty when the address names none.
struct VaultAddressParts {
  std::string host;
  std::string port;
};
VaultAddressParts splitVaultAddress(const std::string& address);

// The session, or null. An attempt count of 1 gives two attempts; 0 or less
// none. Retries alternate the force-TLS flag unless it is set (then every
// attempt uses TLS). The session's connection uses the timings.
SsSession* ss_connect(conninfo* params, isotime* serverTime, const unsigned char* clientSettings,
                      VProgress* reporter, int32_t attempts, const req* request,
                      int32_t* attemptResult, const VaultTimings& timings = VaultTimings{});
// One attempt (with its time-bounded retries); frees the session on failure.
int32_t ss_handshakeattempt(SsSession** session, conninfo* params, isotime* serverTime,
                            const unsigned char* clientSettings, VProgress* reporter,
                            const req* request, const VaultTimings& timings = VaultTimings{});
int32_t ss_status(SsSession* session, SsStatusReply* reply, bool force);
int32_t ss_statusex(SsSession* session, unsigned char* extended);
int32_t ss_login(SsSession* session, conninfo* params, isotime* serverTime, const req* request);
// The host's name as the vault knows the computer: up to its first dot, at
// most 79 characters; empty on failure.
std::string ss_computerName();
// Releases the client handle and the session (the closing procedures of the
// session belong to the disconnection, which this does not send).
void ss_freesession(SsSession* session);
