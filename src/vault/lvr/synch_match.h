#pragma once
// Rewrites a task's synch file to agree with the vault's list of its
// safesets, then fetches the catalogs of the vault's safesets that are
// missing locally (rebuilt from the vault's file lists, or restored through
// the job engine). Messages are of facility RSYN.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/synch_set.h"

struct synchreq;
struct SsSession;

// Keeps the loaded set's local and other entries the vault does not hold,
// drops simulation entries and the vault entries, and appends the vault's
// list under the vault's path prefix; the result is saved over the synch
// file and its mirror (the vault-specific pair when `useVaultName`). Built
// in memory first: a failure before the save leaves both files as they
// were. 1 on success, -1 on failure. Errors of the catalog restore pass out
// as VI18NError*.
int32_t SynchFileToMatchServer(synchreq* request, SsSession** sessionHolder, VSynchSet& loadedSet,
                               const std::vector<VSynchEntry>& serverList, bool useVaultName);

// True when every listed safeset has its catalog in the task's folder; the
// first one missing is logged. An empty list gives false.
bool CatalogFilesExist(const std::vector<uint32_t>& synchNums, const std::string& workdir,
                       const std::string& taskname);

// False when the catalog file is missing, or when it is a catalog whose
// directory index was never written or is damaged (such a file is removed,
// so that it can be fetched again).
bool catalogFilePresent(const std::string& path);
