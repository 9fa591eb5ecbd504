#pragma once

// The readers of the data sources browsed without a plug-in: the file-system
// reader (the computer's drives, or the folders and then the files under a
// local, mapped, UNC or NFS location or an alternate safeset location) and
// the system-state reader (the system-state components a backup can select).
// Construction failures are raised as vorm::PelmarException. One request at
// a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/browse/data_object_reader.h"
#include "agent/browse/user_impersonation.h"

class DiskSearchContext;

namespace csl {
struct FileEntryInfo;
}  // namespace csl

namespace disk {
class DeviceRecord;
}  // namespace disk

namespace vorm {

class FileSystemReader : public DataObjectReader {
 public:
  // Refuses a request without filter (-300) or whose first filter has two
  // or more specs (-252); -250 when the share needs an impersonation that
  // fails; -451 when the share refuses the connection, the scan cannot be
  // opened or the device list cannot be loaded.
  FileSystemReader(int32_t dataSourceType, AgentInfo* agentInfo,
                   const agentdata__ObjectBrowseInfo& request);
  ~FileSystemReader() override;

  // Impersonates around the page when the credentials ask for it (-250).
  bool getNextItem(std::vector<agentdata__ObjectEntryInfo>& items, uint64_t pageSize) override;
  // Folders first (returnType all), then files; the fixed and cluster disks
  // when the start location is empty.
  bool getNextItem(agentdata__ObjectEntryInfo& entry) override;

  static void convertToDataObject(const csl::FileEntryInfo& descriptor,
                                  agentdata__ObjectEntryInfo& entry);

 protected:
  // One step of the scan; a seam for tests that watch what the scan is given.
  virtual bool nextScanEntry(DiskSearchContext& scan, csl::FileEntryInfo& descriptor);

 private:
  void openScan();
  bool nextDevice(agentdata__ObjectEntryInfo& entry);
  void release() noexcept;

  std::unique_ptr<DiskSearchContext> search_;
  // Kept across entries: a scan step only refills it.
  std::unique_ptr<csl::FileEntryInfo> descriptor_;
  std::unique_ptr<disk::DeviceRecord> connection_;
  int32_t returnType_ = 2;
  bool directoryPass_ = true;
  std::string location_;
  uint64_t deviceIndex_ = 0;
  UserImpersonation impersonation_;
};

class SystemStateReader : public DataObjectReader {
 public:
  // The option list of the system-state feature; empty when it cannot be
  // evaluated.
  SystemStateReader(int32_t dataSourceType, AgentInfo* agentInfo);

  bool getNextItem(agentdata__ObjectEntryInfo& entry) override;
  using DataObjectReader::getNextItem;

 private:
  std::vector<std::string> names_;
  uint64_t index_ = 0;
};

}  // namespace vorm
