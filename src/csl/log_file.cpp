#include "csl/log_file.h"

#include <cctype>
#include <cstring>
#include <new>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_date_time.h"

namespace {

int closeRecord(LogFileRecord* record, bool logFailure) {
  if (record == nullptr) return 0;
  int result = 0;
  if (record->file != nullptr && std::fclose(record->file) != 0) {
    if (logFailure)
      I18NMessage::LogMessage(msg::kFileCloseFailed, "LOGS", 4,
                              I18NMessage::Parameter(record->path));
    result = -1;
  }
  delete record;
  return result;
}

}  // namespace

LogFileRecord* log_open(const char* path) {
  auto* record = new (std::nothrow) LogFileRecord{nullptr, std::string()};
  if (record == nullptr) {
    I18NMessage::LogMessage(
        msg::kOutOfMemory, "LOGS", 4,
        I18NMessage::Parameter(static_cast<unsigned long>(sizeof(LogFileRecord))));
    return nullptr;
  }
  const char* name = path != nullptr ? path : "";
  record->file = *name != 0 ? std::fopen(name, "w") : nullptr;
  if (record->file == nullptr) {
    I18NMessage::LogMessage(msg::kFileCreateFailed, "LOGS", 4, I18NMessage::Parameter(name));
    closeRecord(record, false);
    return nullptr;
  }
  record->path = name;
  return record;
}

int log_close(LogFileRecord* record) { return closeRecord(record, true); }

int log_free(LogFileRecord* record) { return closeRecord(record, false); }

int log_gettimestamp(char* buffer) {
  isotime now{};
  VDateTime::SetToSystemTime(&now);
  return formatLogTimestamp(buffer, now);
}

int formatLogTimestamp(char* buffer, const isotime& universal) {
  char text[40];
  formatDateTimeText(text, universal, true);
  buffer[0] = text[3];
  buffer[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[4])));
  buffer[2] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[5])));
  buffer[3] = text[0] == ' ' ? '0' : text[0];
  buffer[4] = text[1];
  buffer[5] = ' ';
  std::memcpy(buffer + 6, text + 12, 5);
  buffer[11] = ' ';
  buffer[12] = 0;
  return 12;
}
