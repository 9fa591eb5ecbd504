#pragma once
// Decides which vault one operation of a task goes to: processes the
// task's own (preferred) vault and, when it redirects, its alternate
// vaults; picks the target (the last vault that takes the task, else a
// fallback outside backups), with one more pass while the preferred vault
// has been tried fewer than two times; merges the per-vault synch files;
// connects the target for a backup or a find-target; for a restore points
// the request at the vault that holds the safeset. Built on the caller's
// stack for one operation; no exception leaves `process`.
#include <atomic>
#include <cstdint>
#include <string>

#include "vault/lvr/lvr_vault.h"
#include "vault/vault_timings.h"

class LVRProcessor {
 public:
  bool process();
  bool processResynch(bool& virtualSynchDone);
  bool getRstSourcrIvavu();
  bool getVaultAddrBySynNum(int32_t synchNumber, std::string& vaultAddr);
  LVRVault getVaultByAddr(const std::string& vaultAddr);
  bool foundSynchEntry(LVRVault& vault);

  int32_t lvrProcType = 0;
  req* request = nullptr;
  bool bypassSatellite = false;
  LVRVault targetVault;
  LVRVault currentVault;
  bool taskBackupBlocked = false;
  // Handed to every vault of the run.
  VaultTimings timings;

  // Set by a restore's processing, never reset.
  static std::atomic<bool> restoreResynchDone;
};
