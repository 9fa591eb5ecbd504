#pragma once
// What the backup streams and the ntdll file queries both tell of a file:
// its xattrs, its security record and its extended-attribute chain (the
// layouts in platform/backup_stream.h).

#include <sys/stat.h>

#include <string>
#include <vector>

namespace platform::records {

// UTF-8 to UTF-16LE bytes; false for text that is not UTF-8.
bool Utf8ToUtf16(const std::string& text, std::string& out);
// The xattr names of the descriptor (or, with fd -1, of the path, links not
// followed), sorted.
std::vector<std::string> XattrNames(int fd, const std::string& path);
// One xattr's value; *present false when it cannot be read.
std::string XattrValue(int fd, const std::string& path, const char* name, bool* present);
// The security record (stream 3).
std::string SecurityRecord(int fd, const struct stat& status);
// The "user.ea.*" xattrs as a FILE_FULL_EA_INFORMATION chain (stream 2);
// empty without any.
std::string ExtendedAttributeChain(int fd, const std::string& path,
                                   const std::vector<std::string>& names);

}  // namespace platform::records
