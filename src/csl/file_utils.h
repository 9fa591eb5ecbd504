#pragma once
// Small file-system utilities on UTF-8 names: opening a C stream, deleting
// the entries that match a wildcard pattern, waiting, replacing a file.
#include <cstdint>
#include <cstdio>

struct IoBuffer;

namespace csl {

// Sharing values of openFileUtf8 (those of the C runtime's shared open).
inline constexpr int kShareDenyReadWrite = 16;
inline constexpr int kShareDenyWrite = 32;

// Opens a C stream for a UTF-8 name with a C mode ("rb", "w+b", "a+"...).
// Null for a null or empty name, a null or unknown mode, a name that is not
// valid UTF-8, or a failed open (errno is left for the caller).
// share 0 opens without restriction. kShareDenyReadWrite takes an exclusive
// and kShareDenyWrite a shared advisory lock (flock) on the file; the open
// fails when another holder's lock conflicts. A "w" mode truncates only after
// the lock is held, so a refused open never damages the file.
FILE* openFileUtf8(const char* name, const char* mode, int share);

// Deletes every entry of the pattern's folder whose name matches the
// pattern's last component ('*' and '?'; "*.*" matches every name).
// Directories are removed, after their contents when recursive; symbolic
// links are removed, never followed. 1 when something was deleted, 0 when
// nothing matched or was deleted, -1 on the first failure other than a
// vanished entry (entries already deleted stay deleted).
int deleteMatchingFiles(const char* pattern, bool recursive);

// Null-safe accessors of an I/O buffer: its used length (0 without a
// buffer) and its data start (null without a buffer).
uint64_t ioBufferLength(const IoBuffer* buffer);
uint8_t* ioBufferData(const IoBuffer* buffer);

// Suspends the calling thread; always 1.
int sleepSeconds(int seconds);

}  // namespace csl
