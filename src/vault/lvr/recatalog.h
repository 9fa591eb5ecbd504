#pragma once
// Rebuilding missing catalogs from the vault's file lists, and removing the
// catalog and data files of safesets the task no longer holds. Messages are
// of facility RSYN (CTLG for a catalog that could not be rebuilt).
#include <cstdint>
#include <string>
#include <vector>

struct synchreq;
struct SsSession;

// Rebuilds the catalog of each safeset in `synchNums` from the vault's file
// list of that safeset (as the vault-specific synch set `vaultName` records
// it). Numbers that cannot be rebuilt are logged and removed from the list.
// False only without a request or session holder; a task name that is not a
// plain name raises VI18NError* CTLG 5116.
bool SynchRecatalog(SsSession** sessionHolder, std::vector<uint32_t>& synchNums,
                    const std::string& vaultName, synchreq* request);

// Writes the catalog of the safeset at `szCatSrchPath` (its node part 5 is
// the safeset number, eight digits) to "<workdir>/<safeset>/<number>.tmp",
// page by page as the vault lists it, and moves it to "<number>.CAT". An
// existing CAT file is never replaced. On failure the ".tmp" file stays.
bool synch_CreateCatalogFile(SsSession* session, const char* szCatSrchPath,
                             const std::string& workdir, const std::string& safeset);

// Deletes the task's "<number>.CAT" files whose number has no synch entry,
// and its DTA and DTX files whose number has none or lies below the latest
// safeset. 1 on success, -1 when the synch set or the disk cannot be opened.
int32_t SynchDeleteCatDtaDtxFilesNotActive(synchreq* request);

namespace recatalog_testing {
// Moves `from` to `to` unless `to` exists: 0, or an errno value. Falls back
// to a link and an unlink where the file system lacks an exclusive rename.
int moveWithoutReplacing(const std::string& from, const std::string& to);
}  // namespace recatalog_testing
