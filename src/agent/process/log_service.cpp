#include "agent/process/log_service.h"

#include <memory>
#include <string>

#include "csl/facility.h"
#include "csl/v_error.h"

LogServiceImpl::LogServiceImpl(int pluginCode)
    : Plugins::ILogService(""), pluginCode_(pluginCode) {}

void LogServiceImpl::OverrideFacility(int facility) {
  releaseLockGuard guard(*this);
  override_.use = true;
  override_.facility = facility;
}

void LogServiceImpl::Log(const VError& error) {
  releaseLockGuard guard(*this);
  const auto* i18n = dynamic_cast<const VI18NError*>(&error);
  if (i18n != nullptr && i18n->HasMessage()) {
    // A copy: the plug-in's error keeps its own facility.
    VI18NError copy(*i18n);
    const int facility = override_.use ? override_.facility : kPluginFacilityBase + pluginCode_;
    copy.GetMessage()->SetFacility(GetFacilityName(facility));
    copy.SetFacility(facility);
    I18NMessage::ThreadLoggerOverride route(GetLogger());
    copy.Log();
    return;
  }
  int level = 3;
  switch (error.GetErrVal()) {
    case 1:
      level = 0;
      break;
    case 2:
      level = 1;
      break;
    case 3:
      level = 2;
      break;
    default:
      break;
  }
  const std::string text = error.GetStringArg().ToStdString();
  Log(text.c_str(), level, 0);
}

void LogServiceImpl::logError(const VError* error) {
  if (error != nullptr) Log(*error);
}

void LogServiceImpl::Log(const char* text, std::int32_t level, std::uint32_t flags) {
  if (text == nullptr) return;
  releaseLockGuard guard(*this);
  int severity = 1;
  if (level >= 1 && level <= 3) severity = level + 1;
  GetLogger()->Log(text, severity, static_cast<int>(flags & 0xFF));
}

I18NMessage::Logger* LogServiceImpl::GetLogger() {
  if (I18NMessage::Logger* logger = I18NMessage::GetGlobalLogger()) return logger;
  static I18NMessage::FileLogger fallback;
  return &fallback;
}
