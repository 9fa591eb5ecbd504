#pragma once
// The tape back end of the device client: the process-wide list of tape
// devices (at most 10) and table of open drives (20), and the operations of
// a tape DeviceRecord. A drive is named by its index in the table, the
// record's context. The drives come from platform::CurrentTapeLibrary().
// Nothing here is locked: tape assignments and operations are made from one
// thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace disk {

inline constexpr int kMaxTapeDevices = 10;
inline constexpr int kMaxOpenTapeDrives = 20;
// getTapeDeviceEntry's buffer: the identifier from byte 0, the device name
// from byte 27, each zero-terminated.
inline constexpr size_t kTapeEntryNameOffset = 27;
inline constexpr size_t kTapeEntrySize = 64;
// create's flag: append after the last file instead of at the end of data.
inline constexpr uint32_t kTapeCreateOverLastFile = 0x80000;

// What create and access return; freed by tapeClose.
struct TapeItem {
  int64_t drive = 0;
  int32_t writing = 0;
  int32_t lastError = 0;
  int32_t endOfData = 0;
};

// The search of tapeFindFile.
struct TapeSearch {
  int64_t drive = 0;
};

// Code 9 of tapeGetInfo: twelve byte flags.
struct TapeDriveFlags {
  uint8_t flags[12] = {};
};

// Appends the devices the tape library lists to the device list, skipping
// those already in it, up to 10.
void enumerateTapeDevices();
// With a null buffer: empties the list, enumerates and returns 0. Else the
// entry of an index below the count goes into the buffer (kTapeEntrySize
// bytes) and the result is index + 1; any other index gives 0.
int getTapeDeviceEntry(int index, char* buffer);
int tapeDeviceCount();

// 1 and the drive's index, or 0 (all 20 in use: no message).
int openTapeDevice(const std::string& deviceName, int64_t* index);
int closeTapeDevice(int64_t index);

// The DeviceRecord entries.
int tapeWriteLabel(int64_t drive, const void* buffer, size_t length);
int tapeReadLabel(int64_t drive, const void* ignored, void* buffer, size_t length);
int tapeDismount(int64_t drive, int unload, int immediate);
int tapeWriteTrailer(int64_t drive, const void* buffer, size_t length);
// Moves to the next file: the search while one follows (the name goes to
// outName), null at the end.
std::unique_ptr<TapeSearch> tapeFindFile(int64_t drive, std::unique_ptr<TapeSearch> search,
                                         const std::string* name, std::string* outName);
std::unique_ptr<TapeItem> tapeCreate(int64_t drive, const std::string& name, uint32_t flags,
                                     std::string* outName);
std::unique_ptr<TapeItem> tapeAccess(int64_t drive);
int tapeRead(TapeItem* item, void* buffer, size_t length, size_t* count);
int tapeWrite(TapeItem* item, const void* buffer, size_t length, size_t* count);
int tapeClose(std::unique_ptr<TapeItem> item);
int tapeLastError(const TapeItem* item);
int tapeEndOfData(const TapeItem* item);
// Codes 1, 5, 8, 10 and 11 into an int32_t, 9 into a TapeDriveFlags: 1; any
// other code 0.
int tapeGetInfo(int64_t drive, int code, void* out);

// Whether the drive is in the table and open (tests).
bool tapeDriveOpen(int64_t drive);

}  // namespace disk
