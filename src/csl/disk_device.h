#pragma once
// The disk device of a file name: look-up of an entry and creation of the
// missing folders of a path, as the binary stream needs them to create a
// file for update.
#include <memory>
#include <string>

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
};

// The device for the folder of a name; null when none can be assigned (an
// empty name).
std::unique_ptr<DiskDevice> dev_assign_to_disk(const std::string& name);
// Releases the device.
void dev_dassgn(std::unique_ptr<DiskDevice> device);

}  // namespace csl
