#include "disk/device_entries.h"

#include <memory>
#include <type_traits>

#include "disk/device_client.h"
#include "disk/disk_backend.h"
#include "disk/disk_search.h"
#include "disk/disk_volume.h"

namespace disk {

namespace {

// The shared entry that does nothing and answers 1, in each slot's type.
template <class F>
struct One;
template <class R, class... A>
struct One<R (*)(A...)> {
  static R Call(A...) {
    if constexpr (std::is_pointer_v<R>)
      return reinterpret_cast<R>(uintptr_t{1});
    else
      return 1;
  }
};
template <class F>
void SetOne(F& slot) {
  slot = &One<F>::Call;
}

DiskItem* Item(void* item) { return static_cast<DiskItem*>(item); }

// --- file-set kind --------------------------------------------------------------

int MakeDir(void* context, const char* path, int flags, const fhdr* header) {
  return ensureDirectoryItem(context, path != nullptr ? path : "", flags, header);
}

// The search handle of the file-set walkers is their DiskDeviceSearch.
std::unique_ptr<DiskDeviceSearch> Walk(void* search) {
  return std::unique_ptr<DiskDeviceSearch>(static_cast<DiskDeviceSearch*>(search));
}

void* FindEntry(void* context, void* search, const char* path, std::string* name,
                csl::FileEntryInfo* entry, csl::DeviceJobContext*) {
  return findDiskEntry(static_cast<const DiskDeviceContext*>(context), Walk(search),
                       path != nullptr ? path : "", name, entry, nullptr)
      .release();
}

void* FindFile(void* context, void* search, const char* path, std::string* name,
               csl::DeviceJobContext*) {
  return findDiskFile(static_cast<const DiskDeviceContext*>(context), Walk(search),
                      path != nullptr ? path : "", name)
      .release();
}

void* FindDirectory(void* context, void* search, const char* path, std::string* name,
                    csl::DeviceJobContext*) {
  return findDiskDirectory(static_cast<const DiskDeviceContext*>(context), Walk(search),
                           path != nullptr ? path : "", name)
      .release();
}

void* Create(void* context, const char* path, int flags, uint32_t opts, const fhdr* header,
             std::string* name) {
  return dsk_bck_create(context, path != nullptr ? path : "", flags, opts, header, name);
}

void* PluginCreate(void* context, const char* path, int flags, uint32_t opts, const fhdr* header,
                   std::string* name) {
  return dsk_bck_plugin_create(context, path != nullptr ? path : "", flags, opts, header, name);
}

void* Access(DeviceRecord*, DiskSearchContext* entry, uint32_t opts, fhdr** header,
             const ItemChecksums* oldSums, ItemChecksums* newSums) {
  return dsk_bck_access(entry, opts, header, oldSums, newSums);
}

int OpenStream(void* item, StreamDescriptor* descriptor) {
  return dsk_bck_opensubstream(Item(item), descriptor);
}
int PluginOpenStream(void* item, StreamDescriptor* descriptor) {
  return dsk_bck_plugin_opensubstream(Item(item), descriptor);
}
int CloseStream(void* item) { return dsk_bck_closesubstream(Item(item)); }
int PluginCloseStream(void* item) { return dsk_bck_plugin_closesubstream(Item(item)); }
int Seek(void* item, int32_t distance, int origin) {
  return dsk_bck_seek(Item(item), distance, origin);
}
int Write(void* item, const void* buffer, uint32_t count, uint32_t* done) {
  return dsk_bck_write(Item(item), buffer, count, done);
}
int PluginWrite(void* item, const void* buffer, uint32_t count, uint32_t* done) {
  return dsk_bck_plugin_write(Item(item), buffer, count, done);
}
int Read(void* item, void* buffer, uint32_t count, uint32_t* done, bool* moreData) {
  return dsk_bck_read(Item(item), buffer, count, done, moreData) ? 1 : 0;
}
int Close(void* item, csl::DeviceJobContext* job) { return dsk_bck_close(Item(item), job) ? 1 : 0; }
int PluginClose(void* item, csl::DeviceJobContext* job) {
  return dsk_bck_plugin_close(Item(item), job) ? 1 : 0;
}
int ReplaceOnReboot(const char* target, const char* source, int report) {
  return replaceFileOnReboot(target != nullptr ? target : "", source != nullptr ? source : "",
                             report != 0)
             ? 1
             : 0;
}
int DeleteFile(const char* name) { return deleteDeviceFile(name != nullptr ? name : "") ? 1 : 0; }
int LastError(void* item) { return item != nullptr && Item(item)->error ? 1 : 0; }
int DiskFull(void* item) { return item != nullptr && Item(item)->diskFull ? 1 : 0; }
int GetInfo(void* context, int code, int32_t* value) {
  return getDiskDeviceInfo(static_cast<const DiskDeviceContext*>(context), code, value);
}

// --- safeset disk kind ----------------------------------------------------------

DiskDeviceRecord* State(void* context) { return static_cast<DiskDeviceRecord*>(context); }

int WriteLabel(void* context, const void* label, size_t length) {
  return dsk_dev_writelabel(State(context), label, length);
}
int ReadLabel(void* context, int unused, void* buffer, size_t length) {
  return dsk_dev_readlabel(State(context), unused, buffer, length);
}
int ResetLabel(void* context, int skip, int) { return dsk_dev_resetlabel(State(context), skip); }
int VolumeMakeDir(void*, const char* path, int flags, const fhdr* header) {
  return ensureDirectoryItem(nullptr, path != nullptr ? path : "", flags, header);
}
void* VolumeFindFile(void* context, void* search, const char* path, std::string* name,
                     csl::DeviceJobContext*) {
  return dsk_dev_findentry(State(context), static_cast<DiskSearchContext*>(search), path, name);
}
void* VolumeFindDirectory(void* context, void* search, const char* path, std::string* name,
                          csl::DeviceJobContext*) {
  return dsk_dev_findnextdir(State(context), static_cast<DiskSearchContext*>(search), path, name);
}
void* VolumeCreate(void* context, const char* path, int, uint32_t, const fhdr* header,
                   std::string* name) {
  return dsk_dev_create(State(context), path != nullptr ? path : "", header, name);
}
void* VolumeAccess(DeviceRecord*, DiskSearchContext* entry, uint32_t, fhdr**, const ItemChecksums*,
                   ItemChecksums*) {
  return dsk_dev_open(entry);
}
int VolumeSeek(void* item, int32_t distance, int origin) {
  return dsk_dev_seek(Item(item), distance, origin);
}
int VolumeWrite(void* item, const void* buffer, uint32_t count, uint32_t* done) {
  return dsk_dev_write(Item(item), buffer, count, done);
}
int VolumeRead(void* item, void* buffer, uint32_t count, uint32_t* done, bool*) {
  return dsk_dev_read(Item(item), buffer, count, done);
}
int VolumeClose(void* item, csl::DeviceJobContext*) { return dsk_dev_close(Item(item)); }
int VolumeGetInfo(void* context, int code, int32_t* value) {
  return getDiskDeviceInfo(context != nullptr ? State(context)->assignment : nullptr, code, value);
}

// --- safeset mount kind ------------------------------------------------------------

void* MountCreate(void* context, const char*, int, uint32_t, const fhdr*, std::string*) {
  return context;
}
int MountWrite(void* context, const void* data, uint32_t count, uint32_t* done) {
  return dsk_mount_write(static_cast<DiskMountContext*>(context), data, count, done);
}

}  // namespace

DeviceEntryTable DiskEntryTable(DiskTableKind kind) {
  DeviceEntryTable table;
  switch (kind) {
    case DiskTableKind::Volume:
      table.writelabel = &WriteLabel;
      table.readlabel = &ReadLabel;
      table.rereadlabel = &dsk_dev_readmedialabel;
      table.dismount = &ResetLabel;
      SetOne(table.writetrailer);
      table.makedir = &VolumeMakeDir;
      table.findfile = &VolumeFindFile;
      table.finddir = &VolumeFindDirectory;
      table.create = &VolumeCreate;
      table.access = &VolumeAccess;
      table.seek = &VolumeSeek;
      table.write = &VolumeWrite;
      table.read = &VolumeRead;
      table.close = &VolumeClose;
      table.lasterror = &LastError;
      table.endofdata = &DiskFull;
      table.getinfo = &VolumeGetInfo;
      break;
    case DiskTableKind::Mount:
      SetOne(table.writelabel);
      SetOne(table.readlabel);
      SetOne(table.dismount);
      SetOne(table.writetrailer);
      SetOne(table.makedir);
      SetOne(table.findentry);
      SetOne(table.findfile);
      SetOne(table.finddir);
      table.create = &MountCreate;
      SetOne(table.access);
      SetOne(table.opensubstream);
      SetOne(table.closesubstream);
      SetOne(table.seek);
      table.write = &MountWrite;
      SetOne(table.read);
      SetOne(table.close);
      SetOne(table.replaceonreboot);
      SetOne(table.deletefile);
      SetOne(table.lasterror);
      SetOne(table.endofdata);
      SetOne(table.getinfo);
      break;
    case DiskTableKind::Fileset:
    case DiskTableKind::FilesetPlugin: {
      const bool plugin = kind == DiskTableKind::FilesetPlugin;
      SetOne(table.writetrailer);
      table.makedir = &MakeDir;
      table.findentry = &FindEntry;
      table.findfile = &FindFile;
      table.finddir = &FindDirectory;
      table.create = plugin ? &PluginCreate : &Create;
      table.access = &Access;
      table.opensubstream = plugin ? &PluginOpenStream : &OpenStream;
      table.closesubstream = plugin ? &PluginCloseStream : &CloseStream;
      table.seek = &Seek;
      table.write = plugin ? &PluginWrite : &Write;
      table.read = &Read;
      table.close = plugin ? &PluginClose : &Close;
      table.replaceonreboot = &ReplaceOnReboot;
      table.deletefile = &DeleteFile;
      table.lasterror = &LastError;
      table.endofdata = &DiskFull;
      table.getinfo = &GetInfo;
      break;
    }
    case DiskTableKind::Folder:
      table.makedir = &MakeDir;
      table.findfile = &FindFile;
      table.deletefile = &DeleteFile;
      table.getinfo = &GetInfo;
      break;
  }
  return table;
}

void DeviceRecord::fillDiskEntries(DiskTableKind kind) {
  entries_ = DiskEntryTable(kind);
  switch (kind) {
    case DiskTableKind::Volume:
      volume_ = std::make_unique<DiskDeviceRecord>();
      if (disk_) {
        volume_->directory = disk_->name;
        volume_->driveType = disk_->driveType;
        volume_->assignment = disk_.get();
      }
      entryContext_ = volume_.get();
      break;
    case DiskTableKind::Mount:
      mount_ = std::make_unique<DiskMountContext>();
      entryContext_ = mount_.get();
      break;
    default:
      entryContext_ = disk_.get();
      break;
  }
}

}  // namespace disk
