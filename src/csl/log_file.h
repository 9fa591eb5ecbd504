#pragma once

#include <cstdio>
#include <string>

// A plain log file, created empty by `log_open`; owned by its caller until
// `log_close` or `log_free`. One thread at a time.
struct LogFileRecord {
  FILE* file;
  std::string path;
};

// Null (after logging LOGS 4109 or 4145) when the file cannot be created.
LogFileRecord* log_open(const char* path);
// 0 on success or for null; -1 (after logging LOGS 4148) when closing failed.
int log_close(LogFileRecord* record);
// As log_close, without logging.
int log_free(LogFileRecord* record);
// Writes "Mar05 09:07 " (local time) and a NUL into 13 bytes; returns 12.
int log_gettimestamp(char* buffer);
// The same stamp for a given universal time.
struct isotime;
int formatLogTimestamp(char* buffer, const isotime& universal);
