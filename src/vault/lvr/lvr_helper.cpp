#include "vault/lvr/lvr_helper.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "csl/disk_records.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "disk/disk_search.h"
#include "formats/synch_set.h"
#include "platform/system_tables.h"
#include "platform/win32_file.h"

namespace lvr_helper {

void trace(const char* function, int line, const std::string& name, const std::string& value) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace t;
  t.Begin(__FILE__, function, line) << " " << name << "[" << value << "]";
}

std::string fileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files of the task folder that match the pattern, as full POSIX paths.
// The scan takes Windows names, so the folder goes through its drive and
// each match comes back the same way.
std::vector<std::string> listTaskFiles(const std::string& workdir, const std::string& taskname,
                                       const char* pattern, const char* function) {
  std::vector<std::string> files;
  // Names the folder (and checks the task name) as the synch files do.
  const std::string anyFile = defaultVaultSynchFileName(workdir, taskname, "");
  const std::string folder = anyFile.substr(0, anyFile.rfind('/'));
  std::optional<std::string> windows =
      !folder.empty() && folder[0] == '/' ? platform::ToWindowsPath(folder) : std::nullopt;
  if (!windows) return files;
  const std::string specification = *windows + "\\" + pattern;
  trace(function, __LINE__, "pattern", specification);
  DiskSearchContext scan(specification.c_str(), 3, 0);
  csl::FileEntryInfo entry;
  while (scan.GetNextFile(entry)) {
    if (entry.names.empty()) continue;
    const std::string found = platform::HostPath(entry.names[0].name);
    if (found.empty()) continue;
    trace(function, __LINE__, "path_name", found);
    files.push_back(found);
  }
  return files;
}

// The one file the scan found: a name holding a wildcard character must not
// become a pattern that also matches the task's own mirror.
void deleteFile(const std::string& path) {
  trace("LVRHelper::deletrIvavuSynchFiles", __LINE__, "deleting: ", path);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace lvr_helper

std::string LVRHelper::getVaultSynchFileName(const std::string& workdir,
                                             const std::string& taskname,
                                             const std::string& vaultID) {
  const std::string path = defaultVaultSynchFileName(workdir, taskname, vaultID);
  lvr_helper::trace("LVRHelper::getVaultSynchFileName", __LINE__, "syncFileName", path);
  return path;
}

std::string LVRHelper::getVaultSynchMirFileName(const std::string& workdir,
                                                const std::string& taskname,
                                                const std::string& vaultID) {
  const std::string path =
      VSynchSet::mirrorFileName(defaultVaultSynchFileName(workdir, taskname, vaultID));
  lvr_helper::trace("LVRHelper::getVaultSynchMirFileName", __LINE__, "mirFileName", path);
  return path;
}

std::string LVRHelper::getAltFileName(const std::string& workdir, const std::string& vaultID) {
  if (!vaultID.empty() && !csl::isPlainName(vaultID)) {
    throw static_cast<VError*>(
        new VI18NError(kFacilitySynch, msg::kFilePositionUnknown, VI18NError::Parameter(vaultID)));
  }
  std::string fn = workdir;
  if (!fn.empty() && fn.back() != '/') fn += '/';
  fn += vaultID + ".ALT";
  lvr_helper::trace("LVRHelper::getAltFileName", __LINE__, "fn", fn);
  return fn;
}

std::vector<std::string> LVRHelper::getVaultSynchFileList(const std::string& workdir,
                                                          const std::string& taskname) {
  return lvr_helper::listTaskFiles(workdir, taskname, "*.SYN", "LVRHelper::getVaultSynchFileList");
}

std::vector<std::string> LVRHelper::getVaultSynchMirFileList(const std::string& workdir,
                                                             const std::string& taskname) {
  return lvr_helper::listTaskFiles(workdir, taskname, "*.MIR",
                                   "LVRHelper::getVaultSynchMirFileList");
}

void LVRHelper::deletrIvavuSynchFiles(const std::string& workdir, const std::string& taskname) {
  const std::vector<std::string> synchFiles = getVaultSynchFileList(workdir, taskname);
  const std::vector<std::string> mirrorFiles = getVaultSynchMirFileList(workdir, taskname);
  for (const std::string& path : synchFiles) lvr_helper::deleteFile(path);
  for (const std::string& path : mirrorFiles) {
    std::string name = lvr_helper::fileNamePart(path);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != "SYNCH.MIR") lvr_helper::deleteFile(path);
  }
}

void installVaultSynchFileNamer() { setVaultSynchFileNamer(&LVRHelper::getVaultSynchFileName); }
