#pragma once
// One resynchronisation of a task with a vault: loads the task's synch set,
// uses the request's session or opens (validates, assigns) one of its own,
// retrieves the vault's list and matches the task's synch file to it.
// Messages are of facility RSYN; progress goes to the request's reporter.
#include <cstdint>

#include "vault/vault_timings.h"

struct synchreq;

// 1 on success, 0 when cancelled, -1 on failure. A session given on entry
// is used and never released; one opened here, and the request's log, are
// released on every exit, exceptions included, and the request's session
// is left as it was found. Errors of the catalog restore pass out as
// VI18NError*. `timings` governs a session opened here.
int32_t synch_with_server(synchreq* request, const VaultTimings& timings = VaultTimings{});
