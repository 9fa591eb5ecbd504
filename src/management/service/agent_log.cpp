#include "management/service/agent_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "soapH.h"

namespace vorm {

namespace {

constexpr const char* kCallLogFacility = "VADI";
constexpr const char* kNoUser = "nobody";

std::string RecordUser(const CallerFields* caller) {
  if (caller == nullptr || caller->user.empty()) return kNoUser;
  return CallerText(caller->user);
}

}  // namespace

std::string CallerText(const std::string& text) {
  std::string out = text.substr(0, std::min(text.size(), kCallerTextLimit));
  // Never end inside a UTF-8 sequence: drop continuation bytes cut off from
  // their lead byte, and the lead byte itself.
  if (out.size() < text.size()) {
    size_t end = out.size();
    while (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && static_cast<unsigned char>(out[end - 1]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(out[end - 1]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (out.size() - (end - 1) < length) out.resize(end - 1);
    }
  }
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

bool allowedMessageType(int allowedKinds, int kind) {
  switch (allowedKinds) {
    case 0:  // execute
      return kind == 4;
    case 1:  // change
      return kind == 0 || kind == 2 || kind == 3;
    case 2:  // change_execute
      return kind == 0 || kind == 2 || kind == 3 || kind == 4;
    case 3:  // all
      return true;
    default:
      return false;
  }
}

bool allowedMessageLevel(int allowedLevel, int level) {
  switch (allowedLevel) {
    case 0:  // fatal
      return level == 0;
    case 1:  // error
      return level >= 1;
    case 2:  // warning
      return level >= 2;
    case 3:  // info
      return level >= 3;
    case 5:  // debug
      return level >= 4;
    default:
      return false;
  }
}

int RecordSeverity(int level) {
  switch (level) {
    case 0:
      return 4;
    case 1:
      return 3;
    case 2:
      return 2;
    case 4:
      return 0;
    default:
      return 1;
  }
}

AgentLog::AgentLog(const std::string& agentName, const std::string& configFolder) {
  path_ = configFolder;
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += "Pelmar-" + agentName + ".XLOG";
  // Owner-only like every other file of the configuration folder; a log left
  // readable by an older run is narrowed too.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw PelmarException(-Status::UNKNOWN_ERROR);
  if (::fchmod(fd, 0600) != 0 || (file_ = ::fdopen(fd, "a")) == nullptr) {
    ::close(fd);
    throw PelmarException(-Status::UNKNOWN_ERROR);
  }
}

AgentLog::~AgentLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool AgentLog::Admits(int level, int kind) const {
  return allowedMessageLevel(allowedLevel_.load(), level) &&
         allowedMessageType(allowedKinds_.load(), kind);
}

void AgentLog::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::string AgentLog::FormatRecord(int level, const std::string& function,
                                   const agentdata__Result* result, const CallerFields* caller) {
  I18NMessage::Message message;
  if (result == nullptr) {
    message.SetNumber(msg::kManagementCallStarted);
  } else {
    message.SetNumber(statusCodeMessageId(result->status));
    // Only the parameters that exist, never more than the message expects.
    const size_t expected = static_cast<size_t>(Status::argument_count(result->status));
    const size_t count = std::min(expected, result->messageParams.size());
    for (size_t i = 0; i < count; ++i) message.AddParameter(result->messageParams[i]);
  }
  message.SetSeverity(RecordSeverity(level));
  message.SetFacility(kCallLogFacility);
  message.SetUser(RecordUser(caller));
  message.SetFunction(function);
  return message.ToString();
}

void AgentLog::I18N_writeMessage(const int& level, const int& kind, std::string function,
                                 const agentdata__Result* result, const CallerFields* caller) {
  if (!Admits(level, kind)) return;
  try {
    WriteLine(FormatRecord(level, function, result, caller));
  } catch (...) {
    // A record that cannot be made is lost; the call goes on.
    csl::deleteThrownErrorPointer();
  }
}

void AgentLog::writeMessage(const int& level, const int& kind, std::string function,
                            const agentdata__Result* result, const CallerFields* caller) {
  if (!Admits(level, kind)) return;
  try {
    std::string line;
    if (caller != nullptr) {
      line = CallerText(caller->time) + " " + CallerText(caller->user) + " ";
    } else {
      isotime now{};
      VDateTime::SetToNow(&now);
      char stamp[64] = {};
      formatDateTimeIso8601(stamp, now);
      line = std::string(stamp) + " " + kNoUser + " ";
    }
    line += function;
    line += result == nullptr ? std::string(": Start") : ": " + Status::to_str(result->status);
    line += '\n';
    WriteLine(line);
  } catch (...) {
    // As above.
    csl::deleteThrownErrorPointer();
  }
}

}  // namespace vorm
