#include "disk/testing/backup_recording.h"

#include <algorithm>

#include "csl/v_error.h"
#include "disk/device_client.h"
#include "disk/disk_search.h"
#include "platform/win32_file.h"

namespace disk::testing {

const RecordedItem* Recording::find(const std::string& relative) const {
  for (const RecordedItem& item : items)
    if (item.relative == relative) return &item;
  return nullptr;
}

namespace {

void RecordStreams(const DeviceEntryTable& table, void* handle, RecordedItem& item,
                   const BackupOptions& options) {
  const uint32_t readSize = options.readSize;
  std::string buffer(readSize, '\0');
  for (;;) {
    StreamDescriptor descriptor;
    descriptor.deviceCode = static_cast<uint16_t>(-1);
    const int opened = table.opensubstream(handle, &descriptor);
    if (opened <= 0) {
      // The end of the streams says nothing of those before it.
      if (opened < 0) item.streamFailed = true;
      return;
    }
    if (options.beforeRead) options.beforeRead(item, descriptor);
    RecordedStream stream;
    stream.descriptor = descriptor;
    for (uint64_t left = static_cast<uint64_t>(std::max<int64_t>(descriptor.size, 0)); left > 0;) {
      uint32_t got = 0;
      bool more = true;
      if (table.read(handle, buffer.data(), readSize, &got, &more) != 1) {
        item.streamFailed = true;
        break;
      }
      if (got == 0) break;
      const auto taken = static_cast<uint32_t>(std::min<uint64_t>(got, left));
      stream.data.append(buffer.data(), taken);
      left -= taken;
    }
    table.closesubstream(handle);
    item.streams.push_back(std::move(stream));
  }
}

}  // namespace

Recording BackupTree(DeviceRecord& record, const std::string& root, const BackupOptions& options) {
  Recording recording;
  const DeviceEntryTable& table = record.entries();
  DiskSearchContext search((root + "\\.\\*").c_str(), 3, 0);
  std::string path;
  try {
    while (search.GetNextFile(path)) {
      RecordedItem item;
      item.path = path;
      item.relative = path.substr(root.size());
      const ItemChecksums* previous = nullptr;
      if (options.previous) {
        const auto found = options.previous->find(item.relative);
        if (found != options.previous->end()) previous = &found->second;
      }
      fhdr* header = nullptr;
      void* handle =
          table.access(&record, &search, options.opts, &header, previous, &item.checksums);
      if (handle != nullptr) {
        item.opened = true;
        item.header = *header;
        if (options.afterAccess) options.afterAccess(item);
        RecordStreams(table, handle, item, options);
        table.close(handle, options.job);
      }
      recording.items.push_back(std::move(item));
    }
  } catch (const VI18NError& failure) {
    recording.endedBy = failure.GetMessage() ? failure.GetMessage()->GetNumber() : -1;
  } catch (int signal) {
    recording.endedBy = -signal;
  }
  return recording;
}

std::map<std::string, ItemChecksums> ChecksumsOf(const Recording& recording) {
  std::map<std::string, ItemChecksums> sums;
  for (const RecordedItem& item : recording.items)
    if (item.opened) sums[item.relative] = item.checksums;
  return sums;
}

namespace {

bool RestoreItem(const DeviceEntryTable& table, void* context, const RecordedItem& item,
                 const std::string& target, uint32_t opts, uint32_t writeSize,
                 csl::DeviceJobContext* job, RestoreResult& result) {
  std::string name;
  void* handle = table.create(context, target.c_str(), 0, opts, &item.header, &name);
  if (handle == nullptr) {
    result.failed.push_back(target);
    return false;
  }
  result.names.push_back(name);
  for (const RecordedStream& stream : item.streams) {
    StreamDescriptor descriptor = stream.descriptor;
    if (table.opensubstream(handle, &descriptor) < 0) {
      ++result.writeFailures;
      continue;
    }
    for (size_t at = 0; at < stream.data.size(); at += writeSize) {
      const auto piece =
          static_cast<uint32_t>(std::min<size_t>(writeSize, stream.data.size() - at));
      uint32_t written = 0;
      if (table.write(handle, stream.data.data() + at, piece, &written) != 1 || written != piece) {
        ++result.writeFailures;
        break;
      }
    }
    table.closesubstream(handle);
  }
  return table.close(handle, job) == 1;
}

}  // namespace

RestoreResult RestoreRecording(DeviceRecord& record, const Recording& recording,
                               const std::string& root, uint32_t opts, uint32_t writeSize,
                               csl::DeviceJobContext* job) {
  RestoreResult result;
  const DeviceEntryTable& table = record.entries();
  std::vector<const RecordedItem*> directories;
  for (const RecordedItem& item : recording.items) {
    if (!item.opened) continue;
    RestoreItem(table, record.entryContext(), item, root + item.relative, opts, writeSize, job,
                result);
    if (item.header.fhdr_attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
      directories.push_back(&item);
  }
  RestoreResult again;
  for (auto it = directories.rbegin(); it != directories.rend(); ++it)
    RestoreItem(table, record.entryContext(), **it, root + (*it)->relative, opts, writeSize, job,
                again);
  result.failed.insert(result.failed.end(), again.failed.begin(), again.failed.end());
  result.writeFailures += again.writeFailures;
  return result;
}

}  // namespace disk::testing
