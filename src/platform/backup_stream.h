#pragma once
// The Win32 backup calls over a Linux file: BackupRead delivers the file as
// a sequence of streams, each a WIN32_STREAM_ID header followed by its name
// and data, and BackupWrite takes the same sequence back.
//
// Stream header, 20 bytes, little-endian, then the name:
//   0 u32 stream id   4 u32 stream attributes   8 u64 data size
//   16 u32 name size in bytes (UTF-16LE, no terminator)
//
// The streams of a file, in this order:
//   3 security (processSecurity only): the record below;
//   2 extended attributes: the "user.ea.<name>" xattrs as a chain of
//     FILE_FULL_EA_INFORMATION entries (u32 next-entry offset, u8 flags,
//     u8 name length, u16 value length, name, NUL, value; entries padded
//     to 4 bytes, the last one's offset 0);
//   1 data, for a file without holes; or
//   9 sparse blocks, for a file with holes (found with SEEK_DATA and
//     SEEK_HOLE), attribute STREAM_SPARSE_ATTRIBUTE (8): one per data
//     range, u64 offset then the range's bytes; a file that ends in a hole
//     gets a last block with its size as the offset and no bytes;
//   4 alternate data streams: the "user.ads.<name>" xattrs, named
//     ":<name>:$DATA";
//   7 object id: the "user.win.objectid" xattr;
//   8 reparse data, for a symbolic link opened as a reparse point: u32 tag
//     IO_REPARSE_TAG_SYMLINK, u16 target length, u16 0, the target (UTF-8).
//
// Security record (stream 3), little-endian:
//   0 u32 version 1   4 u32 owner uid   8 u32 group gid   12 u32 mode bits
//   16 u32 length A of the POSIX access ACL   20 u32 length D of the default ACL
//   24 A bytes "system.posix_acl_access", then D bytes "system.posix_acl_default"
//   (the kernel's xattr forms; 0 length: none).
//
// BackupWrite refuses a stream name or xattr name that holds '/', '\' or
// NUL or is "." or "..", and a stream larger than the file system takes as
// an xattr: false with the Win32 error (ERROR_INVALID_NAME, or the errno's
// code); the context is then spent and must be released with abort.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32_file.h"

namespace platform {

inline constexpr uint32_t BACKUP_DATA = 1;
inline constexpr uint32_t BACKUP_EA_DATA = 2;
inline constexpr uint32_t BACKUP_SECURITY_DATA = 3;
inline constexpr uint32_t BACKUP_ALTERNATE_DATA = 4;
inline constexpr uint32_t BACKUP_LINK = 5;
inline constexpr uint32_t BACKUP_PROPERTY_DATA = 6;
inline constexpr uint32_t BACKUP_OBJECT_ID = 7;
inline constexpr uint32_t BACKUP_REPARSE_DATA = 8;
inline constexpr uint32_t BACKUP_SPARSE_BLOCK = 9;
inline constexpr uint32_t STREAM_SPARSE_ATTRIBUTE = 8;
inline constexpr uint32_t kStreamHeaderSize = 20;
inline constexpr int ERROR_SEEK = 25;

inline constexpr const char* kAlternateStreamXattrPrefix = "user.ads.";
inline constexpr const char* kExtendedAttributeXattrPrefix = "user.ea.";
inline constexpr const char* kObjectIdXattr = "user.win.objectid";

// Reads the next bytes of the sequence; 0 bytes read at its end. abort
// releases the context (buffer may be null). *context starts null. A file
// that became shorter than its stream header said fails the read with
// ERROR_HANDLE_EOF (nothing read); so does one that became shorter while
// the first read looked for its data ranges, and every later read of that
// context. A sparse file's read takes in no page outside its data ranges;
// while the context of one with a preallocated extent lasts, the handle
// reads without the kernel's read-ahead (abort restores it).
bool BackupRead(HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read, bool abort,
                bool processSecurity, void** context);
// After that failure, the bytes of the stream the file lacked; else 0.
uint64_t BackupReadMissingBytes(void* context);

// Tests only: runs with the host path of a regular file each time a read
// context has taken the file's size and not yet looked for its data ranges.
// Returns the hook installed before.
using BackupReadScanHook = std::function<void(const std::string& path)>;
BackupReadScanHook SetBackupReadScanHook(BackupReadScanHook hook);
// Skips forward within the current stream's data, never past its end: true
// when the whole distance was skipped, else false (ERROR_SEEK) with the
// position at the end of the stream.
bool BackupSeek(HANDLE handle, uint32_t lowBytesToSeek, uint32_t highBytesToSeek,
                uint32_t* lowSeeked, uint32_t* highSeeked, void** context);
bool BackupWrite(HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written, bool abort,
                 bool processSecurity, void** context);

}  // namespace platform
