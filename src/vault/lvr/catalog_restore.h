#pragma once
// Restores missing catalog files of a task from the vault by running the job
// engine ("WYV.EXE") as a restore of the catalog store of the task's latest
// usable safeset, and waits for it up to the vault time-out.
#include <cstdint>
#include <string>
#include <vector>

struct SsSession;

// The catalog files to restore, inside the engine's catalog store: each
// number named one by one ("$CAT$:\.\<n>.CAT,/$CAT$/./<n>.CAT") while
// there are at most `limit` (0: 500) of them and the explicit list is not
// disabled, else the wildcard pair.
std::string BuildCatalogIncludeList(const std::vector<uint32_t>& synchNums, int32_t limit,
                                    bool disableExplicit);

// 1 when the engine was started and waited for (also when the wait timed
// out: the engine is left running and the catalog check afterwards
// decides), 0 when it was not started (logged as UTIL 6060). Texts that
// cannot be passed safely (a double quote or a control character) are
// refused the same way. Other failures raise VI18NError* (UTIL 7206, 7207,
// 4206, 4148, 4217; RSYN 4140). The restore-parameter file of an encrypted
// job holds the job's password as the job file stores it; created here, it
// is deleted once the engine has ended.
int32_t SynchRestore(SsSession** sessionHolder, const std::vector<uint32_t>& synchNums);
