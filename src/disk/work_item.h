#pragma once
// Deferred work of the disk back end: the close of an item, which may run on
// the job's worker queue, and the job context the engine gives that close.
#include <memory>
#include <string>

class DiskItem;
class VFileLockMgr;

namespace csl {

// A piece of deferred work; shared between the queue and its submitter.
class WorkItem {
 public:
  virtual ~WorkItem() = default;
  // 0 done, another value for a failure the work item defines.
  virtual int run() = 0;
};

// Takes work items for the job's worker thread.
class WorkerQueue {
 public:
  static constexpr int kQueued = 0;
  static constexpr int kRunItYourself = 3;

  virtual ~WorkerQueue() = default;
  // kQueued, kRunItYourself, or another answer for a refusal.
  virtual int submit(std::shared_ptr<WorkItem> item) = 0;
};

// What the close of an item reads of the job that owns it. Not owned.
struct DeviceJobContext {
  WorkerQueue* queue = nullptr;
  bool queueEnabled = false;
  bool restoreLastAccessTime = false;
  bool openFilesHandledByManager = false;
  VFileLockMgr* openFileManager = nullptr;  // may be null
};

// The close of one disk item, with what it needs of the job copied in, so
// that it can run after the job's context has moved on.
class DevCloseWorkItem : public WorkItem {
 public:
  // The item is not owned: the close deletes it.
  DevCloseWorkItem(DiskItem* item, const DeviceJobContext* job);
  // 1 without an item, 0 when the close finished it, 2 when it failed.
  int run() override;

  DiskItem* disk_file;
  std::string managerName;
  bool backup_request_valid;
  bool restoreLastAccessTime;
  bool openFilesHandledByManager;
};

}  // namespace csl
