#include "vault/lvr/synch_match.h"

#include <unistd.h>

#include <memory>

#include "csl/facility.h"
#include "csl/file_name_descriptor.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "formats/catalog_stream.h"
#include "ovccl/path_utils.h"
#include "vault/lvr/catalog_restore.h"
#include "vault/lvr/recatalog.h"
#include "vault/lvr/synch_list.h"
#include "vault/session/ss_client.h"

namespace synch_match_detail {

using Parameter = I18NMessage::Parameter;

const char* rsyn() { return GetFacilityName(facility::kRsyn); }

void trace(const std::string& text) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace t;
  t.Begin(__FILE__, "SynchFileToMatchServer", __LINE__) << " " << text;
}

// Whether the loaded entry goes, and whether that is worth a message.
struct Verdict {
  bool drop = false;
  bool message = false;
};

Verdict judge(const VSynchEntry& entry, const std::vector<VSynchEntry>& serverList) {
  const bool onVault = _FindEntry(serverList, entry);
  if (IsSimulationEntry(entry)) return {true, true};
  if (IsLocalEntry(entry)) return {onVault, onVault};
  if (IsServerEntry(entry)) return {true, !onVault};
  return {onVault, false};
}

}  // namespace synch_match_detail

bool catalogFilePresent(const std::string& path) {
  if (!ovccl::fileExists(path)) return false;
  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(path.c_str()));
  if (!stream) return true;
  try {
    VCatalogEntry entry;
    stream->ReadEntry("*", csl::kNameSpaceWindows, 0, true, entry);
    return true;
  } catch (VError* caught) {
    std::unique_ptr<VError> error(caught);
    auto* i18n = dynamic_cast<VI18NError*>(error.get());
    if (i18n == nullptr || i18n->GetMessage() == nullptr ||
        i18n->GetMessage()->GetNumber() != msg::kCatalogQueryFailed)
      return true;
  }
  // An index never written or damaged: the file cannot serve, and the
  // fetch must not find it in its way.
  stream.reset();
  synch_match_detail::trace("unusable catalog removed: " + path);
  ::unlink(path.c_str());
  return false;
}

bool CatalogFilesExist(const std::vector<uint32_t>& synchNums, const std::string& workdir,
                       const std::string& taskname) {
  if (synchNums.empty()) return false;
  for (uint32_t number : synchNums) {
    const std::string path = makeCatalogFilePath(workdir, taskname, number);
    if (!catalogFilePresent(path)) {
      I18NMessage::LogMessage(msg::kResynchCatalogMissing, synch_match_detail::rsyn(),
                              csl::kSeverityError, synch_match_detail::Parameter(path));
      return false;
    }
  }
  return true;
}

int32_t SynchFileToMatchServer(synchreq* request, SsSession** sessionHolder, VSynchSet& loadedSet,
                               const std::vector<VSynchEntry>& serverList, bool useVaultName) {
  using namespace synch_match_detail;
  if (request == nullptr) return -1;
  const std::string vaultName = useVaultName ? std::string(request->vaultId) : std::string();

  // The new set, in memory: kept local entries, then the vault's.
  std::vector<VSynchEntry> entries;
  std::vector<uint32_t> removed;
  for (int i = 0; i < loadedSet.NumEntries(); ++i) {
    const VSynchEntry& entry = loadedSet[i];
    if (!entry.m_bActive) continue;
    const Verdict verdict = judge(entry, serverList);
    if (verdict.message) removed.push_back(entry.m_synchnum);
    if (!verdict.drop) entries.push_back(entry);
  }
  std::string prefix;
  const char* parts[] = {request->coninf.server, request->coninf.account, request->coninf.user,
                         request->coninf.vaultTaskName};
  for (int part = 1; part <= 4; ++part) {
    // An empty part leaves its place empty.
    if (VFileName::SetPartOfText(prefix, part, parts[part - 1], csl::kNameSpaceWindows) < 1)
      trace("vault path part " + std::to_string(part) + " not set");
  }
  for (const VSynchEntry& vaultEntry : serverList) {
    VSynchEntry entry = vaultEntry;
    const int type = entry.m_location.GetNameSpace() == -1 ? csl::kNameSpaceWindows
                                                           : entry.m_location.GetNameSpace();
    const std::string text = prefix + entry.m_location.GetName().ToStdString();
    entry.m_location.Set(VSharedString(text.c_str()), type, false);
    entries.push_back(entry);
  }

  // Saved over the pair: each copy is written whole before the next.
  VSynchSet newSet;
  if (newSet.OpenVaultSynchSet(request->workdir, request->safeset, vaultName, true) < 1) {
    trace("the synch set cannot be opened");
    return -1;
  }
  for (int i = 0; i < newSet.NumEntries(); ++i) newSet[i].m_bActive = false;
  for (VSynchEntry& entry : entries) {
    if (!newSet.AddEntry(entry)) {
      newSet.Close(false);
      return -1;
    }
  }
  if (newSet.Close(true) < 1) {
    trace("the synch set cannot be saved");
    return -1;
  }
  for (uint32_t number : removed)
    I18NMessage::LogMessage(msg::kResynchEntryRemoved, rsyn(), csl::kSeverityInformation,
                            Parameter(number));
  for (const VSynchEntry& entry : serverList)
    I18NMessage::LogMessage(msg::kResynchSafesetAdded, rsyn(), csl::kSeverityInformation,
                            Parameter(entry.m_synchnum));

  std::vector<uint32_t> synchNums;
  if ((request->synchOptions & synchreq::SYNCH_CHECK_CATALOGS) != 0) {
    for (const VSynchEntry& entry : serverList) {
      const bool wanted = request->catalogSafesets == nullptr ||
                          request->catalogSafesets->empty() ||
                          request->catalogSafesets->count(entry.m_synchnum) != 0;
      if (wanted && !catalogFilePresent(
                        makeCatalogFilePath(request->workdir, request->safeset, entry.m_synchnum)))
        synchNums.push_back(entry.m_synchnum);
    }
  }
  if (synchNums.empty()) return 1;
  const bool fetched = request->recatalog
                           ? SynchRecatalog(sessionHolder, synchNums, vaultName, request)
                           : SynchRestore(sessionHolder, synchNums) == 1;
  if (!fetched) return -1;
  if (CatalogFilesExist(synchNums, request->workdir, request->safeset)) return 1;
  I18NMessage::LogMessage(msg::kResynchCatalogsStillMissing, rsyn(), csl::kSeverityError);
  return -1;
}
