#pragma once
// Tape drives in place of the Windows tape calls. A drive is opened by its
// Windows device name ("Tape0"); every call answers 0 or a Win32 error code
// (the codes below), as the Windows tape functions report through
// GetLastError. Two libraries provide drives:
// - the Linux SCSI tape driver: "TapeN" is /dev/nstN (the non-rewinding
//   node), driven with MTIOCTOP and MTIOCGET; the drives are listed from
//   /sys/class/scsi_tape;
// - a simulated tape library whose media are files (SimulatedTapeLibrary),
//   installed by tests with SetTapeLibrary.
// A drive object is used by one thread at a time; the library switch is
// thread-safe.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Win32 codes of the tape calls.
inline constexpr uint32_t kTapeSuccess = 0;
inline constexpr uint32_t kTapeInvalidFunction = 1;  // ERROR_INVALID_FUNCTION
inline constexpr uint32_t kTapeFileNotFound = 2;
inline constexpr uint32_t kTapeWriteProtect = 19;        // ERROR_WRITE_PROTECT
inline constexpr uint32_t kTapeNotReady = 21;            // ERROR_NOT_READY
inline constexpr uint32_t kTapeSharingViolation = 32;    // ERROR_SHARING_VIOLATION
inline constexpr uint32_t kTapeInvalidParameter = 87;    // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kTapeEndOfMedia = 1100;        // ERROR_END_OF_MEDIA
inline constexpr uint32_t kTapeFilemarkDetected = 1101;  // ERROR_FILEMARK_DETECTED
inline constexpr uint32_t kTapeBeginningOfMedia = 1102;  // ERROR_BEGINNING_OF_MEDIA
inline constexpr uint32_t kTapeNoDataDetected = 1104;    // ERROR_NO_DATA_DETECTED
inline constexpr uint32_t kTapeIoDevice = 1117;          // ERROR_IO_DEVICE
inline constexpr uint32_t kTapeMediaChanged = 1110;      // ERROR_MEDIA_CHANGED
inline constexpr uint32_t kTapeBusReset = 1111;          // ERROR_BUS_RESET
inline constexpr uint32_t kTapeNoMediaInDrive = 1112;    // ERROR_NO_MEDIA_IN_DRIVE

// What GET_TAPE_DRIVE_INFORMATION reports that the back end reads.
struct TapeDriveParameters {
  bool ecc = false;
  bool compression = false;
  bool dataPadding = false;
  bool reportSetmarks = false;
  uint32_t maximumBlockSize = 0;  // 0: not reported
  // Feature flags.
  bool reportsLogicalBlocks = false;     // TAPE_DRIVE_GET_LOGICAL_BLK
  bool canSetEcc = false;                // TAPE_DRIVE_SET_ECC
  bool canSetCompression = false;        // TAPE_DRIVE_SET_COMPRESSION
  bool canSetPadding = false;            // TAPE_DRIVE_SET_PADDING
  bool spacesToEndOfData = false;        // TAPE_DRIVE_END_OF_DATA
  bool positionsByLogicalBlock = false;  // TAPE_DRIVE_LOGICAL_BLK
};

class TapeDrive {
 public:
  virtual ~TapeDrive() = default;
  // PrepareTape TAPE_LOAD and TAPE_UNLOAD.
  virtual uint32_t Load() = 0;
  virtual uint32_t Unload(bool immediate) = 0;
  virtual uint32_t GetDriveParameters(TapeDriveParameters& parameters) = 0;
  // SET_TAPE_MEDIA_INFORMATION.
  virtual uint32_t SetBlockSize(uint32_t blockSize) = 0;
  // SetTapePosition: TAPE_REWIND, TAPE_SPACE_FILEMARKS (backward when the
  // count is negative) and TAPE_SPACE_END_OF_DATA.
  virtual uint32_t Rewind(bool immediate) = 0;
  virtual uint32_t SpaceFilemarks(int64_t count) = 0;
  virtual uint32_t SpaceToEndOfData() = 0;
  // WriteTapemark with TAPE_LONG_FILEMARKS or TAPE_FILEMARKS; a count of 0
  // flushes the drive's buffer.
  virtual uint32_t WriteFilemarks(uint32_t count, bool longFilemarks) = 0;
  // One block each. A read that meets a filemark, the end of the data or of
  // the medium answers its code with the count read so far.
  virtual uint32_t Read(void* buffer, uint32_t length, uint32_t* read) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t length, uint32_t* written) = 0;
};

// One drive as the system lists it.
struct TapeDeviceListing {
  std::string deviceName;  // "Tape0"
  std::string identifier;  // vendor and model
};

class TapeLibrary {
 public:
  virtual ~TapeLibrary() = default;
  virtual std::vector<TapeDeviceListing> List() = 0;
  // Null with the Win32 code in `error` when the drive cannot be opened.
  virtual std::unique_ptr<TapeDrive> Open(const std::string& deviceName, uint32_t* error) = 0;
};

// The drives of the SCSI tape driver.
std::shared_ptr<TapeLibrary> ScsiTapeLibrary();
// The library in use: the SCSI tape driver unless a test installed another;
// null puts the driver back.
std::shared_ptr<TapeLibrary> CurrentTapeLibrary();
void SetTapeLibrary(std::shared_ptr<TapeLibrary> library);

// A drive of the simulated library.
struct SimulatedTapeSpec {
  std::string deviceName;  // "Tape0"
  std::string identifier;
  // The file that holds the loaded medium; empty: no medium. A missing file
  // is a blank medium.
  std::string mediumPath;
  bool writeProtected = false;
  // Drives without long filemarks answer ERROR_INVALID_FUNCTION to them.
  bool longFilemarks = true;
  bool logicalBlocks = true;
  uint32_t maximumBlockSize = 65536;
  // Bytes of block data the medium holds; 0: no limit.
  uint64_t capacity = 0;
};

// The medium file is the tape's content: records written in order, each a
// kind byte ('B' a block, 'F' a filemark) and for a block a 32-bit
// little-endian length and its bytes; the end of the file is the end of the
// data. Writing at a position cuts what followed, as on a tape. A drive
// opens once at a time (ERROR_SHARING_VIOLATION for a second open). Made
// with std::make_shared: its drives keep it.
class SimulatedTapeLibrary : public TapeLibrary,
                             public std::enable_shared_from_this<SimulatedTapeLibrary> {
 public:
  explicit SimulatedTapeLibrary(std::vector<SimulatedTapeSpec> drives);
  std::vector<TapeDeviceListing> List() override;
  std::unique_ptr<TapeDrive> Open(const std::string& deviceName, uint32_t* error) override;

  // Called by the drives it opened.
  void Closed(const std::string& deviceName);
  // Calls made with long filemarks that the drive refused (tests).
  int refusedLongFilemarks() const;
  void CountRefusedLongFilemarks();

 private:
  mutable std::mutex mutex_;
  std::vector<SimulatedTapeSpec> drives_;
  std::vector<std::string> open_;
  int refusedLongFilemarks_ = 0;
};

}  // namespace platform
