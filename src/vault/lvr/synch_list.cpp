#include "vault/lvr/synch_list.h"

#include <memory>
#include <string>

#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "csl/v_shared_string.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"
#include "vault/session/ss_procedures.h"
#include "vault/ss_session.h"

namespace synch_list {

constexpr uint32_t kSimulationBit = 1;
constexpr uint32_t kLocalBit = 2;
constexpr uint32_t kServerBit = 4;

// The kind that decides: simulation before local before server.
uint32_t kindOf(const VSynchEntry& entry) {
  for (uint32_t bit : {kSimulationBit, kLocalBit, kServerBit})
    if ((entry.m_entryFlags & bit) != 0) return bit;
  return 0;
}

void traceFailure(const char* what) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace t;
  t.Begin(__FILE__, "RetrieveServerSynchList", __LINE__) << " Failed: " << what;
}

}  // namespace synch_list

bool IsSimulationEntry(const VSynchEntry& entry) {
  return synch_list::kindOf(entry) == synch_list::kSimulationBit;
}

bool IsLocalEntry(const VSynchEntry& entry) {
  return synch_list::kindOf(entry) == synch_list::kLocalBit;
}

bool IsServerEntry(const VSynchEntry& entry) {
  return synch_list::kindOf(entry) == synch_list::kServerBit;
}

bool _FindEntry(const std::vector<VSynchEntry>& serverList, const VSynchEntry& entry) {
  for (const VSynchEntry& e : serverList)
    if (e.m_synchnum == entry.m_synchnum) return true;
  return false;
}

int32_t RetrieveServerSynchList(synchreq* request, SsSession* session,
                                std::vector<VSynchEntry>& serverList) {
  try {
    if (request == nullptr || session == nullptr) {
      synch_list::traceFailure("no request or session");
      return -1;
    }
    std::string path;
    const char* parts[] = {session->params.server, session->params.account, session->params.user,
                           request->coninf.vaultTaskName};
    for (int part = 1; part <= 4; ++part) {
      if (VFileName::SetPartOfText(path, part, parts[part - 1], csl::kNameSpaceWindows) < 1) {
        synch_list::traceFailure("the vault path cannot be formed");
        return -1;
      }
    }
    auto page = std::make_unique<SsSynchListing>();
    VSharedString name(path.c_str());
    for (;;) {
      if (ss_catalogs(session, name, csl::kNameSpaceWindows, page.get()) < 1 || page->count < 0) {
        synch_list::traceFailure("listing");
        return -1;
      }
      if (page->count == 0) return 1;
      const int count = std::min(page->count, kSynchListingMax);
      serverList.insert(serverList.end(), page->entries, page->entries + count);
      if (page->count < kSynchListingMax) return 1;
      name = VSharedString("");
    }
  } catch (...) {
    csl::deleteThrownErrorPointer();
    synch_list::traceFailure("exception");
    return -1;
  }
}
