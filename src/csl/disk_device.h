#pragma once
// The disk device of a file name: look-up of an entry and creation of the
// missing folders of a path, as the binary stream needs them to create a
// file for update.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class VProgress;

namespace csl {

class DiskDevice {
 public:
  virtual ~DiskDevice() = default;
  // With a name: a handle (> 0) when an entry of that name exists (its path
  // goes to `found`), 0 when none exists, -1 when the look-up fails. With a
  // handle and no name it ends that look-up (answers 0).
  virtual long lookup(long handle, const char* name, std::string* found);
  // Creates the missing folders on the way to the file `name`; names of
  // special objects are left alone. >= 0 on success, negative on failure.
  virtual int ensureFolders(const std::string& name);

  // The device-layer operations of an assigned device. A plain disk device
  // has no volume to write or dismount: those fail.
  // The kind of device (0 for a plain disk folder).
  virtual int deviceType() const { return 0; }
  // > 0 on success; a zero length writes nothing.
  virtual int write(const void* buffer, size_t length);
  // Closes the cached open handle; false when the handle was not given back.
  virtual bool closeCached() { return true; }
  // Forgets the cached handle without closing it.
  virtual void dropCached() {}
  // >= 1 on success.
  virtual int dismount(int flag, int rewind, int noWait, VProgress* reporter);
  // Device state for the code: >= 1 on success; values[0] is non-zero when a
  // medium is mounted.
  virtual int getinfo(int code, int64_t* values, size_t count);
};

// Assigns the device that holds a work directory, in a mode; null when none
// can be.
using DeviceAssigner =
    std::function<std::unique_ptr<DiskDevice>(const std::string& workDirectory, int mode)>;
// Installs the device client; null (the start value) assigns nothing.
void SetDeviceAssigner(DeviceAssigner assigner);
std::unique_ptr<DiskDevice> dev_assign(const std::string& workDirectory, int mode);

// The device for the folder of a name; null when none can be assigned (an
// empty name). Without an installed disk assigner it is a plain disk device.
using DiskAssigner = std::function<std::unique_ptr<DiskDevice>(const std::string& name)>;
void SetDiskAssigner(DiskAssigner assigner);
std::unique_ptr<DiskDevice> dev_assign_to_disk(const std::string& name);
// Releases the device; a record of the device client releases its back end.
void dev_dassgn(std::unique_ptr<DiskDevice> device);

}  // namespace csl
