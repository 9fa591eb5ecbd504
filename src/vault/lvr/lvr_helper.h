#pragma once
// Names, lists and deletes the per-vault synch files of a task: in the task
// folder (work directory / task name) "<vault id>.SYN" and its mirror
// "<vault id>.MIR" ("SYNCH.DAT" and "SYNCH.MIR" for an empty identifier), and
// in the work directory the alternative vault cache "<vault id>.ALT".
// A vault identifier or task name that is not one plain name raises
// VI18NError* SYNC 4159 (the catcher owns it): a vault-supplied text never
// steers a path. Stateless; any thread.
#include <string>
#include <vector>

class LVRHelper {
 public:
  static std::string getVaultSynchFileName(const std::string& workdir, const std::string& taskname,
                                           const std::string& vaultID);
  static std::string getVaultSynchMirFileName(const std::string& workdir,
                                              const std::string& taskname,
                                              const std::string& vaultID);
  static std::string getAltFileName(const std::string& workdir, const std::string& vaultID);
  // Full paths of the task folder's "*.SYN" (or "*.MIR") files in the order
  // the directory scan gives them; empty for a missing folder.
  static std::vector<std::string> getVaultSynchFileList(const std::string& workdir,
                                                        const std::string& taskname);
  static std::vector<std::string> getVaultSynchMirFileList(const std::string& workdir,
                                                           const std::string& taskname);
  // Deletes every vault synch file and vault mirror of the task; the task's
  // own "SYNCH.MIR" (in any case) and "SYNCH.DAT" stay. Failures are not
  // reported: a file that cannot be deleted stays.
  static void deletrIvavuSynchFiles(const std::string& workdir, const std::string& taskname);
};

// Makes VSynchSet::OpenVaultSynchSet name its files with
// LVRHelper::getVaultSynchFileName.
void installVaultSynchFileNamer();
