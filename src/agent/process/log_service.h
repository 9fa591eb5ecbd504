#pragma once
// The log service handed to every plug-in object the management side makes
// (restore-application objects, browse objects): the plug-in's errors and
// texts go into the agent's log under the plug-in's facility.
#include <cstdint>

#include "plugins/plugin_log_service.h"

class LogServiceImpl : public Plugins::ILogService {
 public:
  // `pluginCode`: the code of the plug-in served (its facility is 200 plus
  // the code).
  explicit LogServiceImpl(int pluginCode);

  // Thread-safe: each call holds the object's lock, which the plug-in may
  // also hold around a group of calls (the lock is recursive).
  void Log(const VError& error) override;
  // `text` is a message's text form as the loggers take it; null writes
  // nothing. Levels 1, 2 and 3 log at severity 2, 3 and 4, any other at 1.
  void Log(const char* text, std::int32_t level, std::uint32_t flags) override;
  // The agent's process-wide logger (a logger that writes nothing when the
  // agent has installed none). Never null; not owned.
  I18NMessage::Logger* GetLogger() override;

  void logError(const VError* error);
  void logText(const char* text, std::int32_t level, std::uint32_t flags) {
    Log(text, level, flags);
  }
  I18NMessage::Logger* getLogger() { return GetLogger(); }

  int PluginCode() const { return pluginCode_; }
  // Logs errors under `facility` instead of the plug-in's own.
  void OverrideFacility(int facility);

 private:
  struct FacilityOverride {
    bool use = false;
    int facility = 0;
  };

  int pluginCode_;
  FacilityOverride override_;
};
