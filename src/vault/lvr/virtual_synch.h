#pragma once
// Merges the per-vault synch files of a task ("<vault id>.SYN") into the
// task's own synch set ("SYNCH.DAT" and its mirror): the preferred vault's
// file first, then the others in directory order; for each safeset the
// first entry met wins unless a later one is admissible and it is not.
// Written in ascending safeset order. One thread at a time.
#include <cstdint>
#include <string>

class VSynchEntry;

class VirtualSynchProcessor {
 public:
  VirtualSynchProcessor(std::string workdir, std::string taskname);

  // True when the synch set was rebuilt, or removed because every vault
  // file was empty; false when the task has no vault synch file (nothing
  // changes). A vault file that cannot be read, or a new synch set that
  // cannot be written, raises VI18NError* (the catcher owns it) and leaves
  // the previous synch set in place.
  bool process();
  // Holds one of 0x10000, 0x20000, 0x80000 and not 0x100000 in its entry flags.
  bool isSynchEntryAdmissible(const VSynchEntry& entry) const;
  // Deletes the task's "SYNCH.DAT" and "SYNCH.MIR".
  void deleteVirtualSynchFile();

  int32_t lvrProcType = 0;
  std::string workdir;
  std::string taskname;
  std::string targetVaultID;
  std::string preferredVaultID;
  // The highest safeset number added by the last process().
  uint32_t latestsynchnum = 0;
};
