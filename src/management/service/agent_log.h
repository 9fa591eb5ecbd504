#pragma once

// The agent's call log: "Pelmar-<agent>.XLOG" in the configuration folder,
// one record per line, appended when a management call begins and ends.
// Records are I18N messages of facility "VADI" in their text form, or plain
// text lines for the few handlers that log that way.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "management/service/caller_fields.h"

class agentdata__Result;

namespace vorm {

// Longest caller text (user, request time) written; longer texts are cut.
inline constexpr std::size_t kCallerTextLimit = 256;

// The caller text as records carry it: control characters become '?' (so no
// caller can start a line of its own) and the text is cut to
// kCallerTextLimit bytes at a character boundary.
std::string CallerText(const std::string& text);

// Whether a record of `kind` passes the allowed kinds (a LogInfo code) and a
// record of `level` the allowed level (a LogLevel code). The level filter is
// kept as the settings have always worked: "error" passes warnings and
// information too, but not fatal records.
bool allowedMessageType(int allowedKinds, int kind);
bool allowedMessageLevel(int allowedLevel, int level);

// Severity code of a record's level: 0 F, 1 E, 2 W, 4 D, any other I.
int RecordSeverity(int level);

class AgentLog {
 public:
  // Opens the log of agent `agentName` in `configFolder` for appending;
  // throws vorm::PelmarException -1 when it cannot.
  AgentLog(const std::string& agentName, const std::string& configFolder);
  ~AgentLog();
  AgentLog(const AgentLog&) = delete;
  AgentLog& operator=(const AgentLog&) = delete;

  // One I18N record: the begin of a call without a result, its end with the
  // response's result. `caller` may be null. Never throws; a failed write is
  // lost silently.
  void I18N_writeMessage(const int& level, const int& kind, std::string function,
                         const agentdata__Result* result, const CallerFields* caller);
  // The same as a plain text line: time and user, the handler, and ": Start"
  // or ": " and the status name.
  void writeMessage(const int& level, const int& kind, std::string function,
                    const agentdata__Result* result, const CallerFields* caller);

  // The filters; the owner sets them from the connection configuration.
  void SetAllowedKinds(int logInfoCode) { allowedKinds_.store(logInfoCode); }
  void SetAllowedLevel(int logLevelCode) { allowedLevel_.store(logLevelCode); }
  int AllowedKinds() const { return allowedKinds_.load(); }
  int AllowedLevel() const { return allowedLevel_.load(); }

  const std::string& Path() const { return path_; }

  // The text of an I18N record, as I18N_writeMessage writes it (with its
  // line feed); filters are not applied.
  static std::string FormatRecord(int level, const std::string& function,
                                  const agentdata__Result* result, const CallerFields* caller);

 private:
  bool Admits(int level, int kind) const;
  // Writes and flushes one whole record under the log's lock.
  void WriteLine(const std::string& line);

  std::string path_;
  std::atomic<int> allowedKinds_{2};
  std::atomic<int> allowedLevel_{0};
  std::mutex mutex_;  // one record at a time: write and flush together
  std::FILE* file_ = nullptr;
};

}  // namespace vorm
