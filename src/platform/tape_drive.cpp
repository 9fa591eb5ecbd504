#include "platform/tape_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ascii_case.h"

namespace platform {

namespace {

std::mutex g_libraryMutex;
std::shared_ptr<TapeLibrary> g_library;

constexpr char kBlockRecord = 'B';
constexpr char kFilemarkRecord = 'F';

struct MediumRecord {
  char kind;
  off_t offset;  // of the record's kind byte
  uint32_t length;
};

class SimulatedTapeDrive : public TapeDrive {
 public:
  SimulatedTapeDrive(SimulatedTapeSpec spec, std::shared_ptr<SimulatedTapeLibrary> library)
      : spec_(std::move(spec)), library_(std::move(library)) {
    if (spec_.mediumPath.empty()) return;
    const int flags = spec_.writeProtected ? O_RDONLY : O_RDWR | O_CREAT;
    fd_ = ::open(spec_.mediumPath.c_str(), flags | O_CLOEXEC, 0600);
    IndexMedium();
  }
  ~SimulatedTapeDrive() override {
    if (fd_ >= 0) ::close(fd_);
    library_->Closed(spec_.deviceName);
  }

  uint32_t Load() override {
    if (!HasMedium()) return kTapeNoMediaInDrive;
    unloaded_ = false;
    position_ = 0;
    return kTapeSuccess;
  }
  uint32_t Unload(bool) override {
    if (!HasMedium()) return kTapeNoMediaInDrive;
    unloaded_ = true;
    position_ = 0;
    return kTapeSuccess;
  }
  uint32_t GetDriveParameters(TapeDriveParameters& parameters) override {
    parameters = TapeDriveParameters{};
    parameters.maximumBlockSize = spec_.maximumBlockSize;
    parameters.reportsLogicalBlocks = spec_.logicalBlocks;
    parameters.positionsByLogicalBlock = spec_.logicalBlocks;
    parameters.spacesToEndOfData = true;
    parameters.canSetCompression = true;
    return kTapeSuccess;
  }
  uint32_t SetBlockSize(uint32_t blockSize) override {
    if (!Ready()) return kTapeNoMediaInDrive;
    return blockSize == 0 || blockSize > spec_.maximumBlockSize ? kTapeInvalidParameter
                                                                : kTapeSuccess;
  }
  uint32_t Rewind(bool) override {
    if (!Ready()) return kTapeNoMediaInDrive;
    position_ = 0;
    return kTapeSuccess;
  }
  uint32_t SpaceFilemarks(int64_t count) override {
    if (!Ready()) return kTapeNoMediaInDrive;
    for (int64_t passed = 0; passed < count;) {
      if (position_ == records_.size()) return kTapeNoDataDetected;
      if (records_[position_++].kind == kFilemarkRecord) ++passed;
    }
    // Backward spacing stops before the filemark, on its beginning side.
    for (int64_t passed = 0; passed < -count;) {
      if (position_ == 0) return kTapeBeginningOfMedia;
      if (records_[--position_].kind == kFilemarkRecord) ++passed;
    }
    return kTapeSuccess;
  }
  uint32_t SpaceToEndOfData() override {
    if (!Ready()) return kTapeNoMediaInDrive;
    position_ = records_.size();
    return kTapeSuccess;
  }
  uint32_t WriteFilemarks(uint32_t count, bool longFilemarks) override {
    if (!Ready()) return kTapeNoMediaInDrive;
    if (longFilemarks && !spec_.longFilemarks) {
      library_->CountRefusedLongFilemarks();
      return kTapeInvalidFunction;
    }
    if (count == 0) return kTapeSuccess;
    if (spec_.writeProtected || fd_ < 0) return kTapeWriteProtect;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t error = Append(kFilemarkRecord, nullptr, 0);
      if (error != kTapeSuccess) return error;
    }
    return kTapeSuccess;
  }
  uint32_t Read(void* buffer, uint32_t length, uint32_t* read) override {
    *read = 0;
    if (!Ready()) return kTapeNoMediaInDrive;
    if (position_ == records_.size()) return kTapeNoDataDetected;
    const MediumRecord record = records_[position_++];
    if (record.kind == kFilemarkRecord) return kTapeFilemarkDetected;
    const uint32_t count = std::min(length, record.length);
    if (::pread(fd_, buffer, count, record.offset + 5) != static_cast<ssize_t>(count))
      return kTapeIoDevice;
    *read = count;
    return kTapeSuccess;
  }
  uint32_t Write(const void* buffer, uint32_t length, uint32_t* written) override {
    *written = 0;
    if (!Ready()) return kTapeNoMediaInDrive;
    if (spec_.writeProtected || fd_ < 0) return kTapeWriteProtect;
    if (spec_.capacity != 0) {
      uint64_t used = 0;
      for (size_t i = 0; i < position_; ++i) used += records_[i].length;
      if (used + length > spec_.capacity) return kTapeEndOfMedia;
    }
    const uint32_t error = Append(kBlockRecord, buffer, length);
    if (error == kTapeSuccess) *written = length;
    return error;
  }

 private:
  bool HasMedium() const { return !spec_.mediumPath.empty(); }
  bool Ready() const { return HasMedium() && !unloaded_; }

  // Reads the record layout of the medium file; a damaged tail ends the data.
  void IndexMedium() {
    if (fd_ < 0) return;
    off_t offset = 0;
    for (;;) {
      char header[5];
      const ssize_t got = ::pread(fd_, header, sizeof header, offset);
      if (got < 1) break;
      if (header[0] == kFilemarkRecord) {
        records_.push_back({kFilemarkRecord, offset, 0});
        offset += 1;
        continue;
      }
      if (header[0] != kBlockRecord || got < 5) break;
      uint32_t length = 0;
      for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(static_cast<unsigned char>(header[1 + i])) << (8 * i);
      records_.push_back({kBlockRecord, offset, length});
      offset += 5 + static_cast<off_t>(length);
    }
  }

  // Writes at the position and cuts what followed.
  uint32_t Append(char kind, const void* data, uint32_t length) {
    const off_t offset = position_ < records_.size() ? records_[position_].offset : EndOffset();
    if (::ftruncate(fd_, offset) != 0) return kTapeIoDevice;
    records_.resize(position_);
    std::string bytes(1, kind);
    if (kind == kBlockRecord) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
      bytes.append(static_cast<const char*>(data), length);
    }
    if (::pwrite(fd_, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
      return kTapeIoDevice;
    records_.push_back({kind, offset, kind == kBlockRecord ? length : 0});
    ++position_;
    return kTapeSuccess;
  }

  off_t EndOffset() const {
    if (records_.empty()) return 0;
    const MediumRecord& last = records_.back();
    return last.offset + (last.kind == kBlockRecord ? 5 + static_cast<off_t>(last.length) : 1);
  }

  SimulatedTapeSpec spec_;
  std::shared_ptr<SimulatedTapeLibrary> library_;
  int fd_ = -1;
  std::vector<MediumRecord> records_;
  size_t position_ = 0;
  bool unloaded_ = false;
};

}  // namespace

std::shared_ptr<TapeLibrary> CurrentTapeLibrary() {
  std::lock_guard<std::mutex> lock(g_libraryMutex);
  return g_library ? g_library : ScsiTapeLibrary();
}

void SetTapeLibrary(std::shared_ptr<TapeLibrary> library) {
  std::lock_guard<std::mutex> lock(g_libraryMutex);
  g_library = std::move(library);
}

SimulatedTapeLibrary::SimulatedTapeLibrary(std::vector<SimulatedTapeSpec> drives)
    : drives_(std::move(drives)) {}

std::vector<TapeDeviceListing> SimulatedTapeLibrary::List() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TapeDeviceListing> listing;
  for (const auto& drive : drives_) listing.push_back({drive.deviceName, drive.identifier});
  return listing;
}

std::unique_ptr<TapeDrive> SimulatedTapeLibrary::Open(const std::string& deviceName,
                                                      uint32_t* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto spec = std::find_if(drives_.begin(), drives_.end(), [&](const auto& drive) {
    return EqualsIgnoringCase(drive.deviceName, deviceName);
  });
  if (spec == drives_.end()) {
    *error = kTapeFileNotFound;
    return nullptr;
  }
  if (std::find(open_.begin(), open_.end(), spec->deviceName) != open_.end()) {
    *error = kTapeSharingViolation;
    return nullptr;
  }
  open_.push_back(spec->deviceName);
  const SimulatedTapeSpec copy = *spec;
  lock.unlock();
  *error = kTapeSuccess;
  return std::make_unique<SimulatedTapeDrive>(copy, shared_from_this());
}

void SimulatedTapeLibrary::Closed(const std::string& deviceName) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find(open_.begin(), open_.end(), deviceName);
  if (it != open_.end()) open_.erase(it);
}

int SimulatedTapeLibrary::refusedLongFilemarks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusedLongFilemarks_;
}

void SimulatedTapeLibrary::CountRefusedLongFilemarks() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++refusedLongFilemarks_;
}

}  // namespace platform
