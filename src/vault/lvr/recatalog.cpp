#include "vault/lvr/recatalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "csl/facility.h"
#include "csl/file_name_descriptor.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_file_name.h"
#include "csl/v_progress.h"
#include "csl/v_shared_string.h"
#include "disk/device_client.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v5.h"
#include "formats/synch_set.h"
#include "platform/win32_file.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"
#include "vault/session/ss_procedures.h"
#include "vault/ss_session.h"

namespace recatalog_detail {

using Parameter = I18NMessage::Parameter;

const char* rsyn() { return GetFacilityName(facility::kRsyn); }

void trace(const char* function, const std::string& text) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace t;
  t.Begin(__FILE__, function, __LINE__) << " " << text;
}

std::string taskFolder(const std::string& workdir, const std::string& task) {
  std::string folder = workdir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + task + "/";
}

// The entry at an index, active or not.
bool hasEntry(VSynchSet& set, uint32_t number) {
  for (int i = 0; i < set.NumEntries(); ++i)
    if (set[i].m_synchnum == number) return true;
  return false;
}

bool isOneOf(const std::string& extension) {
  return extension == "CAT" || extension == "DTA" || extension == "DTX";
}

}  // namespace recatalog_detail

namespace recatalog_testing {

int moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No exclusive rename here: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace recatalog_testing

bool synch_CreateCatalogFile(SsSession* session, const char* szCatSrchPath,
                             const std::string& workdir, const std::string& safeset) {
  using namespace recatalog_detail;
  if (session == nullptr || szCatSrchPath == nullptr) return false;
  std::string base;
  if (VFileName::GetPartOfText(base, 5, szCatSrchPath, csl::kNameSpaceWindows) < 1) return false;
  // The base name comes from a vault path: it must stay inside the folder.
  if (!csl::isPlainName(base) || !csl::isPlainName(safeset)) {
    trace("synch_CreateCatalogFile", "refused name: " + base);
    return false;
  }
  const std::string folder = taskFolder(workdir, safeset);
  const std::string temporary = folder + base + ".tmp";
  VCatalogStreamV5 stream;
  if (!openCatalogBinaryStream(&stream, VSharedString(temporary.c_str()))) return false;

  auto page = std::make_unique<SsFileListing>();
  bool listingGood =
      ss_filesall(session, VSharedString(szCatSrchPath), csl::kNameSpaceWindows, page.get()) == 1;
  bool writingGood = true;
  bool cancelled = false;
  VProgress* progress = session->reporter;
  if (!listingGood || page->count != 0) {
    while (listingGood && writingGood && !cancelled) {
      const int count = std::min(std::max(page->count, 0), kFileListingMax);
      for (int i = 0; i < count && writingGood; ++i) {
        VCatalogEntry& entry = page->entries[i];
        if (progress != nullptr) {
          if (progress->IsCancelled()) cancelled = true;
          progress->BeginObject(std::string(entry.m_name.GetName().ToStdString()), 0, 0);
        }
        if (entry.m_name.GetNameSpace() == csl::kNameSpaceCompact)
          entry.m_name.ConvertToType(csl::kNameSpaceWindows);
        writingGood = stream.WriteEntry(entry);
      }
      if (!writingGood || cancelled) break;
      listingGood =
          ss_filesall(session, VSharedString(""), csl::kNameSpaceWindows, page.get()) == 1;
      if (listingGood && page->count == 0) break;
    }
  }
  const bool closed = stream.Close(nullptr);
  if (cancelled || !listingGood || !writingGood || !closed) {
    trace("synch_CreateCatalogFile", "not finished: " + temporary);
    return false;
  }
  const int error = recatalog_testing::moveWithoutReplacing(temporary, folder + base + ".CAT");
  if (error != 0) trace("synch_CreateCatalogFile", "not moved: " + temporary);
  return error == 0;
}

bool SynchRecatalog(SsSession** sessionHolder, std::vector<uint32_t>& synchNums,
                    const std::string& vaultName, synchreq* request) {
  using namespace recatalog_detail;
  if (request == nullptr || sessionHolder == nullptr) return false;
  VSynchSet set;
  set.OpenVaultSynchSet(request->workdir, request->safeset, vaultName, false);
  set.Close(false);
  for (size_t i = 0; i < synchNums.size();) {
    const uint32_t number = synchNums[i];
    const std::string catalog = makeCatalogFilePath(request->workdir, request->safeset, number);
    const int index = set.FindEntry(number);
    if (index < 0) {
      I18NMessage::LogMessage(msg::kResynchSafesetNotInVaultSet, rsyn(), csl::kSeverityError,
                              Parameter(number));
      synchNums.erase(synchNums.begin() + static_cast<long>(i));
      continue;
    }
    I18NMessage::LogMessage(msg::kResynchRebuildingCatalog, rsyn(), csl::kSeverityInformation,
                            Parameter(catalog));
    std::string path = set[index].m_location.GetName().ToStdString();
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", number);
    const bool built =
        VFileName::SetPartOfText(path, 5, digits, csl::kNameSpaceWindows) >= 1 &&
        synch_CreateCatalogFile(*sessionHolder, path.c_str(), request->workdir, request->safeset);
    if (built) {
      ++i;
      continue;
    }
    I18NMessage::LogMessage(msg::kCatalogNotFinished, GetFacilityName(kFacilityCatalog),
                            csl::kSeverityError, Parameter(catalog));
    synchNums.erase(synchNums.begin() + static_cast<long>(i));
  }
  return true;
}

int32_t SynchDeleteCatDtaDtxFilesNotActive(synchreq* request) {
  using namespace recatalog_detail;
  if (request == nullptr) return -1;
  VSynchSet set;
  if (set.Open(request->workdir, request->safeset, false) < 1) return -1;
  set.Close(false);
  int latest = set.FindLatest(0, 0, 0x10204);
  if (latest < 0) latest = set.FindLatest(0, 0, 0x80204);
  const uint32_t latestNumber = latest < 0 ? 0 : set[latest].m_synchnum;

  if (!csl::isPlainName(request->safeset)) return -1;
  const std::string folder = taskFolder(request->workdir, request->safeset);
  const std::string pattern = folder + "*.*";
  std::unique_ptr<disk::DeviceRecord> device = disk::dev_assign_to_disk(request->workdir);
  if (!device || device->entries().findfile == nullptr) return -1;
  const disk::DeviceEntryTable& entries = device->entries();
  void* context = device->entryContext();
  std::string name;
  void* search = entries.findfile(context, nullptr, pattern.c_str(), &name, nullptr);
  while (search != nullptr) {
    const std::string path = !name.empty() && name[0] == '/' ? name : platform::HostPath(name);
    const size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = fileName.rfind('.');
    if (path.size() > 11 && dot != std::string::npos && isOneOf(fileName.substr(dot + 1))) {
      const std::string base = fileName.substr(0, dot);
      const auto number = static_cast<uint32_t>(std::atoi(base.c_str()));
      const bool data = fileName.substr(dot + 1) != "CAT";
      const bool keep = number == 0 || (hasEntry(set, number) &&
                                        (!data || latestNumber == 0 || number >= latestNumber));
      // The exact file, never a pattern: a name on disk may hold wildcards.
      if (!keep && ::unlink(path.c_str()) == 0)
        I18NMessage::LogMessage(msg::kResynchFileDeleted, rsyn(), csl::kSeverityInformation,
                                Parameter(path));
    }
    search = entries.findfile(context, search, nullptr, &name, nullptr);
  }
  csl::dev_dassgn(std::move(device));
  return 1;
}
