// The SCSI tape driver behind platform/tape_drive.h. "TapeN" is /dev/nstN,
// the node that does not rewind on close, so positions survive between the
// back end's calls as they do on Windows.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <fstream>

#include "platform/ascii_case.h"
#include "platform/tape_drive.h"

namespace platform {

namespace {

constexpr const char* kScsiTapeClass = "/sys/class/scsi_tape";

// The drive's status bits after a failed or empty transfer name the reason.
uint32_t StatusError(int fd, uint32_t fallback) {
  mtget status{};
  if (::ioctl(fd, MTIOCGET, &status) != 0) return fallback;
  if (GMT_DR_OPEN(status.mt_gstat)) return kTapeNoMediaInDrive;
  if (GMT_EOD(status.mt_gstat)) return kTapeNoDataDetected;
  if (GMT_EOT(status.mt_gstat)) return kTapeEndOfMedia;
  if (GMT_EOF(status.mt_gstat)) return kTapeFilemarkDetected;
  if (GMT_BOT(status.mt_gstat)) return kTapeBeginningOfMedia;
  return fallback;
}

uint32_t ErrnoError(int error) {
  switch (error) {
    case ENOMEDIUM:
      return kTapeNoMediaInDrive;
    case EROFS:
    case EACCES:
      return kTapeWriteProtect;
    case ENOSPC:
      return kTapeEndOfMedia;
    case EINVAL:
      return kTapeInvalidParameter;
    case ENOSYS:
    case ENOTTY:
      return kTapeInvalidFunction;
    case EBUSY:
      return kTapeSharingViolation;
    case ENOENT:
    case ENXIO:
      return kTapeFileNotFound;
    default:
      return kTapeIoDevice;
  }
}

class ScsiTapeDrive : public TapeDrive {
 public:
  ScsiTapeDrive(int fd, bool readOnly) : fd_(fd), readOnly_(readOnly) {}
  ~ScsiTapeDrive() override { ::close(fd_); }

  uint32_t Load() override {
    const uint32_t error = Operation(MTLOAD, 0);
    // Drives without a loader answer MTLOAD with EIO; a medium that is in
    // counts as loaded.
    if (error == kTapeIoDevice) return StatusError(fd_, kTapeSuccess);
    return error;
  }
  uint32_t Unload(bool) override { return Operation(MTOFFL, 0); }
  uint32_t GetDriveParameters(TapeDriveParameters& parameters) override {
    mtget status{};
    if (::ioctl(fd_, MTIOCGET, &status) != 0) return ErrnoError(errno);
    parameters = TapeDriveParameters{};
    // The driver positions by logical block (MTIOCPOS, MTSEEK) and spaces to
    // the end of data (MTEOM) on every drive; compression is MTCOMPRESSION.
    parameters.reportsLogicalBlocks = true;
    parameters.positionsByLogicalBlock = true;
    parameters.spacesToEndOfData = true;
    parameters.canSetCompression = true;
    return kTapeSuccess;
  }
  uint32_t SetBlockSize(uint32_t blockSize) override {
    if (blockSize > INT_MAX) return kTapeInvalidParameter;
    return Operation(MTSETBLK, static_cast<int>(blockSize));
  }
  uint32_t Rewind(bool) override { return Operation(MTREW, 0); }
  uint32_t SpaceFilemarks(int64_t count) override {
    if (count == 0) return kTapeSuccess;
    if (count > INT_MAX || count < -INT_MAX) return kTapeInvalidParameter;
    const uint32_t error = count > 0 ? Operation(MTFSF, static_cast<int>(count))
                                     : Operation(MTBSF, static_cast<int>(-count));
    return error == kTapeIoDevice ? StatusError(fd_, error) : error;
  }
  uint32_t SpaceToEndOfData() override { return Operation(MTEOM, 0); }
  uint32_t WriteFilemarks(uint32_t count, bool) override {
    // The driver has one kind of filemark; a count of 0 writes the buffer out.
    if (readOnly_ && count > 0) return kTapeWriteProtect;
    if (count > INT_MAX) return kTapeInvalidParameter;
    return Operation(MTWEOF, static_cast<int>(count));
  }
  uint32_t Read(void* buffer, uint32_t length, uint32_t* read) override {
    *read = 0;
    const ssize_t got = ::read(fd_, buffer, length);
    if (got > 0) {
      *read = static_cast<uint32_t>(got);
      return kTapeSuccess;
    }
    if (got == 0) return StatusError(fd_, kTapeFilemarkDetected);
    const int error = errno;
    return error == EIO ? StatusError(fd_, kTapeIoDevice) : ErrnoError(error);
  }
  uint32_t Write(const void* buffer, uint32_t length, uint32_t* written) override {
    *written = 0;
    if (readOnly_) return kTapeWriteProtect;
    const ssize_t put = ::write(fd_, buffer, length);
    if (put >= 0) {
      *written = static_cast<uint32_t>(put);
      return static_cast<uint32_t>(put) == length ? kTapeSuccess : kTapeEndOfMedia;
    }
    return ErrnoError(errno);
  }

 private:
  uint32_t Operation(short operation, int count) {
    mtop op{};
    op.mt_op = operation;
    op.mt_count = count;
    return ::ioctl(fd_, MTIOCTOP, &op) == 0 ? kTapeSuccess : ErrnoError(errno);
  }

  int fd_;
  bool readOnly_;
};

std::string ReadSysText(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// "stN" of the class folder, without the mode suffixes ("st0a", "nst0l").
bool DriveNumber(const std::string& entry, std::string& number) {
  if (entry.size() < 3 || entry.compare(0, 2, "st") != 0) return false;
  for (size_t i = 2; i < entry.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(entry[i]))) return false;
  number = entry.substr(2);
  return true;
}

class ScsiTapeDriver : public TapeLibrary {
 public:
  std::vector<TapeDeviceListing> List() override {
    std::vector<TapeDeviceListing> listing;
    DIR* folder = ::opendir(kScsiTapeClass);
    if (folder == nullptr) return listing;
    while (const dirent* entry = ::readdir(folder)) {
      std::string number;
      if (!DriveNumber(entry->d_name, number)) continue;
      const std::string device = std::string(kScsiTapeClass) + "/" + entry->d_name + "/device/";
      std::string identifier = ReadSysText(device + "vendor");
      const std::string model = ReadSysText(device + "model");
      if (!model.empty()) identifier += (identifier.empty() ? "" : " ") + model;
      listing.push_back({"Tape" + number, identifier});
    }
    ::closedir(folder);
    return listing;
  }

  std::unique_ptr<TapeDrive> Open(const std::string& deviceName, uint32_t* error) override {
    if (!StartsWithIgnoringCase(deviceName, "Tape") || deviceName.size() == 4) {
      *error = kTapeFileNotFound;
      return nullptr;
    }
    std::string number = deviceName.substr(4);
    if (!number.empty() && number.back() == ':') number.pop_back();
    for (char c : number) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        *error = kTapeFileNotFound;
        return nullptr;
      }
    }
    const std::string path = "/dev/nst" + number;
    // O_NONBLOCK opens a drive without a medium, as CreateFile does; a
    // write-protected medium refuses O_RDWR and is opened for reading.
    bool readOnly = false;
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      readOnly = fd >= 0;
    }
    if (fd < 0) {
      *error = ErrnoError(errno);
      return nullptr;
    }
    *error = kTapeSuccess;
    return std::make_unique<ScsiTapeDrive>(fd, readOnly);
  }
};

}  // namespace

std::shared_ptr<TapeLibrary> ScsiTapeLibrary() {
  static const auto library = std::make_shared<ScsiTapeDriver>();
  return library;
}

}  // namespace platform
