#include "disk/disk_errors.h"

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "platform/os_error.h"

namespace disk {

void LogWin32Error(const std::string& facility, int code) {
  try {
    I18NMessage::LogMessage(msg::kSystemError, facility, csl::kSeverityError,
                            platform::formatOSError(code, platform::kWin32MessageModule, false));
  } catch (...) {
  }
}

VI18NError Win32SystemError(int facility, int code) {
  const int told = code == 0 ? 1 : code;
  return VI18NError(facility, msg::kSystemErrorNumbered, csl::kSeverityError,
                    VI18NError::Parameter(static_cast<unsigned int>(told)),
                    platform::formatOSError(told, platform::kWin32MessageModule, false));
}

bool isNetworkFailure(int code) {
  switch (code) {
    case 53:
    case 59:
    case 67:
    case 1231:
    case 1232:
    case 1233:
    case 1326:
      return true;
    default:
      return false;
  }
}

}  // namespace disk
