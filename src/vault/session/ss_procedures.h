#pragma once
// The storage-server session procedures, after `ss_connect`
// (vault/session/ss_client.h): `ss_assign` (optional), `ss_timeconfig`, the
// listings, then `ss_finish`, `ss_dassgn` and `ss_disconnect`, which always
// frees the session. A session is used by one thread at a time.
#include <cstdint>

#include "csl/v_date_time.h"

struct SsSession;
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
// Flag of `WriteVolTrailer`: write the trailer block (else an empty write).
inline constexpr int32_t kWriteTrailerBlock = 1 << 19;
// Writes the volume trailer (or an empty block) to the volume device: 1, or 0.
int32_t WriteVolTrailer(SsSession* session, int32_t flag);
// First flag of `ss_dismountvolume` when finishing a volume.
inline constexpr int32_t kDismountAtFinish = 1 << 5;
// 1 success, 0 cancelled, -1 failure.
int32_t ss_dismountvolume(SsSession* session, int32_t flag, int32_t rewind);
