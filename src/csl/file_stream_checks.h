#pragma once
// Checks of standard file streams that log (UTIL 9625) instead of throwing.
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <ios>
#include <string>

namespace csl {

// True when the stream is good; otherwise logs UTIL 9625 with the operation,
// the path and the state ("eof ", "fail ", "bad ") and answers false.
bool IsFileStreamGood(const std::string& operation, const std::string& path,
                      const std::ios& stream);

// The text of a stream state: "eof " when eofbit, "fail " when failbit or
// badbit, "bad " when badbit, in that order.
std::string fileStreamStateText(std::ios::iostate state);

// Logs the failure to open a file stream (UTIL 9625 with errno).
void logFileStreamOpenFailure(const std::string& path, int error);

// Opens the stream's file on the path (binary added to the mode); false
// after logging when that fails or the stream is not good afterwards.
template <class Stream>
bool OpenFileStream(const std::string& path, Stream& stream, std::ios::openmode mode) {
  if (stream.rdbuf()->open(path, mode | std::ios::binary) == nullptr) {
    stream.setstate(std::ios::failbit);
    logFileStreamOpenFailure(path, errno);
    return false;
  }
  stream.clear();
  return IsFileStreamGood("csl::OpenFileStream", path, stream);
}

}  // namespace csl
