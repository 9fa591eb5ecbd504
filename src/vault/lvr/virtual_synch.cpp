#include "vault/lvr/virtual_synch.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "formats/synch_set.h"
#include "vault/lvr/lvr_helper.h"

namespace virtual_synch_detail {

void trace(const std::string& text) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace t;
  t.Begin(__FILE__, "VirtualSynchProcessor", __LINE__) << " " << text;
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

[[noreturn]] void raise(int facility, int number, const std::string& parameter) {
  throw static_cast<VError*>(new VI18NError(facility, number, VI18NError::Parameter(parameter)));
}

}  // namespace virtual_synch_detail

VirtualSynchProcessor::VirtualSynchProcessor(std::string workdirIn, std::string tasknameIn)
    : workdir(std::move(workdirIn)), taskname(std::move(tasknameIn)) {}

bool VirtualSynchProcessor::isSynchEntryAdmissible(const VSynchEntry& entry) const {
  const uint32_t bits = entry.m_entryFlags & 0xFF0000u;
  return (bits & (0x10000u | 0x20000u | 0x80000u)) != 0 && (bits & 0x100000u) == 0;
}

void VirtualSynchProcessor::deleteVirtualSynchFile() {
  const std::string synchFile = VSynchSet::buildVirtualSynchFileName(workdir, taskname);
  ::unlink(synchFile.c_str());
  ::unlink(VSynchSet::mirrorFileName(synchFile).c_str());
}

bool VirtualSynchProcessor::process() {
  using namespace virtual_synch_detail;
  trace("target " + targetVaultID + " type " + std::to_string(lvrProcType) + " preferred " +
        preferredVaultID);
  std::vector<std::string> synchFiles = LVRHelper::getVaultSynchFileList(workdir, taskname);
  trace("vault synch files: " + std::to_string(synchFiles.size()));
  if (synchFiles.empty()) return false;
  latestsynchnum = 0;
  if (!preferredVaultID.empty()) {
    const auto preferred =
        std::find_if(synchFiles.begin(), synchFiles.end(),
                     [&](const std::string& file) { return baseNameOf(file) == preferredVaultID; });
    if (preferred != synchFiles.end()) {
      trace("setting sync file for vault " + preferredVaultID);
      std::rotate(synchFiles.begin(), preferred, preferred + 1);
    }
  }

  std::map<uint32_t, VSynchEntry> merged;
  for (const std::string& file : synchFiles) {
    VSynchSet vaultSet;
    if (vaultSet.OpenByFile(file, false) < 1)
      raise(kFacilitySynch, msg::kSynchFileUnreadable, file);
    vaultSet.Close(false);
    std::vector<VSynchEntry> entries;
    for (int i = 0; i < vaultSet.NumEntries(); ++i)
      if (vaultSet[i].m_bActive) entries.push_back(vaultSet[i]);
    std::sort(entries.begin(), entries.end());
    for (const VSynchEntry& entry : entries) {
      const auto held = merged.find(entry.m_synchnum);
      if (held == merged.end()) {
        merged.emplace(entry.m_synchnum, entry);
        latestsynchnum = std::max(latestsynchnum, entry.m_synchnum);
      } else if (!isSynchEntryAdmissible(held->second) && isSynchEntryAdmissible(entry)) {
        held->second = entry;
      }
    }
  }

  if (merged.empty()) {
    deleteVirtualSynchFile();
    return true;
  }
  // Saved over the old pair, which stays whole until the new one is written.
  VSynchSet set;
  const std::string synchFile = VSynchSet::buildVirtualSynchFileName(workdir, taskname);
  if (set.Open(workdir, taskname, true) < 1)
    raise(facility::kRsyn, msg::kVirtualSynchNotSaved, synchFile);
  for (int i = 0; i < set.NumEntries(); ++i) set[i].m_bActive = false;
  for (auto& [number, entry] : merged) {
    if (!set.AddEntry(entry)) {
      set.Close(false);
      raise(facility::kRsyn, msg::kVirtualSynchNotSaved, synchFile);
    }
  }
  if (set.Close(true) < 1) raise(facility::kRsyn, msg::kVirtualSynchNotSaved, synchFile);
  return true;
}
