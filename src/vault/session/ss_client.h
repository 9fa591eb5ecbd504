#pragma once
// The storage-server session client: turns filled connection parameters
// into a connected, handshaken and logged-in session, and runs the first
// procedures of every session (status, extended status, login). Results
// follow the older convention: 1 or more success, 0 or negative failure.
// A session is used by one thread at a time.
#include <atomic>
#include <cstdint>
#include <vector>

#include "csl/v_date_time.h"
#include "vault/conninfo.h"
#include "vault/ss_session.h"

class VProgress;

// The request record of vault operations; only its kind is read here (kind
// 2 limits the security messages).
struct req {
  virtual ~req() = default;
  int32_t kind = 0;
};

// The resynchronisation request.
struct synchreq : req {
  // flags
  static constexpr uint32_t kHasSafesetSelection = 2;
  synchreq() = default;
  ~synchreq() override;
  uint32_t flags = 0;
  std::vector<uint32_t> safesetSelection;
  int32_t mode = 0;
};

// Named waits; tests shorten them.
inline constexpr int32_t kDefaultSsRetryPauseMs = 30000;  // between ss_connect attempts
extern std::atomic<int32_t> ss_retry_pause_ms;
inline constexpr int32_t kDefaultSsCountdownSecondMs = 1000;  // one second of the retry countdown
extern std::atomic<int32_t> ss_countdown_second_ms;
// The reply time-out of every call of the session client.
inline constexpr int32_t kSsReplyTimeoutMs = 90000;
inline constexpr int32_t kSsDefaultServiceNumber = 807;
inline constexpr const char* kSsClientVersion = "8.60.8791";

// ss_handshakeattempt results.
inline constexpr int32_t kSsAttemptDone = 0;
inline constexpr int32_t kSsAttemptFailed = -1;
inline constexpr int32_t kSsAttemptRetry = -2;
inline constexpr int32_t kSsAttemptRefused = -3;

// The session, or null. An attempt count of 1 gives two attempts; 0 or less
// none. Retries alternate the force-TLS flag unless it is set (then every
// attempt uses TLS).
SsSession* ss_connect(conninfo* params, isotime* serverTime, const unsigned char* clientSettings,
                      VProgress* reporter, int32_t attempts, const req* request,
                      int32_t* attemptResult);
// One attempt (with its time-bounded retries); frees the session on failure.
int32_t ss_handshakeattempt(SsSession** session, conninfo* params, isotime* serverTime,
                            const unsigned char* clientSettings, VProgress* reporter,
                            const req* request);
int32_t ss_status(SsSession* session, SsStatusReply* reply, bool force);
int32_t ss_statusex(SsSession* session, unsigned char* extended);
int32_t ss_login(SsSession* session, conninfo* params, isotime* serverTime, const req* request);
// Releases the client handle and the session (the closing procedures of the
// session belong to the disconnection, which this does not send).
void ss_freesession(SsSession* session);

// Session procedures, after `ss_connect`: `ss_assign` (optional),
// `ss_timeconfig`, the listings, then `ss_finish`, `ss_dassgn` and
// `ss_disconnect`, which always frees the session.
struct SsSynchListing;
struct SsFileListing;
class VSharedString;

// 1 success, 0 failure. A non-empty work directory assigns its device.
int32_t ss_assign(SsSession* session, const char* workDirectory, int32_t mode);
// 1 success or nothing to do, -1 failure.
int32_t ss_timeconfig(SsSession* session);
// Safesets of a task, up to 16 per call; a non-empty name starts a new
// listing, later calls continue it. A name with a safeset part gives that
// safeset only. 1 success (the listing may be empty), 0 failure.
int32_t ss_catalogs(SsSession* session, const VSharedString& taskName, int32_t nameType,
                    SsSynchListing* listing);
// Files of a safeset, up to 11 per call locally (24 or 11 from a vault).
int32_t ss_filesall(SsSession* session, const VSharedString& taskName, int32_t nameType,
                    SsFileListing* listing);
int32_t ss_finish(SsSession* session);
int32_t ss_dassgn(SsSession* session);
// 0 always; the session is freed.
int32_t ss_disconnect(SsSession* session, isotime* serverTime);
// Stops and joins the session's worker thread, when there is one.
bool ss_stopworker(SsSession* session);
// Flag of `_WriteVolTrailer`: write the trailer block (else an empty write).
inline constexpr int32_t kWriteTrailerBlock = 1 << 19;
int32_t _WriteVolTrailer(SsSession* session, int32_t flag);
// First flag of `ss_dismountvolume` when finishing a volume.
inline constexpr int32_t kDismountAtFinish = 1 << 5;
// 1 success, 0 cancelled, -1 failure.
int32_t ss_dismountvolume(SsSession* session, int32_t flag, int32_t rewind);
