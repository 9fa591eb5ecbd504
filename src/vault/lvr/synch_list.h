#pragma once
// The vault's list of a task's safesets, and the kinds of synch entries.
// A synch entry's kind flags (VSynchEntry::m_entryFlags): bit value 1 a
// simulation, 2 a local, 4 a vault (server) entry; the tests are made in
// that order and the first that holds decides.
#include <cstdint>
#include <vector>

#include "formats/synch_set.h"

struct synchreq;
struct SsSession;

bool IsSimulationEntry(const VSynchEntry& entry);
bool IsLocalEntry(const VSynchEntry& entry);
bool IsServerEntry(const VSynchEntry& entry);
// True when the list holds an entry with the entry's safeset number.
bool _FindEntry(const std::vector<VSynchEntry>& serverList, const VSynchEntry& entry);

// Appends the vault's safesets of the request's task (its name on the vault,
// listed under the session's address, account and user) in the vault's
// order, reading the listing in pages of 16. 1 on success, -1 on failure;
// throws nothing.
int32_t RetrieveServerSynchList(synchreq* request, SsSession* session,
                                std::vector<VSynchEntry>& serverList);
